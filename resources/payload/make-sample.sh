#!/usr/bin/env bash
# Lays out the sample payload tree, the application folder that Tarvix.7z carries:
#   make-sample.sh OUT FILES TARVIX_EXE UNINSTALL_EXE UPDATE_EXE WINSOCK_OCX
#     OUT                 the folder to (re)make
#     FILES               resources/payload/files: settings, manifest, help pages
#     *_EXE, WINSOCK_OCX  the stand-in programs and control built by this build
# It makes:
#   Tarvix.exe Uninstall.exe Update.exe   the stand-in programs
#   MSWINSCK.OCX                          the stand-in Winsock control (upper-case name)
#   TarvixCfg.ini Tarvix.xm5              default settings, CRLF line ends
#   Tarvix.exe.manifest
#   Wallpapers/01.jpg .. 08.jpg           320 x 200 plasma pictures, fixed seeds (ImageMagick)
#   Help/index.html Help/about.html
set -euo pipefail
if [ $# -ne 6 ]; then
  echo "usage: make-sample.sh OUT FILES TARVIX_EXE UNINSTALL_EXE UPDATE_EXE WINSOCK_OCX" >&2
  exit 2
fi
out=$1 files=$2
if ! command -v convert >/dev/null 2>&1; then
  echo "make-sample.sh: ImageMagick's convert is missing (package imagemagick; scripts/setup.sh installs it)" >&2
  exit 1
fi

rm -rf "$out"
mkdir -p "$out/Wallpapers" "$out/Help"
cp "$3" "$out/Tarvix.exe"
cp "$4" "$out/Uninstall.exe"
cp "$5" "$out/Update.exe"
cp "$6" "$out/MSWINSCK.OCX"
# The application reads its settings through the profile-string functions: CRLF, as it writes them.
for f in TarvixCfg.ini Tarvix.xm5; do sed 's/\r$//; s/$/\r/' "$files/$f" >"$out/$f"; done
cp "$files/Tarvix.exe.manifest" "$out/"
cp "$files/Help/index.html" "$files/Help/about.html" "$out/Help/"

# Eight wallpapers, each a plasma between two colours of its own; -seed makes them repeatable.
colours=(midnightblue-steelblue darkslategray-lightseagreen indigo-orchid maroon-goldenrod
         darkgreen-yellowgreen navy-skyblue black-slategray sienna-wheat)
for i in "${!colours[@]}"; do
  n=$(printf '%02d' $((i + 1)))
  convert -seed $((i + 1)) -size 320x200 "plasma:${colours[$i]}" -blur 0x1 -quality 85 -strip \
    "$out/Wallpapers/$n.jpg"
done
