#!/usr/bin/env bash
# Whole-process figures: `imgtool decode` of a 2048 x 1536 16-bit RGBA photo to raw beside a small
# libpng program doing the same job (bench/programs/libpng_decode_raw.cpp). Checks that both write
# the same bytes, then runs each RUNS times in turn under /usr/bin/time -v and prints the medians
# of the processor time (user + system) and of the peak resident memory.
#
#   bench/png_decode_process.sh [BUILD_DIR] [RUNS]     (default build/native, 9 runs)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${1:-build/native}
runs=${2:-9}
imgtool=$build/tools/imgtool/imgtool
peer=$build/bench/libpng_decode_raw
work=$build/bench/decode-process
mkdir -p "$work"
[ -f "$work/photo16.png" ] || "$peer" --make-photo "$work/photo16.png"
"$imgtool" decode "$work/photo16.png" "$work/imgtool.raw"
"$peer" "$work/photo16.png" "$work/libpng.raw"
cmp "$work/imgtool.raw" "$work/libpng.raw"
echo "photo: $(stat -c %s "$work/photo16.png") bytes; both programs wrote the same $(stat -c %s "$work/imgtool.raw") bytes"

measure() {  # label, command...: one run; prints "cpu_seconds peak_kib"
  /usr/bin/time -f '%U %S %M' -o "$work/time.txt" "$@" >/dev/null 2>&1
  awk '{ printf "%.3f %d\n", $1 + $2, $3 }' "$work/time.txt"
}
: >"$work/imgtool.txt"
: >"$work/libpng.txt"
for ((i = 0; i < runs; i++)); do
  measure "$imgtool" decode "$work/photo16.png" "$work/imgtool.raw" >>"$work/imgtool.txt"
  measure "$peer" "$work/photo16.png" "$work/libpng.raw" >>"$work/libpng.txt"
done
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
for name in imgtool libpng; do
  cpu=$(cut -d' ' -f1 "$work/$name.txt" | median)
  peak=$(cut -d' ' -f2 "$work/$name.txt" | median)
  echo "$name: cpu ${cpu} s, peak ${peak} KiB (medians of $runs)"
done
