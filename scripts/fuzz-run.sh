#!/usr/bin/env bash
# Runs one libFuzzer target of the fuzz preset for a while, from a scratch copy of its seeds.
#
#   scripts/fuzz-run.sh TARGET [SECONDS] [libFuzzer options...]
#   e.g. scripts/fuzz-run.sh png_decoder_fuzz 3600 -jobs=2 -workers=2
#
# Seeds: fuzz/corpus/<TARGET without _fuzz>/ is copied into build/fuzz/corpus-work/<name>/corpus/;
# the corpus folders of tests/data named in fuzz/<name>.seeds and the target's fuzz/regressions/ are read
# in place; a target without seeds of its own starts from the PNG corpus. New inputs go to the
# scratch folder (emptied at every run), crash inputs to its artifacts/; the repository and the
# test corpora are never written. The target must be built (cmake --build --preset fuzz
# --target TARGET). Exit status: the fuzzer's (0 = nothing found).
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD
if [ $# -lt 1 ]; then
  echo "usage: scripts/fuzz-run.sh TARGET [SECONDS] [libFuzzer options...]" >&2
  exit 2
fi
target=$1
seconds=${2:-60}
shift $(($# < 2 ? $# : 2))
name=${target%_fuzz}
fuzzer=$root/build/fuzz/fuzz/$target
testdata=${TARVIX_TESTDATA:-$root/tests/data}
work=$root/build/fuzz/corpus-work/$name

[ -x "$fuzzer" ] || { echo "fuzz-run: $fuzzer is not built" >&2; exit 2; }
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
corpora=("$work/corpus")
seeded=false
if [ -d "fuzz/corpus/$name" ]; then
  cp -R "fuzz/corpus/$name/." "$work/corpus/"
  seeded=true
fi
# fuzz/<name>.seeds: folders of the test corpora (tests/data), one per line, read in place.
if [ -f "fuzz/$name.seeds" ]; then
  while IFS= read -r folder; do
    [ -n "$folder" ] && corpora+=("$(cd "$testdata/$folder" && pwd)") && seeded=true
  done <"fuzz/$name.seeds"
fi
$seeded || corpora+=("$(cd "$testdata/pngsuite" && pwd)")
[ -d "fuzz/regressions/$target" ] && corpora+=("$root/fuzz/regressions/$target")

echo "fuzz-run: $target for ${seconds}s (log $work/fuzz.log)"
status=0
# From the scratch folder, so that the logs of -jobs runs land there too. The outer limit only
# matters if the fuzzer stops honouring its own.
(cd "$work" && timeout --kill-after=30 $((seconds + 300)) "$fuzzer" -max_total_time="$seconds" \
  -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$@" \
  "${corpora[@]}" >"$work/fuzz.log" 2>&1) || status=$?

if [ "$status" -ne 0 ]; then
  tail -n 60 "$work/fuzz.log"
  echo "fuzz-run: $target failed (exit $status); log $work/fuzz.log; inputs in $work/artifacts/:" >&2
  ls "$work/artifacts" >&2
  exit "$status"
fi
grep -E '^stat::(number_of_executed_units|new_units_added)' "$work/fuzz.log" | sed "s/^/  $target /" || true
