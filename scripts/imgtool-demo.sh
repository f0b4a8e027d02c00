#!/usr/bin/env bash
# The image engine on its own: builds imgtool and shows the image engine decoding a sample PNG.
# Makes the machine ready first (scripts/setup.sh), so it runs on a fresh Debian 12 machine.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
sample=${1:-tests/data/pngsuite/basn6a08.png}
imgtool=build/native/tools/imgtool/imgtool
out=build/demo/$(basename "$sample" .png).raw

bash scripts/setup.sh
[ -f "$sample" ] || { echo "demo: no sample image at $sample" >&2; exit 1; }

echo "---- building imgtool (native preset)"
log=$(mktemp)
cmake --preset native >"$log" 2>&1 || { cat "$log" >&2; rm -f "$log"; exit 1; }
rm -f "$log"
cmake --build --preset native --parallel 2 --target imgtool

echo
echo "\$ imgtool info $sample"
"$imgtool" info "$sample"

mkdir -p build/demo
echo
echo "\$ imgtool decode $sample $out"
"$imgtool" decode "$sample" "$out"

size=$(stat -c %s "$out")
read -r width height < <("$imgtool" info "$sample" | sed -E 's/width=([0-9]+) height=([0-9]+).*/\1 \2/')
echo "$out: $size bytes = $width x $height pixels x 4"
echo "first pixels of the bottom row (premultiplied B,G,R,A; the buffer stores rows bottom-up):"
od -An -v -tu1 -w4 -N 32 "$out" | awk '{ printf "  pixel %d: %3d,%3d,%3d,%3d\n", NR - 1, $1, $2, $3, $4 }'
