#!/usr/bin/env bash
# The project's test command: makes the machine ready, then builds and tests every build in turn.
#
#   native   g++: build everything (tests, tools, benchmarks), run ctest
#   asan     g++ with AddressSanitizer + UndefinedBehaviorSanitizer: build, run ctest
#   fuzz     clang + libFuzzer + ASan/UBSan: build every *_fuzz target, run them two at a time
#   win64    mingw-w64 x86_64: build, run ctest under Wine in the build's own prefix, the
#            end-to-end lanes beside the unit tests
#   win32    mingw-w64 i686 (the shipped installer's target): build (beside the win64 stage's
#            tests when both run), read its installer program natively by its PE structures
#            (scripts/check-installer-executable.sh)
#
# What can start before its stage does starts early: the Wine prefixes of the win64 stage are made
# in the background while the native build compiles. The Windows builds take the form-data
# compiler of the native build instead of building their own.
#
# It stops at the first failure and says where, with the failing log. Each stage ends with a
# summary line with its time, and the run ends with "test-all: N passed, M failed" over every test
# and fuzz run.
#
# Knobs for runs by hand: TARVIX_STAGES="native win64" runs only those stages (in the order
# above); TARVIX_FUZZ_SECONDS (default 60) is the time of a fuzz target whose code changed in the
# commit under test (or in the work tree), TARVIX_FUZZ_FLOOR_SECONDS (default 20) that of every
# other target; TARVIX_TESTDATA is the corpora folder (default tests/data).
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD
stages=${TARVIX_STAGES:-native asan fuzz win64 win32}
win32_built_early=false
fuzz_seconds=${TARVIX_FUZZ_SECONDS:-60}
fuzz_floor=${TARVIX_FUZZ_FLOOR_SECONDS:-20}
if [ "$fuzz_floor" -gt "$fuzz_seconds" ]; then fuzz_floor=$fuzz_seconds; fi
jobs=2
test_timeout=300     # one test
ctest_timeout=1800   # one ctest run, a backstop should anything hold its output open

summary=()
total_passed=0
total_failed=0
current=setup
run_start=$SECONDS
background=()        # early work still running: "pid description log"

elapsed() {
  local s=$((SECONDS - $1))
  printf '%dm%02ds' $((s / 60)) $((s % 60))
}

print_summary() {
  echo
  echo "==== summary ($(elapsed "$run_start") in all)"
  if [ ${#summary[@]} -gt 0 ]; then printf '%s\n' "${summary[@]}"; fi
}

# kill_tree PID: ends a background job with everything it started.
kill_tree() {
  local child
  for child in $(pgrep -P "$1" 2>/dev/null || true); do kill_tree "$child"; done
  kill "$1" 2>/dev/null || true
}

die() {
  local entry
  for entry in "${background[@]}"; do kill_tree "${entry%% *}"; done
  print_summary
  echo "test-all: FAILED in stage $current: $*" >&2
  echo "test-all: $total_passed passed, $((total_failed > 0 ? total_failed : 1)) failed"
  exit 1
}

# A stage's line in the summary: name, result, time.
stage_done() { summary+=("$(printf '%-8s %-66s %s' "$current" "$1" "$(elapsed "$stage_start")")"); }

# step DESCRIPTION COMMAND...: runs the command; on failure the whole run stops.
step() {
  local description=$1
  shift
  echo "---- $current: $description"
  "$@" || die "$description (exit $?)"
}

wanted() { [[ " $stages " == *" $1 "* ]]; }

# early DESCRIPTION LOG COMMAND...: starts the command in the background, at a lower priority
# than the compilers; finish_early waits for it.
early() {
  local description=$1 log=$2
  shift 2
  echo "---- $current: started early: $description (log $log)"
  rm -f "$log.status"
  (
    status=0
    nice -n 10 "$@" </dev/null >"$log" 2>&1 || status=$?
    echo "$status" >"$log.status"
  ) &
  background+=("$! $log $description")
}

# The outcome is read from the status file: a stage's own waiting may have collected the process.
finish_early() {
  local entry pid log description
  for entry in "${background[@]}"; do
    read -r pid log description <<<"$entry"
    while [ ! -s "$log.status" ] && kill -0 "$pid" 2>/dev/null; do sleep 1; done
    wait "$pid" 2>/dev/null || true
    [ "$(cat "$log.status" 2>/dev/null)" = 0 ] || { cat "$log"; die "$description (started early; log $log)"; }
  done
  background=()
}

# count_ctest LOG: adds the counts of a ctest log; its result line in ctest_result.
count_ctest() {
  local log=$1 line passed_now failed_now total_now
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
}

ctest_command() {
  local preset=$1 parallel=$2
  shift 2
  timeout --kill-after=60 "$ctest_timeout" \
    ctest --preset "$preset" --output-on-failure -j "$parallel" --timeout "$test_timeout" --no-tests=error "$@"
}

# run_ctest PRESET LOG [ctest options]: runs the preset's tests and adds their counts.
run_ctest() {
  local preset=$1 log=$2
  shift 2
  echo "---- $current: ctest"
  local status=0
  ctest_command "$preset" "$jobs" "$@" 2>&1 | tee "$log" || status=$?
  count_ctest "$log"
  [ "$status" -eq 0 ] || die "ctest: $ctest_result (log: $log)"
}

configure() {
  local preset=$1
  shift
  step "configure" cmake --preset "$preset" -DTARVIX_TESTDATA="$testdata" "$@"
}

build() {
  local preset=$1
  shift
  step "build" cmake --build --preset "$preset" --parallel "$jobs" "$@"
}

# The Windows builds run the native build's form-data compiler when there is one (it is the same
# program), instead of building their own from the same sources.
host_formc=()
native_built=false
host_formc_options() {
  if $native_built && [ -x build/native/tools/formc/formc ]; then
    host_formc=(-DTARVIX_HOST_FORMC="$root/build/native/tools/formc/formc")
  else
    host_formc=(-DTARVIX_HOST_FORMC=)
  fi
}

# ---- setup -------------------------------------------------------------------------------------
stage_start=$SECONDS
step "install the packages the builds need" bash scripts/setup.sh
testdata=${TARVIX_TESTDATA:-$root/tests/data}
[ -d "$testdata/pngsuite" ] || die "no test corpora at $testdata"
testdata=$(cd "$testdata" && pwd)

# The win64 stage's Wine prefixes (the unit tests' and one per end-to-end lane) take a while to
# make and little processor time: they are made now, beside the compilers.
if wanted win64; then
  configure win64 -DTARVIX_HOST_FORMC=
  prefixes=("$root/build/win64/wineprefix")
  while IFS= read -r lane; do prefixes+=("$lane/wineprefix"); done < <(
    sed -n 's/^E2E_LANE_DIR=//p' build/win64/tests/e2e/lanes.txt 2>/dev/null || true)
  for prefix in "${prefixes[@]}"; do
    mkdir -p "$(dirname "$prefix")"
    early "make the Wine prefix $prefix" "$prefix.prepare.log" \
      env TARVIX_WINEPREFIX="$prefix" build/win64/wine-run --prepare
  done
fi
stage_done "ok"

# ---- native ------------------------------------------------------------------------------------
if wanted native; then
  current=native
  stage_start=$SECONDS
  configure native
  build native
  native_built=true
  run_ctest native build/native/ctest.log
  stage_done "ok, $ctest_result"
fi

# ---- asan --------------------------------------------------------------------------------------
if wanted asan; then
  current=asan
  stage_start=$SECONDS
  export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
  export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
  configure asan
  build asan
  run_ctest asan build/asan/ctest.log
  unset ASAN_OPTIONS UBSAN_OPTIONS
  stage_done "ok, $ctest_result"
fi

# ---- fuzz --------------------------------------------------------------------------------------
# Every fuzz/<name>_fuzz.cpp is a target; scripts/fuzz-run.sh runs each from a scratch copy of its
# seeds and keeps what it finds under build/fuzz/corpus-work/. Two run at a time, one per core.
# A target whose code changed in the commit under test runs fuzz_seconds, the others fuzz_floor.

# The files this run counts as changed: those of the commit under test and, in a run by hand,
# those changed in the work tree. Without the commit's parent (a shallow clone), every file.
changed_files() {
  if git rev-parse -q --verify HEAD^ >/dev/null 2>&1; then
    git diff --name-only HEAD^ HEAD
  else
    echo "*"
  fi
  git diff --name-only HEAD 2>/dev/null || true
  git ls-files --others --exclude-standard 2>/dev/null || true
}

# The repository's files that decide what a fuzz target does: the sources of the objects it is
# linked from (its link map names them) and every file of the repository they include (from the
# compiler's dependency records of the fuzz build); its seed list, seeds and saved inputs.
fuzz_dependencies=""
fuzz_target_files() {
  local target=$1 name=${1%_fuzz}
  if [ -z "$fuzz_dependencies" ]; then
    # "object file" pairs, repository-relative, for every object of the fuzz build.
    fuzz_dependencies=$(ninja -C build/fuzz -t deps | awk -v root="$root/" '
      /^[^ ]/ { object = $1; sub(/:$/, "", object); next }
      /^    / {
        file = substr($0, 5)
        if (index(file, root) != 1) next
        file = substr(file, length(root) + 1)
        if (file !~ /^build\//) print object, file
      }')
  fi
  # The target's own object, and the members of the project's libraries that the link took.
  { echo "fuzz/CMakeFiles/$target.dir/$target.cpp.o"
    grep -o 'lib[A-Za-z0-9_]*\.a([^)]*\.o)' "build/fuzz/fuzz/$target.map" | sed 's/.*(\(.*\))/\1/'
  } | sort -u | awk 'NR == FNR { wanted[$0] = 1; next }
      { n = split($1, part, "/"); if (($1 in wanted) || (part[n] in wanted)) print $2 }' - <(printf '%s\n' "$fuzz_dependencies")
  echo "fuzz/$target.cpp"
  echo "fuzz/$name.seeds"
  git ls-files "fuzz/corpus/$name" "fuzz/regressions/$target"
  # The corpus folders its seed list names, when they are the repository's own.
  if [ -f "fuzz/$name.seeds" ] && [ "$testdata" = "$root/tests/data" ]; then
    local folder
    while IFS= read -r folder; do
      [ -z "$folder" ] || git ls-files "tests/data/$folder"
    done <"fuzz/$name.seeds"
  fi
}

fuzz_target_changed() {
  local target=$1
  grep -qxF '*' <<<"$changed" && return 0
  [ -n "$changed" ] || return 1
  grep -qxFf <(printf '%s\n' "$changed") <(fuzz_target_files "$target" | sort -u)
}

if wanted fuzz; then
  current=fuzz
  stage_start=$SECONDS
  fuzz_targets=()
  for source in fuzz/*_fuzz.cpp; do
    [ -e "$source" ] || continue
    fuzz_targets+=("$(basename "$source" .cpp)")
  done
  configure fuzz
  if [ ${#fuzz_targets[@]} -eq 0 ]; then
    stage_done "ok, no fuzz targets yet"
  else
    build fuzz --target "${fuzz_targets[@]}"
    changed=$(changed_files | sort -u)
    full=() short=()
    for target in "${fuzz_targets[@]}"; do
      if fuzz_target_changed "$target"; then full+=("$target"); else short+=("$target"); fi
    done
    echo "---- fuzz: ${fuzz_seconds}s each (changed): ${full[*]:-none}"
    echo "---- fuzz: ${fuzz_floor}s each (unchanged): ${short[*]:-none}"
    # Longest first, so that the two cores end together.
    order=() seconds_of=()
    for target in "${full[@]}"; do order+=("$target"); seconds_of+=("$fuzz_seconds"); done
    for target in "${short[@]}"; do order+=("$target"); seconds_of+=("$fuzz_floor"); done
    mkdir -p build/fuzz/runs
    rm -f build/fuzz/runs/*.status
    # A run is over when its status file is there (the early work runs in the background too, so
    # the shell's own count of jobs is not the fuzzers').
    fuzz_running() {
      local target count=0
      for target in "${order[@]:0:$1}"; do [ -f "build/fuzz/runs/$target.status" ] || count=$((count + 1)); done
      echo "$count"
    }
    fuzz_pids=()
    for i in "${!order[@]}"; do
      while [ "$(fuzz_running "$i")" -ge "$jobs" ]; do sleep 1; done
      target=${order[$i]}
      (
        status=0
        TARVIX_TESTDATA="$testdata" bash scripts/fuzz-run.sh "$target" "${seconds_of[$i]}" \
          >"build/fuzz/runs/$target.log" 2>&1 || status=$?
        echo "$status" >"build/fuzz/runs/$target.status"
      ) &
      fuzz_pids+=($!)
    done
    while [ "$(fuzz_running "${#order[@]}")" -gt 0 ]; do sleep 1; done
    wait "${fuzz_pids[@]}" 2>/dev/null || true
    failed_target=""
    for target in "${order[@]}"; do
      cat "build/fuzz/runs/$target.log"
      if [ "$(cat "build/fuzz/runs/$target.status")" = 0 ]; then
        total_passed=$((total_passed + 1))
      else
        total_failed=$((total_failed + 1))
        failed_target=${failed_target:-$target}
      fi
    done
    [ -z "$failed_target" ] || die "$failed_target found a failing input (log build/fuzz/runs/$failed_target.log)"
    stage_done "ok, ${#full[@]} targets x ${fuzz_seconds}s, ${#short[@]} x ${fuzz_floor}s, no finding"
  fi
fi

# ---- win64 -------------------------------------------------------------------------------------
if wanted win64; then
  current=win64
  stage_start=$SECONDS
  host_formc_options
  configure win64 "${host_formc[@]}"
  build win64
  finish_early
  # The wrapper keeps the build's Wine prefix warm; Wine's system processes start here, detached
  # from any output that ctest captures.
  trap 'build/win64/wine-run --down' EXIT
  step "start Wine" timeout 300 build/win64/wine-run --up
  # The tests under Wine wait on the programs they drive more than they compute: the win32 build
  # compiles beside them.
  win32_built_early=false
  if wanted win32; then
    host_formc_options
    early "build win32" build/win32.build.log bash -c '
      cmake --preset win32 -DTARVIX_TESTDATA="$1" "${@:3}" && cmake --build --preset win32 --parallel "$2"' \
      build-win32 "$testdata" "$jobs" "${host_formc[@]}"
    win32_built_early=true
  fi
  # The unit tests and the end-to-end lanes at the same time, each ctest with its own log: the
  # lanes wait on the installer far more than they compute.
  echo "---- win64: ctest (unit tests, and the end-to-end lanes beside them)"
  e2e_lanes=$(grep -c '^E2E_LANE_DIR=' build/win64/tests/e2e/lanes.txt 2>/dev/null || echo 0)
  unit_status=0 e2e_status=0
  # The test programs' lists are written when ctest first reads them (under Wine, by running each
  # program); read them once here, so that the two ctest runs below do not both write them at once.
  step "list the tests" timeout 600 bash -c "ctest --preset win64 -N >build/win64/ctest-list.log 2>&1"
  if [ "$e2e_lanes" -gt 0 ]; then
    ctest_command win64 "$e2e_lanes" -R '^e2e_' >build/win64/ctest-e2e.log 2>&1 &
    e2e_pid=$!
    ctest_command win64 "$jobs" -E '^e2e_' 2>&1 | tee build/win64/ctest.log || unit_status=$?
    wait "$e2e_pid" || e2e_status=$?
    cat build/win64/ctest-e2e.log
  else
    ctest_command win64 "$jobs" 2>&1 | tee build/win64/ctest.log || unit_status=$?
  fi
  build/win64/wine-run --down
  trap - EXIT
  count_ctest build/win64/ctest.log
  unit_result=$ctest_result
  [ "$unit_status" -eq 0 ] || die "ctest: $unit_result (log: build/win64/ctest.log)"
  if [ "$e2e_lanes" -gt 0 ]; then
    count_ctest build/win64/ctest-e2e.log
    [ "$e2e_status" -eq 0 ] || die "ctest of the end-to-end lanes: $ctest_result (log: build/win64/ctest-e2e.log)"
    stage_done "ok, $unit_result; end to end: $ctest_result"
  else
    stage_done "ok, $unit_result"
  fi
fi

# ---- win32 -------------------------------------------------------------------------------------
if wanted win32; then
  current=win32
  stage_start=$SECONDS
  if $win32_built_early; then
    echo "---- win32: the build made beside the win64 tests (log build/win32.build.log)"
    finish_early
  else
    host_formc_options
    configure win32 "${host_formc[@]}"
    build win32
  fi
  step "read TarvixSetup.exe by its PE structures" bash scripts/check-installer-executable.sh build/win32 win32
  total_passed=$((total_passed + 1))
  if $win32_built_early; then built="built beside win64"; else built="built"; fi
  stage_done "ok, $built; TarvixSetup.exe read and checked (not run)"
fi

finish_early
print_summary
echo "test-all: $total_passed passed, $total_failed failed"
