#!/usr/bin/env bash
# Draws the icon of the sample payload's programs with ImageMagick: a white padlock on the blue of
# the installer's buttons, at 48, 32 and 16 pixels in one .ico.
#   make-icon.sh OUT.ico
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: make-icon.sh OUT.ico" >&2
  exit 2
fi
if ! command -v convert >/dev/null 2>&1; then
  echo "make-icon.sh: ImageMagick's convert is missing (package imagemagick; scripts/setup.sh installs it)" >&2
  exit 1
fi
mkdir -p "$(dirname "$1")"
convert -size 48x48 xc:none \
  -fill '#2459a8' -draw 'roundrectangle 1,1 46,46 9,9' \
  -fill none -stroke white -strokewidth 4 -draw 'arc 15,7 33,31 180,360' \
  -draw 'line 15,19 15,23' -draw 'line 33,19 33,23' \
  -stroke none -fill white -draw 'roundrectangle 11,21 37,40 3,3' \
  -fill '#2459a8' -draw 'circle 24,29 24,32' -draw 'rectangle 23,30 25,35' \
  -define icon:auto-resize=48,32,16 "$1"
