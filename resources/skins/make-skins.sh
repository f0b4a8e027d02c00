#!/usr/bin/env bash
# Draws the skin pictures of the installer's controls with ImageMagick. The committed files are
# what the build uses; run this to remake them after changing a recipe.
#   btn_face.gif, btn_glow.gif, btn_pressed.gif   139 x 56  the skinned button: face, hover glow, pressed
#   knob_shadow.png                                19 x 41   the soft shadow beside the switch's knob
set -euo pipefail
cd "$(dirname "$0")"

# A rounded button of a vertical gradient, its corners transparent (GIF keeps one transparent index).
button() {
  local top="$1" bottom="$2" out="$3"
  convert -size 139x56 "gradient:$top-$bottom" \
    \( -size 139x56 xc:black -fill white -draw "roundrectangle 0,0 138,55 7,7" \) \
    -alpha off -compose CopyOpacity -composite -strip "$out"
}
button '#3b7fd9' '#2459a8' btn_face.gif
button '#6aa8f0' '#3b7fd9' btn_glow.gif
button '#1d4787' '#2a62b4' btn_pressed.gif

# The shadow falls off to the right over 19 pixels, from alpha 77 beside the knob to none.
convert -size 41x19 'gradient:rgba(0,0,0,0.30)-rgba(0,0,0,0)' -rotate -90 -define png:color-type=6 -strip \
  knob_shadow.png
