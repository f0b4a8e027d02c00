#!/usr/bin/env bash
# The project's test command: makes the machine ready, then builds and tests every build in turn.
#
#   native   g++: build everything (tests, tools, benchmarks), run ctest
#   asan     g++ with AddressSanitizer + UndefinedBehaviorSanitizer: build, run ctest
#   fuzz     clang + libFuzzer + ASan/UBSan: build every *_fuzz target, run each for a short while
#   win64    mingw-w64 x86_64: build, run ctest under Wine in the build's own prefix
#   win32    mingw-w64 i686 (the shipped installer's target): build only
#
# It stops at the first failure and says where. Each stage ends with a summary line, and the run
# ends with "test-all: N passed, M failed" over every test and fuzz run.
#
# Knobs for runs by hand: TARVIX_STAGES="native win64" runs only those stages (in the order
# above); TARVIX_FUZZ_SECONDS (default 60) is each fuzz target's time; TARVIX_TESTDATA is the
# corpora folder (default ../shared/testdata beside the repository).
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD
stages=${TARVIX_STAGES:-native asan fuzz win64 win32}
fuzz_seconds=${TARVIX_FUZZ_SECONDS:-60}
jobs=2
test_timeout=300     # one test
ctest_timeout=1800   # one ctest run, a backstop should anything hold its output open

summary=()
total_passed=0
total_failed=0
current=setup
run_start=$SECONDS

elapsed() {
  local s=$((SECONDS - $1))
  printf '%dm%02ds' $((s / 60)) $((s % 60))
}

print_summary() {
  echo
  echo "==== summary ($(elapsed "$run_start") in all)"
  if [ ${#summary[@]} -gt 0 ]; then printf '%s\n' "${summary[@]}"; fi
}

die() {
  print_summary
  echo "test-all: FAILED in stage $current: $*" >&2
  echo "test-all: $total_passed passed, $((total_failed > 0 ? total_failed : 1)) failed"
  exit 1
}

# step DESCRIPTION COMMAND...: runs the command; on failure the whole run stops.
step() {
  local description=$1
  shift
  echo "---- $current: $description"
  "$@" || die "$description (exit $?)"
}

wanted() { [[ " $stages " == *" $1 "* ]]; }

# run_ctest PRESET LOG [ctest options]: runs the preset's tests and adds their counts.
run_ctest() {
  local preset=$1 log=$2
  shift 2
  echo "---- $current: ctest"
  local status=0
  timeout --kill-after=60 "$ctest_timeout" \
    ctest --preset "$preset" --output-on-failure -j "$jobs" --timeout "$test_timeout" --no-tests=error \
    "$@" 2>&1 | tee "$log" || status=$?
  local line passed_now failed_now total_now
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [ -n "$line" ]; then
    failed_now=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    total_now=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
    passed_now=$((total_now - failed_now))
    total_passed=$((total_passed + passed_now))
    total_failed=$((total_failed + failed_now))
    ctest_result="$passed_now of $total_now tests passed"
  else
    ctest_result="no test result"
  fi
  [ "$status" -eq 0 ] || die "ctest: $ctest_result (log: $log)"
}

configure_and_build() {
  local preset=$1
  step "configure" cmake --preset "$preset" -DTARVIX_TESTDATA="$testdata"
  step "build" cmake --build --preset "$preset" --parallel "$jobs"
}

# ---- setup -------------------------------------------------------------------------------------
stage_start=$SECONDS
step "install the packages the builds need" bash scripts/setup.sh
testdata=${TARVIX_TESTDATA:-$root/../shared/testdata}
[ -d "$testdata/pngsuite" ] || die "no test corpora at $testdata (expected ../shared/testdata beside the repository)"
testdata=$(cd "$testdata" && pwd)
summary+=("setup    ok                                     $(elapsed "$stage_start")")

# ---- native ------------------------------------------------------------------------------------
if wanted native; then
  current=native
  stage_start=$SECONDS
  configure_and_build native
  run_ctest native build/native/ctest.log
  summary+=("native   ok, $ctest_result   $(elapsed "$stage_start")")
fi

# ---- asan --------------------------------------------------------------------------------------
if wanted asan; then
  current=asan
  stage_start=$SECONDS
  export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
  export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
  configure_and_build asan
  run_ctest asan build/asan/ctest.log
  unset ASAN_OPTIONS UBSAN_OPTIONS
  summary+=("asan     ok, $ctest_result   $(elapsed "$stage_start")")
fi

# ---- fuzz --------------------------------------------------------------------------------------
# Every fuzz/<name>_fuzz.cpp is a target; scripts/fuzz-run.sh runs each from a scratch copy of its
# seeds and keeps what it finds under build/fuzz/corpus-work/.
if wanted fuzz; then
  current=fuzz
  stage_start=$SECONDS
  fuzz_targets=()
  for source in fuzz/*_fuzz.cpp; do
    [ -e "$source" ] || continue
    fuzz_targets+=("$(basename "$source" .cpp)")
  done
  step "configure" cmake --preset fuzz -DTARVIX_TESTDATA="$testdata"
  if [ ${#fuzz_targets[@]} -eq 0 ]; then
    summary+=("fuzz     ok, no fuzz targets yet                 $(elapsed "$stage_start")")
  else
    step "build ${fuzz_targets[*]}" cmake --build --preset fuzz --parallel "$jobs" --target "${fuzz_targets[@]}"
    for target in "${fuzz_targets[@]}"; do
      if TARVIX_TESTDATA="$testdata" bash scripts/fuzz-run.sh "$target" "$fuzz_seconds"; then
        total_passed=$((total_passed + 1))
      else
        total_failed=$((total_failed + 1))
        die "$target found a failing input (see above)"
      fi
    done
    summary+=("fuzz     ok, ${#fuzz_targets[@]} targets x ${fuzz_seconds}s without a finding   $(elapsed "$stage_start")")
  fi
fi

# ---- win64 -------------------------------------------------------------------------------------
if wanted win64; then
  current=win64
  stage_start=$SECONDS
  configure_and_build win64
  # The wrapper makes the build's Wine prefix once and keeps its server warm; Wine's system
  # processes start here, detached from any output that ctest captures.
  trap 'build/win64/wine-run --down' EXIT
  step "start Wine" timeout 300 build/win64/wine-run --up
  run_ctest win64 build/win64/ctest.log
  build/win64/wine-run --down
  trap - EXIT
  summary+=("win64    ok, $ctest_result   $(elapsed "$stage_start")")
fi

# ---- win32 -------------------------------------------------------------------------------------
if wanted win32; then
  current=win32
  stage_start=$SECONDS
  configure_and_build win32
  summary+=("win32    ok, built (not run: this machine runs only 64-bit Windows programs)   $(elapsed "$stage_start")")
fi

print_summary
echo "test-all: $total_passed passed, $total_failed failed"
