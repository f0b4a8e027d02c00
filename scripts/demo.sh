#!/usr/bin/env bash
# The project's demo: builds the installer, TarvixSetup.exe (win64 preset), and runs it under Wine.
#
# - With a display ($DISPLAY answers), the wizard opens there for you to click through; the Wine
#   prefix is the build's own (build/win64/wineprefix), so nothing lands in your own Wine setup.
# - Without one, it runs on a private Xvfb in the update mode, installing into C:\Tarvix\ of the
#   build's Wine prefix without a question, takes a screenshot of the finish page, clicks Finish
#   (the installer then deletes its own copy), and prints what was installed and where the
#   screenshot is.
#
# Makes the machine ready first (scripts/setup.sh), so it runs on a fresh Debian 12 machine.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD
build=$root/build/win64
bash scripts/setup.sh

echo "---- building TarvixSetup.exe (win64 preset)"
log=$(mktemp)
cmake --preset win64 >"$log" 2>&1 || { cat "$log" >&2; rm -f "$log"; exit 1; }
rm -f "$log"
cmake --build --preset win64 --parallel 2 --target TarvixSetup
setup=$build/installer/TarvixSetup.exe
echo "$setup: $(stat -c %s "$setup") bytes"

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  echo "---- running the installer on $DISPLAY"
  TARVIX_WINE_DISPLAY=host "$build/wine-run" "$setup"
  exit 0
fi

echo "---- no display: an update-mode install on a private Xvfb"
"$build/wine-run" --up
prefix=$build/wineprefix
read -r display _ <"$prefix.display"
export DISPLAY=$display
drive_c=$prefix/drive_c
target=$drive_c/Tarvix
rm -rf "$target"
# A copy of the installer in the prefix's temporary folder: the update mode deletes it at the end.
scratch=$drive_c/users/$(id -un)/Temp
mkdir -p "$scratch" build/demo
cp "$setup" "$scratch/TarvixSetup.exe"
# One argument without spaces: the update mode reads the command line as the system passes it, and
# the loader would quote an argument holding a space. Field 1 is what runs if the drive is short.
"$build/wine-run" "$scratch/TarvixSetup.exe" 'C:\Tarvix\@@C:\Tarvix\Tarvix.exe' >build/demo/installer.log 2>&1 &
installer=$!
trap 'kill $installer 2>/dev/null || true' EXIT

# Wait for the finish page: the application unpacked, the temporary files gone, and the window
# still there with its last pauses over.
deadline=$((SECONDS + 90))
until [ -f "$target/Tarvix.exe" ] && [ ! -e "$target/7z.exe" ] && [ ! -e "$target/Tarvix.7z" ]; do
  if [ $SECONDS -ge $deadline ] || ! kill -0 $installer 2>/dev/null; then
    echo "demo: the installation did not finish" >&2
    exit 1
  fi
  sleep 0.5
done
sleep 2
shot=$root/build/demo/tarvix-update-finish.png
import -window root "$shot"

# Finish: the main button, 412 x 324 pixels into the window.
window=$(xdotool search --name '安装 Tarvix' | head -n 1)
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove $((X + 412)) $((Y + 324)) click 1
wait $installer || true
sleep 1

echo
echo "installed into C:\\Tarvix\\ ($target):"
(cd "$target" && find . -type f | sort | sed 's|^\./|  |')
echo "the installer's copy: $([ -e "$scratch/TarvixSetup.exe" ] && echo "still there" || echo "deleted after it ended")"
echo "screenshot of the finish page: $shot"
