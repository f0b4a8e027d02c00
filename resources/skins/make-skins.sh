#!/usr/bin/env bash
# Draws the skin pictures of the installer's window and controls with ImageMagick. The committed files
# are what the build uses; run this to remake them after changing a recipe.
#   btn_face.gif, btn_glow.gif, btn_pressed.gif   139 x 56  the skinned button: face, hover glow, pressed
#   knob_shadow.png                                19 x 41   the soft shadow beside the switch's knob
#   logo.png                                       256 x 256 the product logo on the window's left panel
#   ctrl_close.gif, ctrl_min.gif                   49 x 49   the title-bar glyphs: close and minimise
#   ctrl_glow.gif                                  49 x 49   the highlight faded in over a title-bar glyph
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

# The padlock: a steel shackle, a body in the buttons' blue with a soft gloss on its upper part and a
# light keyhole, and a soft shadow below, on transparent. It is shown at 144 x 144 on RGB(240,240,240).
convert \
  \( -size 256x256 'gradient:#c3cdda-#6d7c92' \( -size 256x256 xc:black -fill white \
       -draw 'roundrectangle 82,36 174,140 46,46' -fill black -draw 'roundrectangle 102,56 154,150 26,26' \) \
     -alpha off -compose CopyOpacity -composite \) \
  \( -size 256x256 'gradient:#4a8de6-#2459a8' \( -size 256x256 xc:black -fill white \
       -draw 'roundrectangle 52,110 203,222 22,22' \) -alpha off -compose CopyOpacity -composite \) \
  \( -size 256x256 xc:white \( -size 256x256 gradient:gray40-black \( -size 256x256 xc:black -fill white \
       -draw 'roundrectangle 58,114 197,166 18,18' \) -compose Multiply -composite \) \
     -alpha off -compose CopyOpacity -composite \) \
  \( -size 256x256 xc:none -fill '#f4f8fd' -draw 'circle 128,152 128,164 polygon 122,158 134,158 138,192 118,192' \) \
  -background none -compose Over -flatten \
  \( +clone -background black -shadow 45x6+0+6 \) +swap -background none -layers merge +repage -gravity center -extent 256x256 \
  -depth 8 -define png:color-type=6 -strip logo.png

# The title-bar pictures lie on the dark band RGB(64,64,64) and are shown at 32 or 33 pixels.
band='rgb(64,64,64)'

# The exact anti-aliased coverage (white on black, MIFF on stdout) of an MVG drawing given in pixels of a
# 49 x 49 picture ($1) with the draw settings that follow: drawn eight times larger and averaged down.
coverage49() {
  local mvg="$1"
  shift
  convert -size 392x392 xc:black "$@" -draw "affine 8,0,0,8,3.5,3.5 $mvg" -filter box -resize 49x49 miff:-
}

# A glyph of light grey lines 3.5 pixels wide, blended into an opaque band so that no edge needs alpha.
glyph() {
  local mvg="$1" out="$2"
  coverage49 "$mvg" -fill none -stroke white -strokewidth 3.5 |
    convert -size 49x49 "xc:$band" 'xc:rgb(192,192,192)' miff:- -composite -strip "$out"
}
glyph 'line 16.5,16.5 31.5,31.5 line 31.5,16.5 16.5,31.5' ctrl_close.gif
glyph 'line 16.5,24 31.5,24' ctrl_min.gif

# A light rounded square. Its edge pixels are blended with the band and only the pixels wholly outside
# are transparent: GIF has no partial alpha, and blending with the band again when faded stays exact.
coverage49 'roundrectangle 1.5,1.5 46.5,46.5 8,8' -fill white |
  convert miff:- -write mpr:cover +delete -size 49x49 "xc:$band" 'xc:rgb(224,224,224)' mpr:cover -composite \
    \( mpr:cover -threshold 0 \) -alpha off -compose CopyOpacity -composite -strip ctrl_glow.gif
