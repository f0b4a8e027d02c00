#!/usr/bin/env bash
# imgtool as a shell user meets it: help, info, decode, render, effect and region, and how it
# reports bad input and command-line mistakes.
# Usage: imgtool_cli.sh IMGTOOL TESTDATA
# TARVIX_RUNNER, when set, is the program that runs IMGTOOL (the Wine wrapper of a Windows build).
# Decoded pixels are compared with ImageMagick's straight RGBA of the same file, read as stored
# (ImageMagick converts files whose gAMA says linear to sRGB unless told the colour space).
set -uo pipefail

imgtool=$1
testdata=$2
runner=${TARVIX_RUNNER:-}
png=$testdata/pngsuite
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

passed=0
failed=0
pass() { passed=$((passed + 1)); }
fail() { failed=$((failed + 1)); echo "FAIL: $1" >&2; }

# run ARGS...: runs imgtool; sets status, out and err (carriage returns of Windows builds removed).
run() {
  if [ -n "$runner" ]; then
    "$runner" "$imgtool" "$@" >"$work/stdout" 2>"$work/stderr" </dev/null
  else
    "$imgtool" "$@" >"$work/stdout" 2>"$work/stderr" </dev/null
  fi
  status=$?
  out=$(tr -d '\r' <"$work/stdout")
  err=$(tr -d '\r' <"$work/stderr")
}

# expect_success NAME: the last run exited 0 and wrote nothing to stderr.
expect_success() {
  if [ "$status" -eq 0 ] && [ -z "$err" ]; then pass; else fail "$1: exit $status, stderr: $err"; fi
}

# expect_error NAME STATUS PATTERN: the last run exited STATUS with exactly one stderr line,
# "error: ..." matching PATTERN, and printed nothing on stdout.
expect_error() {
  local lines
  lines=$(printf '%s\n' "$err" | grep -c '')
  if [ "$status" -eq "$2" ] && [ "$lines" -eq 1 ] && [[ "$err" == error:* ]] && [[ "$err" == *$3* ]] &&
     [ -z "$out" ]; then
    pass
  else
    fail "$1: expected exit $2 and one 'error: ...$3...' line; got exit $status, stdout '$out', stderr '$err'"
  fi
}

# ---- help ------------------------------------------------------------------------------------
for args in "--help" "info --help" "decode --help" "--no-zlib decode --help" "render --help" "effect --help" \
            "region --help"; do
  # shellcheck disable=SC2086  # the table's words are separate arguments
  run $args
  if [ "$status" -eq 0 ] && [[ "$out" == *Usage* ]] && [ -z "$err" ]; then pass; else fail "imgtool $args"; fi
done
# command | the options its help must name
help_cases=(
  "decode|--format --keep-original --icon"
  "render|--canvas --dest24 --at --size --src --opacity --gray --light --angle --center --nn --hq nothing.was.drawn"
  "effect|--mirror --inverse --key --revert --shadow --resize --checker"
  "region|--style"
)
for row in "${help_cases[@]}"; do
  command=${row%%|*}
  run "$command" --help
  for option in ${row#*|}; do
    if [[ "$out" == *${option//./ }* ]]; then pass; else fail "$command --help does not name $option"; fi
  done
done

# ---- info ------------------------------------------------------------------------------------
# file | expected line
info_cases=(
  "$png/basn6a08.png|width=32 height=32 type=10 alpha=1"     # RGBA
  "$png/basn2c08.png|width=32 height=32 type=10 alpha=0"     # RGB, no transparency
  "$png/basn4a08.png|width=32 height=32 type=10 alpha=1"     # grey + alpha
  "$png/tbrn2c08.png|width=32 height=32 type=10 alpha=1"     # RGB with a tRNS colour key
  "$png/tp0n3p08.png|width=32 height=32 type=10 alpha=0"     # palette without tRNS
  "$png/s01i3p01.png|width=1 height=1 type=10 alpha=0"       # 1x1, interlaced
  "$png/s09n3p02.png|width=9 height=9 type=10 alpha=0"
  "$testdata/extra/rgba256_softalpha_adam7.png|width=256 height=256 type=10 alpha=1"
  "$testdata/extra/gif89a_transparent.gif|width=256 height=256 type=9 alpha=1"
  "$testdata/bmpsuite/g/rgb24.bmp|width=127 height=64 type=1 alpha=0"
)
for mode in "" "--no-zlib"; do
  for row in "${info_cases[@]}"; do
    file=${row%%|*}
    expected=${row#*|}
    run $mode info "$file"
    expect_success "info $mode $file"
    if [ "$out" = "$expected" ]; then pass; else fail "info $mode $file: '$out', expected '$expected'"; fi
  done
done

# ---- decode to raw ---------------------------------------------------------------------------
# compare_with_reference RAW FILE W H: RAW holds premultiplied B,G,R,A rows bottom-up; the
# reference is ImageMagick's straight R,G,B,A rows top-down. Every byte must agree under the
# engine's rule, colour = straight * alpha / 255 (truncated).
compare_with_reference() {
  convert "$2" -set colorspace sRGB -depth 8 RGBA:"$work/reference.rgba" || return 1
  od -An -v -tu1 -w4 "$work/reference.rgba" >"$work/reference.txt"
  od -An -v -tu1 -w4 "$1" >"$work/decoded.txt"
  awk -v w="$3" -v h="$4" '
    NR == FNR { r[NR - 1] = $1; g[NR - 1] = $2; b[NR - 1] = $3; a[NR - 1] = $4; n = NR; next }
    {
      i = FNR - 1; row = int(i / w); col = i % w
      j = (h - 1 - row) * w + col
      eb = int(b[j] * a[j] / 255); eg = int(g[j] * a[j] / 255); er = int(r[j] * a[j] / 255)
      if ($1 != eb || $2 != eg || $3 != er || $4 != a[j]) {
        printf "pixel (%d,%d) from the top: got B,G,R,A %s,%s,%s,%s, expected %d,%d,%d,%d\n", \
               col, h - 1 - row, $1, $2, $3, $4, eb, eg, er, a[j]
        bad = 1; exit
      }
      count++
    }
    END { if (!bad && count != n) { printf "%d pixels decoded, %d expected\n", count, n; bad = 1 }
          exit bad }
  ' "$work/reference.txt" "$work/decoded.txt"
}

# file | width | height
decode_cases=(
  "$png/basn2c08.png|32|32"                            # RGB
  "$png/basn6a08.png|32|32"                            # RGBA
  "$png/tbrn2c08.png|32|32"                            # colour key becomes transparent
  "$png/basn3p08.png|32|32"                            # palette
  "$testdata/extra/rgba256_softalpha_adam7.png|256|256"  # interlaced, soft alpha
)
for row in "${decode_cases[@]}"; do
  IFS='|' read -r file width height <<<"$row"
  name=$(basename "$file" .png)
  run decode "$file" "$work/$name.raw"
  expect_success "decode $file"
  size=$(stat -c %s "$work/$name.raw" 2>/dev/null || echo 0)
  if [ "$size" -eq $((width * height * 4)) ]; then pass; else fail "decode $file: $size bytes, expected $((width * height * 4))"; fi
  if message=$(compare_with_reference "$work/$name.raw" "$file" "$width" "$height"); then
    pass
  else
    fail "decode $file: $message"
  fi
  run --no-zlib decode "$file" "$work/$name-nozlib.raw"
  expect_success "decode --no-zlib $file"
  if cmp -s "$work/$name.raw" "$work/$name-nozlib.raw"; then pass; else fail "decode $file: --no-zlib gives other bytes"; fi
done

# The format follows OUT's extension (any case) unless --format names it; --keep-original does
# not change the pixels.
run decode "$png/basn6a08.png" "$work/upper.RAW"
expect_success "decode to .RAW"
run decode "$png/basn6a08.png" "$work/named.bin" --format raw --keep-original
expect_success "decode --format raw"
run decode --format=raw "$png/basn6a08.png" "$work/early.bin"
expect_success "decode --format=raw before the files"
if cmp -s "$work/upper.RAW" "$work/basn6a08.raw" && cmp -s "$work/named.bin" "$work/basn6a08.raw" &&
   cmp -s "$work/early.bin" "$work/basn6a08.raw"; then
  pass
else
  fail "decode: the same image gives other bytes through --format or --keep-original"
fi

# Chunk CRCs are checked only when zlib is there: a bad IDAT CRC fails with it, decodes without.
run decode "$png/xcsn0g01.png" "$work/crc.raw"
expect_error "decode with a bad IDAT CRC" 1 "cannot decode"
run --no-zlib decode "$png/xcsn0g01.png" "$work/crc.raw"
expect_success "decode --no-zlib with a bad IDAT CRC"

# ---- decode to bmp and png -------------------------------------------------------------------
# Each written file loads back to the same pixels; a bitmap is 32-bit when the image has
# transparency, otherwise 24-bit with rows padded to 4 bytes.
# file | width | height | info line of the written bitmap | its size in bytes
saved_cases=(
  "$png/basn2c08.png|32|32|width=32 height=32 type=1 alpha=0|$((54 + 96 * 32))"
  "$png/basn6a08.png|32|32|width=32 height=32 type=7 alpha=1|$((54 + 128 * 32))"
  "$png/tbrn2c08.png|32|32|width=32 height=32 type=7 alpha=1|$((54 + 128 * 32))"
  "$png/basn3p08.png|32|32|width=32 height=32 type=1 alpha=0|$((54 + 96 * 32))"
  "$testdata/bmpsuite/g/pal8.bmp|127|64|width=127 height=64 type=1 alpha=0|$((54 + 384 * 64))"
  "$testdata/extra/rgba256_softalpha_adam7.png|256|256|width=256 height=256 type=7 alpha=1|$((54 + 1024 * 256))"
)
for row in "${saved_cases[@]}"; do
  IFS='|' read -r file width height info_line size <<<"$row"
  run decode "$file" "$work/original.raw"
  run decode "$file" "$work/saved.bmp"
  expect_success "decode $file to bmp"
  if [ "$(wc -c <"$work/saved.bmp")" -eq "$size" ]; then pass; else fail "decode $file to bmp: not $size bytes"; fi
  run info "$work/saved.bmp"
  if [ "$out" = "$info_line" ]; then pass; else fail "info of $file saved as bmp: '$out', expected '$info_line'"; fi
  run decode "$work/saved.bmp" "$work/from-bmp.raw"
  if cmp -s "$work/original.raw" "$work/from-bmp.raw"; then pass; else fail "$file through bmp changes the pixels"; fi

  run decode "$file" "$work/saved.png"
  expect_success "decode $file to png"
  run info "$work/saved.png"
  if [[ "$out" == "width=$width height=$height type=10 alpha=${info_line: -1}" ]]; then pass; else fail "info of $file saved as png: '$out'"; fi
  for mode in "" "--no-zlib"; do
    run $mode decode "$work/saved.png" "$work/from-png.raw"
    if cmp -s "$work/original.raw" "$work/from-png.raw"; then pass; else fail "$file through png ($mode) changes the pixels"; fi
  done
done
run decode "$png/basn6a08.png" "$work/named.out" --format bmp
run decode "$png/basn6a08.png" "$work/named.BMP"
if cmp -s "$work/named.out" "$work/named.BMP" && [ "$(head -c 2 "$work/named.out")" = "BM" ]; then
  pass
else
  fail "decode --format bmp and OUT.BMP write the same bitmap"
fi

# ---- icons: the entries are listed, and --icon chooses one -----------------------------------
icon=$testdata/ico/go-ico/icon.ico
run info "$icon"
if [ "$status" -eq 0 ] && [ "$(printf '%s\n' "$out" | grep -c '^entry=')" -eq 15 ] &&
   [[ "$out" == *"entry=12 width=256 height=256 bpp=32 colors=-1"* ]]; then
  pass
else
  fail "info of a 15-entry icon lists its entries: $out"
fi
run info --icon 48,48,8 "$icon"
if [[ "$(printf '%s\n' "$out" | head -n 1)" == "width=64 height=64 type=3 alpha=1" ]]; then pass; else fail "info --icon 48,48,8: $out"; fi
run decode "$icon" "$work/icon.raw" --icon 256,256,32
expect_success "decode --icon 256,256,32"
if [ "$(wc -c <"$work/icon.raw")" -eq $((256 * 256 * 4)) ]; then pass; else fail "the 256-pixel entry gives 256*256*4 bytes"; fi
run info --icon 32,32 "$icon"
expect_error "info --icon with two numbers" 2 "--icon takes W,H,BPP"

# ---- effects and regions, checked pixel by pixel against the source's decode -------------------
# pixels RAW: one "B G R A" line per pixel, in the file's (bottom-up) order.
pixels() { od -An -v -tu1 -w4 "$1"; }

# check_pixels NAME RESULT SOURCE AWK-RULE: every pixel of RESULT (raw) equals what the rule
# makes of the same pixel of SOURCE (raw); the rule sets e[1..4] from s[1..4] (B, G, R, A).
check_pixels() {
  local message
  if message=$(paste <(pixels "$3") <(pixels "$2") | awk '
      { for (k = 1; k <= 4; k++) { s[k] = $k; got[k] = $(k + 4); e[k] = s[k] } '"$4"'
        for (k = 1; k <= 4; k++) if (got[k] != e[k]) {
          printf "pixel %d of the file: got %d %d %d %d from %d %d %d %d, expected %d %d %d %d\n", \
                 NR - 1, got[1], got[2], got[3], got[4], s[1], s[2], s[3], s[4], e[1], e[2], e[3], e[4]
          exit 1 } }
      END { if (NR == 0) { print "no pixels"; exit 1 } }'); then
    pass
  else
    fail "$1: $message"
  fi
}

soft=$png/basn6a08.png   # 32x32 RGBA, soft alpha
run decode "$soft" "$work/soft.raw"
pal8=$testdata/bmpsuite/g/pal8.bmp   # 127x64, opaque, 8-bit palette
run decode "$pal8" "$work/pal8.raw"

run effect "$soft" "$work/inverse.raw" --inverse
expect_success "effect --inverse"
check_pixels "effect --inverse" "$work/inverse.raw" "$work/soft.raw" \
  'if (s[4] > 0) for (k = 1; k <= 3; k++) e[k] = s[4] - s[k]'

# The key is #RRGGBB on the command line and 0x00BBGGRR in the engine: pal8.bmp holds 445
# pixels of B,G,R 153,128,102 and none of 102,128,153, so swapped channels would clear nothing.
run effect "$pal8" "$work/keyed.raw" --key '#668099'
expect_success "effect --key"
check_pixels "effect --key" "$work/keyed.raw" "$work/pal8.raw" \
  'if (s[1] == 153 && s[2] == 128 && s[3] == 102) e[1] = e[2] = e[3] = e[4] = 0'
if [ "$(pixels "$work/keyed.raw" | awk '$4 == 0' | wc -l)" -eq 445 ]; then pass; else fail "effect --key clears 445 pixels"; fi

# A shadow of depth 0 has the source's alpha in the shadow colour, premultiplied.
run effect "$soft" "$work/shadow0.raw" --shadow '0,#FF8040'
expect_success "effect --shadow 0,#FF8040"
check_pixels "effect --shadow 0,#FF8040" "$work/shadow0.raw" "$work/soft.raw" \
  'e[1] = int(64 * s[4] / 255); e[2] = int(128 * s[4] / 255); e[3] = s[4]'
# depth | width and height of the shadow of a 32x32 image (the depth is limited to 0..10)
for row in "1|34" "4|40" "15|52" "-3|32"; do
  IFS='|' read -r depth size <<<"$row"
  run effect "$soft" "$work/shadow.raw" --shadow "$depth"
  expect_success "effect --shadow $depth"
  if [ "$(wc -c <"$work/shadow.raw")" -eq $((size * size * 4)) ]; then pass; else fail "effect --shadow $depth: not ${size}x$size"; fi
done

# A checkerboard of the source's size: white at the top-left, squares cut at the right and
# bottom edges (127x64 with 12-pixel squares).
run effect "$pal8" "$work/checker.raw" --checker 12
expect_success "effect --checker 12"
check_pixels "effect --checker 12" "$work/checker.raw" "$work/pal8.raw" \
  'x = (NR - 1) % 127; y = 63 - int((NR - 1) / 127)
   v = (int(x / 12) + int(y / 12)) % 2 ? 192 : 255; e[1] = e[2] = e[3] = v; e[4] = 255'

# Effects that undo each other, through a png in between: the inverse twice, and a colour key
# reverted (which also makes the image opaque again: its bitmap is 24-bit).
run effect "$soft" "$work/inverse.png" --inverse
run effect "$work/inverse.png" "$work/inverse2.raw" --inverse
if cmp -s "$work/inverse2.raw" "$work/soft.raw"; then pass; else fail "effect --inverse twice changes the image"; fi
run effect "$pal8" "$work/keyed.png" --key '#668099'
run effect "$work/keyed.png" "$work/reverted.raw" --key '#668099' --revert
expect_success "effect --key --revert"
if cmp -s "$work/reverted.raw" "$work/pal8.raw"; then pass; else fail "effect --key then --revert changes the image"; fi
run effect "$work/keyed.png" "$work/reverted.bmp" --key '#668099' --revert
if [ "$(wc -c <"$work/reverted.bmp")" -eq $((54 + 384 * 64)) ]; then pass; else fail "a reverted key leaves an opaque (24-bit) image"; fi
run effect "$soft" "$work/shadow.png" --shadow '4,#000000'
run info "$work/shadow.png"
if [ "$out" = "width=40 height=40 type=10 alpha=1" ]; then pass; else fail "info of a depth-4 shadow: $out"; fi

# expected_region RAW W H STYLE: the rectangles "left top right bottom" of the solid (alpha not
# 0) pixels of a raw image, computed from its alpha bytes: style 0 the bounding box, 1 one span
# per row, 2 every run.
expected_region() {
  pixels "$1" | awk -v w="$2" -v h="$3" -v style="$4" '
    { i = NR - 1; solid[h - 1 - int(i / w), i % w] = ($4 != 0) }
    END {
      left = w; right = -1; top = -1
      for (y = 0; y < h; y++) {
        first = -1
        for (x = 0; x < w; x++) if (solid[y, x]) { if (first < 0) first = x; last = x }
        if (first < 0) continue
        if (style == 1) print first, y, last + 1, y + 1
        if (style == 2) {
          for (x = 0; x < w; x = end) {
            while (x < w && !solid[y, x]) x++
            for (end = x; end < w && solid[y, end]; end++) {}
            if (end > x) print x, y, end, y + 1
          }
        }
        if (first < left) left = first
        if (last > right) right = last
        if (top < 0) top = y
        bottom = y
      }
      if (style == 0 && top >= 0) print left, top, right + 1, bottom + 1
    }'
}

# file | width | height
region_cases=(
  "$soft|32|32"
  "$png/tbrn2c08.png|32|32"                          # colour key: solid or fully transparent
  "$testdata/extra/gif89a_transparent.gif|256|256"
  "$testdata/bmpsuite/q/rgba32-1.bmp|127|64"         # rows with several runs
  "$testdata/gifsuite/frames/animated_transparent_loop-3.png|100|100"
)
for row in "${region_cases[@]}"; do
  IFS='|' read -r file width height <<<"$row"
  run decode "$file" "$work/region.raw"
  for style in 0 1 2; do
    run region "$file" --style "$style"
    expect_success "region --style $style $file"
    expected=$(expected_region "$work/region.raw" "$width" "$height" "$style")
    if [ -n "$out" ] && [ "$out" = "$expected" ]; then
      pass
    else
      fail "region --style $style $file: $(printf '%s\n' "$out" | wc -l) lines, expected $(printf '%s\n' "$expected" | wc -l)"
    fi
  done
done
# An image without transparency is one rectangle whatever the style.
for style in 0 1 2; do
  run region "$pal8" --style "$style"
  if [ "$status" -eq 0 ] && [ "$out" = "0 0 127 64" ]; then pass; else fail "region --style $style of an opaque image: $out"; fi
done

# ---- render, mirror and resize, checked against the source's pixels --------------------------
# view RAW W H OW OH RULE: the pixels of an OW x OH picture, top row first, one "B G R A" line
# each; the rule sets the position (sx, sy) in the raw W x H image (y = 0 the top row) that
# pixel (x, y) shows. Positions outside the image show "0 0 0 0" (a transparent canvas).
view() {
  pixels "$1" | awk -v w="$2" -v h="$3" -v ow="$4" -v oh="$5" '
    { i = NR - 1; p[i % w, h - 1 - int(i / w)] = $1 " " $2 " " $3 " " $4 }
    END { for (y = 0; y < oh; y++) for (x = 0; x < ow; x++) { '"$6"'
            print ((sx >= 0 && sx < w && sy >= 0 && sy < h) ? p[sx, sy] : "0 0 0 0") } }'
}

# check_view NAME RESULT W H SOURCE SW SH RULE: the raw RESULT (W x H) shows the raw SOURCE
# (SW x SH) as RULE places it.
check_view() {
  local first
  first=$(diff <(view "$2" "$3" "$4" "$3" "$4" 'sx = x; sy = y') <(view "$5" "$6" "$7" "$3" "$4" "$8") | head -n 3)
  if [ -z "$first" ] && [ -s "$2" ]; then pass; else fail "$1: $first"; fi
}

# At natural size into a transparent canvas, Render copies the image exactly.
for file in "$soft" "$png/tbrn2c08.png" "$png/basn2c08.png" "$testdata/extra/gif89a_transparent.gif" \
            "$testdata/extra/rgba256_softalpha_adam7.png"; do
  run decode "$file" "$work/decoded.raw"
  run info "$file"
  size=$(printf '%s\n' "$out" | sed -E 's/width=([0-9]+) height=([0-9]+).*/\1,\2/')
  run render "$file" "$work/rendered.raw" --canvas "$size"
  expect_success "render $file at natural size"
  if cmp -s "$work/rendered.raw" "$work/decoded.raw"; then pass; else fail "render $file at natural size differs from its decode"; fi
done

# Onto the canvas's device context the engine blends through a 24-bit copy and writes back
# blue, green and red only: the transparent canvas keeps alpha 0.
run render "$soft" "$work/dest24.raw" --canvas 32,32 --dest24
expect_success "render --dest24"
check_pixels "render --dest24 onto a transparent canvas" "$work/dest24.raw" "$work/soft.raw" 'e[4] = 0'

# Over an opaque canvas, blending into the canvas and onto its device context agree, and follow
# D = D x (255 - A) \ 255 + S; the result is opaque, so its bitmap is 24-bit.
for at in "0,0" "-8,-4" "20,25"; do
  run render "$soft" "$work/over-host.raw" --canvas '32,32,#FF204080' --at "$at"
  run render "$soft" "$work/over-dc.raw" --canvas '32,32,#FF204080' --at "$at" --dest24
  if cmp -s "$work/over-host.raw" "$work/over-dc.raw"; then pass; else fail "render --at $at: --dest24 and the host differ"; fi
done
run render "$soft" "$work/over.raw" --canvas '32,32,#FF204080'
check_pixels "render over an opaque canvas" "$work/over.raw" "$work/soft.raw" \
  'k = 255 - s[4]; e[1] = int(128 * k / 255) + s[1]; e[2] = int(64 * k / 255) + s[2]
   e[3] = int(32 * k / 255) + s[3]; e[4] = 255'
run render "$soft" "$work/over.bmp" --canvas '32,32,#FF204080'
if [ "$(wc -c <"$work/over.bmp")" -eq $((54 + 96 * 32)) ]; then pass; else fail "an opaque canvas is saved as a 24-bit bitmap"; fi

# Opacity: 50 % is o = 127; 150 % counts as 50 %, 200 % as 100 %; 0 draws nothing and still
# succeeds, leaving the canvas as filled (premultiplied).
run render "$soft" "$work/half.raw" --canvas 32,32 --opacity 50
check_pixels "render --opacity 50" "$work/half.raw" "$work/soft.raw" 'for (k = 1; k <= 4; k++) e[k] = int(s[k] * 127 / 255)'
run render "$soft" "$work/half150.raw" --canvas 32,32 --opacity 150
run render "$soft" "$work/full200.raw" --canvas 32,32 --opacity 200
if cmp -s "$work/half150.raw" "$work/half.raw" && cmp -s "$work/full200.raw" "$work/soft.raw"; then
  pass
else
  fail "render --opacity 150 / 200 are not 50 / 100"
fi
run render "$soft" "$work/none.raw" --canvas '2,2,#80FF0000' --opacity 0
expect_success "render --opacity 0"
if [ "$(pixels "$work/none.raw" | tr -s ' ' | sort -u)" = " 0 0 128 128" ]; then pass; else fail "render --opacity 0 changed the canvas"; fi

# Placement: --at, clipping at the canvas's edges, --center, and the source rectangle (drawn at
# the image's size unless --size says otherwise).
run render "$soft" "$work/at.raw" --canvas 48,48 --at 8,8
check_view "render --at 8,8" "$work/at.raw" 48 48 "$work/soft.raw" 32 32 'sx = x - 8; sy = y - 8'
run render "$soft" "$work/center.raw" --canvas 48,48 --at 24,24 --center
if cmp -s "$work/center.raw" "$work/at.raw"; then pass; else fail "render --center --at 24,24 is not --at 8,8"; fi
run render "$soft" "$work/clipped.raw" --canvas 40,20 --at -8,-4
check_view "render --at -8,-4" "$work/clipped.raw" 40 20 "$work/soft.raw" 32 32 'sx = x + 8; sy = y + 4'
run render "$soft" "$work/src.raw" --canvas 16,20 --src 8,4,16,20 --size 16,20
check_view "render --src 8,4,16,20 --size 16,20" "$work/src.raw" 16 20 "$work/soft.raw" 32 32 'sx = x + 8; sy = y + 4'
run render "$soft" "$work/src-stretched.raw" --canvas 32,32 --src 8,4,16,16 --nn
check_view "render --src 8,4,16,16 --nn" "$work/src-stretched.raw" 32 32 "$work/soft.raw" 32 32 \
  'sx = 8 + int(x / 2); sy = 4 + int(y / 2)'

# Mirroring by a negative size (or source size), and the mirror effect.
run render "$soft" "$work/mirror-x.raw" --canvas 32,32 --size -32,32
check_view "render --size -32,32" "$work/mirror-x.raw" 32 32 "$work/soft.raw" 32 32 'sx = 31 - x; sy = y'
run render "$soft" "$work/mirror-src.raw" --canvas 32,32 --src 0,0,-32,0
if cmp -s "$work/mirror-src.raw" "$work/mirror-x.raw"; then pass; else fail "render --src 0,0,-32,0 does not mirror"; fi
run render "$soft" "$work/mirror-y.raw" --canvas 32,32 --size 32,-32
check_view "render --size 32,-32" "$work/mirror-y.raw" 32 32 "$work/soft.raw" 32 32 'sx = x; sy = 31 - y'
run effect "$soft" "$work/effect-x.raw" --mirror x
run effect "$soft" "$work/effect-y.raw" --mirror y
if cmp -s "$work/effect-x.raw" "$work/mirror-x.raw" && cmp -s "$work/effect-y.raw" "$work/mirror-y.raw"; then
  pass
else
  fail "effect --mirror x / y differ from render's mirrored drawing"
fi
run effect "$pal8" "$work/mirror-xy.png" --mirror xy
run decode "$work/mirror-xy.png" "$work/mirror-xy.raw"
check_view "effect --mirror xy" "$work/mirror-xy.raw" 127 64 "$work/pal8.raw" 127 64 'sx = 126 - x; sy = 63 - y'
run effect "$work/mirror-xy.png" "$work/mirror-xy2.raw" --mirror xy
if cmp -s "$work/mirror-xy2.raw" "$work/pal8.raw"; then pass; else fail "effect --mirror xy twice changes the image"; fi

# Resampling: nearest neighbour samples column floor(x * sw / dw) and memory row (from the
# bottom) floor(m * sh / dh); bilinear gives other pixels. The resized copy of the effect
# command and Render's drawing agree, and a negative size mirrors.
run render "$soft" "$work/double.raw" --canvas 64,64 --size 64,64 --nn
check_view "render --size 64,64 --nn" "$work/double.raw" 64 64 "$work/soft.raw" 32 32 'sx = int(x / 2); sy = int(y / 2)'
run render "$soft" "$work/halved.raw" --canvas 16,16 --size 16,16 --nn
check_view "render --size 16,16 --nn" "$work/halved.raw" 16 16 "$work/soft.raw" 32 32 'sx = 2 * x; sy = 2 * y + 1'
run render "$soft" "$work/double-hq.raw" --canvas 64,64 --size 64,64 --hq
if [ -s "$work/double-hq.raw" ] && ! cmp -s "$work/double-hq.raw" "$work/double.raw"; then pass; else fail "render --hq resamples like --nn"; fi
run render "$soft" "$work/double-default.raw" --canvas 64,64 --size 64,64
run effect "$soft" "$work/resized.raw" --resize 64,64
expect_success "effect --resize 64,64"
if cmp -s "$work/resized.raw" "$work/double-default.raw"; then pass; else fail "effect --resize 64,64 differs from render --size 64,64"; fi
run effect "$soft" "$work/resized-x.raw" --resize -32,32
if cmp -s "$work/resized-x.raw" "$work/mirror-x.raw"; then pass; else fail "effect --resize -32,32 does not mirror"; fi
run effect "$soft" "$work/resized-same.raw" --resize 0,0
if cmp -s "$work/resized-same.raw" "$work/soft.raw"; then pass; else fail "effect --resize 0,0 is not a copy"; fi

# Grey scale 0 on an opaque image: every channel round(0.299 R + 0.587 G + 0.114 B) (the
# engine computes in single precision, so allow one level at a tie).
run decode "$png/basn2c08.png" "$work/colour.raw"
run render "$png/basn2c08.png" "$work/grey.raw" --canvas 32,32 --gray 0
if message=$(paste <(pixels "$work/colour.raw") <(pixels "$work/grey.raw") | awk '
    { g = $3 * 0.299 + $2 * 0.587 + $1 * 0.114; d = $5 - int(g + 0.5)
      if ($5 != $6 || $5 != $7 || $8 != 255 || d > 1 || d < -1) { print "pixel " NR - 1 ": " $0; exit 1 } }'); then
  pass
else
  fail "render --gray 0: $message"
fi

# Out-of-range values are normalised: lightness 150 is 0, angle 360 and 720 are no rotation.
for args in "--light 150" "--angle 360" "--angle 720"; do
  # shellcheck disable=SC2086
  run render "$soft" "$work/normalised.raw" --canvas 32,32 $args
  if cmp -s "$work/normalised.raw" "$work/soft.raw"; then pass; else fail "render $args is not plain drawing"; fi
done
run render "$soft" "$work/light.raw" --canvas 32,32 --light 40
if [ -s "$work/light.raw" ] && ! cmp -s "$work/light.raw" "$work/soft.raw"; then pass; else fail "render --light 40 changes nothing"; fi

# Rotation by 90 degrees turns the image clockwise: a 24x8 bitmap whose top two rows are red
# and the rest blue stands 8 wide and 24 tall with its red edge at the right (give or take a
# pixel at the edges, where the turned sampling grid meets the image's border).
awk 'function le(v, n,  k) { for (k = 0; k < n; k++) { printf "\\0%03o", v % 256; v = int(v / 256) } }
  BEGIN { w = 24; h = 8; row = int((w * 24 + 31) / 32) * 4
    printf "BM"; le(54 + row * h, 4); le(0, 4); le(54, 4); le(40, 4); le(w, 4); le(h, 4); le(1, 2); le(24, 2)
    le(0, 4); le(row * h, 4); le(0, 16)
    for (m = 0; m < h; m++) { for (x = 0; x < w; x++) if (m >= h - 2) { le(0, 1); le(0, 1); le(255, 1) } else { le(255, 1); le(0, 1); le(0, 1) }
                              le(0, row - w * 3) } }' >"$work/edges.txt"
printf '%b' "$(cat "$work/edges.txt")" >"$work/edges.bmp"
run render "$work/edges.bmp" "$work/turned.raw" --canvas 32,32 --at 16,16 --center --angle 90
expect_success "render --angle 90"
if message=$(pixels "$work/turned.raw" | awk '
    $4 == 255 { i = NR - 1; x = i % 32; y = 31 - int(i / 32)
                if (minx == "" || x < minx) minx = x; if (x > maxx) maxx = x
                if (miny == "" || y < miny) miny = y; if (y > maxy) maxy = y
                colour[x] = $3 == 255 ? "red" : "blue" }
    END { w = maxx - minx + 1; h = maxy - miny + 1
          if (w < 7 || w > 9 || h < 23 || h > 25 || colour[maxx] != "red" || colour[minx] != "blue") {
            printf "%dx%d, left column %s, right column %s\n", w, h, colour[minx], colour[maxx]; exit 1 } }'); then
  pass
else
  fail "render --angle 90: $message"
fi

# Nothing to draw (a source rectangle past the image, a place outside the canvas): a note, the
# canvas as filled, exit 0.
for args in "--src 40,0,8,8" "--at 32,0"; do
  # shellcheck disable=SC2086
  run render "$soft" "$work/empty.raw" --canvas 32,32 $args
  if [ "$status" -eq 0 ] && [ "$err" = "note: nothing was drawn" ] && [ "$(wc -c <"$work/empty.raw")" -eq 4096 ] &&
     [ "$(pixels "$work/empty.raw" | tr -s ' ' | sort -u)" = " 0 0 0 0" ]; then
    pass
  else
    fail "render $args: exit $status, stderr '$err'"
  fi
done

# ---- bad input -------------------------------------------------------------------------------
head -c 100 "$png/basn6a08.png" >"$work/truncated.png"
: >"$work/empty.png"
printf 'Not an image at all, only a line of text long enough to reach the decoders.\n%.0s' 1 2 >"$work/text.txt"
# file | message part
bad_inputs=(
  "$work/missing.png|cannot open"
  "$work/empty.png|unsupported image format"
  "$png/xs1n0g01.png|unsupported image format"   # damaged signature
  "$png/xcrn0g04.png|unsupported image format"   # signature mangled by CR/LF conversion
  "$png/xc1n0g08.png|cannot decode"              # invalid colour type
  "$png/xd0n2c08.png|cannot decode"              # invalid bit depth
  "$png/xdtn0g01.png|cannot decode"              # no image data
  "$work/truncated.png|cannot decode"
  "$work/text.txt|unsupported image format"
)
for row in "${bad_inputs[@]}"; do
  file=${row%%|*}
  message=${row#*|}
  run info "$file"
  expect_error "info $file" 1 "$message"
  run region "$file"
  expect_error "region $file" 1 "$message"
  for command in "decode" "render --canvas 4,4" "effect --inverse"; do
    rm -f "$work/bad.raw"
    # shellcheck disable=SC2086
    run $command "$file" "$work/bad.raw"
    expect_error "$command $file" 1 "$message"
    if [ ! -e "$work/bad.raw" ]; then pass; else fail "$command $file left an output file"; fi
  done
done

run decode "$png/basn6a08.png" "$work/no-such-folder/out.raw"
expect_error "decode into a missing folder" 1 "cannot write"

# Without zlib the PNG encoder cannot run: the run fails before it reads anything.
rm -f "$work/nozlib.png"
run --no-zlib decode "$png/basn2c08.png" "$work/nozlib.png"
expect_error "--no-zlib decode to png" 1 "needs zlib"
run --no-zlib decode "$png/basn2c08.png" "$work/nozlib.bin" --format png
expect_error "--no-zlib decode --format png" 1 "needs zlib"
run --no-zlib effect "$work/missing.png" "$work/nozlib.png" --inverse
expect_error "--no-zlib effect to png, input missing" 1 "needs zlib"
if [ ! -e "$work/nozlib.png" ] && [ ! -e "$work/nozlib.bin" ]; then pass; else fail "--no-zlib png output left a file"; fi

# ---- command-line mistakes -------------------------------------------------------------------
# status | message part | arguments
src=$png/basn6a08.png
usage_cases=(
  "2|cannot tell the output format|decode $png/basn6a08.png $work/out.xyz"
  "2|unknown output format|decode $png/basn6a08.png $work/out.raw --format tiff"
  "2|unknown command|inflate $png/basn6a08.png"
  "2|unknown option|info $png/basn6a08.png --verbose"
  "2|unknown option|--fast info $png/basn6a08.png"
  "2|takes FILE OUT|decode $png/basn6a08.png"
  "2|no command|--no-zlib"
  "2|takes SRC OUT|render $src --canvas 4,4"
  "2|render needs --canvas|render $src $work/out.raw"
  "2|--canvas takes W,H|render $src $work/out.raw --canvas 0,4"
  "2|--canvas takes W,H|render $src $work/out.raw --canvas 4"
  "2|--canvas takes a colour|render $src $work/out.raw --canvas 4,4,#12345"
  "2|--canvas takes a colour|render $src $work/out.raw --canvas 4,4,red"
  "2|--at takes X,Y|render $src $work/out.raw --canvas 4,4 --at 1"
  "2|--size takes W,H|render $src $work/out.raw --canvas 4,4 --size 1,2,3"
  "2|--src takes X,Y,W,H|render $src $work/out.raw --canvas 4,4 --src 0,0,4"
  "2|--opacity takes P|render $src $work/out.raw --canvas 4,4 --opacity 50%"
  "2|--gray takes G|render $src $work/out.raw --canvas 4,4 --gray 99999999999"
  "2|--angle takes a number|render $src $work/out.raw --canvas 4,4 --angle ninety"
  "2|--light takes a number|render $src $work/out.raw --canvas 4,4 --light nan"
  "2|exclude each other|render $src $work/out.raw --canvas 4,4 --nn --hq"
  "2|--dest24 takes no value|render $src $work/out.raw --canvas 4,4 --dest24=yes"
  "2|name it .raw, .bmp or .png|render $src $work/out.xyz --canvas 4,4"
  "2|unknown option --format|render $src $work/out.raw --canvas 4,4 --format raw"
  "2|effect needs one of --mirror|effect $src $work/out.raw"
  "2|one effect, not both|effect $src $work/out.raw --inverse --mirror x"
  "2|--mirror takes x, y or xy|effect $work/missing.png $work/out.raw --mirror z"
  "2|--key takes a colour #RRGGBB|effect $src $work/out.raw --key #FF000000"
  "2|--key takes a colour #RRGGBB|effect $src $work/out.raw --key FF0000"
  "2|--revert goes with --key|effect $src $work/out.raw --inverse --revert"
  "2|--shadow takes D|effect $src $work/out.raw --shadow x"
  "2|--shadow takes a colour|effect $src $work/out.raw --shadow 3,#FFF"
  "2|--resize takes W,H|effect $src $work/out.raw --resize 10"
  "2|--checker takes a square size|effect $src $work/out.raw --checker 0"
  "2|takes SRC|region"
  "2|--style takes 0, 1 or 2|region $src --style 3"
  "2|--style takes 0, 1 or 2|region $work/missing.png --style one"
)
for row in "${usage_cases[@]}"; do
  IFS='|' read -r expected_status message args <<<"$row"
  # shellcheck disable=SC2086
  run $args
  expect_error "imgtool $args" "$expected_status" "$message"
done

echo "imgtool_cli: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
