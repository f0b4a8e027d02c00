#!/usr/bin/env bash
# Measures TarvixSetup.exe under wine64 on the build's private Xvfb (run after a win64 build):
#   - the time from starting the process to its window on screen with the first frame painted
#     (the title band's colour read back from the screen);
#   - the processor time the installer uses while the logo fades in (the first 1.5 s after that);
#   - the installer process's peak memory (resident set) by then;
#   - the size of the executable with its payload.
# Wine's server is kept warm between runs, as on a machine where Wine already runs; each figure is
# the median of RUNS runs (default 5).
#
#   bash bench/installer_startup.sh [BUILD_DIR] [RUNS]
set -euo pipefail

build=${1:-build/win64}
runs=${2:-5}
setup=$build/installer/TarvixSetup.exe
[ -x "$build/wine-run" ] && [ -f "$setup" ] || { echo "build $build first (target TarvixSetup)" >&2; exit 1; }
"$build/wine-run" --up
read -r display _ <"$build/wineprefix.display"
export DISPLAY=$display
hz=$(getconf CLK_TCK)

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
now_ms() { date +%s%3N; }

starts=() cpus=() peaks=()
for run in $(seq 1 "$runs"); do
  t0=$(now_ms)
  "$build/wine-run" "$setup" >/dev/null 2>&1 &
  launcher=$!
  # The first painted frame: the window is mapped and its title band shows the band's grey.
  painted=""
  for _ in $(seq 1 500); do
    window=$(xdotool search --onlyvisible --name '安装 Tarvix' 2>/dev/null | head -n 1 || true)
    if [ -n "$window" ]; then
      pixel=$(import -window "$window" -crop 1x1+200+5 -depth 8 txt:- 2>/dev/null | tail -n 1 || true)
      if [[ $pixel == *"(64,64,64"* ]]; then painted=$(now_ms); break; fi
    fi
    sleep 0.01
  done
  [ -n "$painted" ] || { echo "run $run: no frame within the time" >&2; kill $launcher; exit 1; }
  pid=$(pgrep -n -f -- "$setup")
  ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
  before=$(ticks)
  sleep 1.5
  after=$(ticks)
  peak=$(awk '/VmHWM/ { print $2 }' "/proc/$pid/status")
  starts+=($((painted - t0)))
  cpus+=($(( (after - before) * 1000 / hz )))
  peaks+=("$peak")
  xdotool key --window "$window" alt+F4 >/dev/null 2>&1 || true
  sleep 0.5
  kill "$pid" 2>/dev/null || true
  wait $launcher 2>/dev/null || true
  echo "run $run: first frame ${starts[-1]} ms, fade CPU ${cpus[-1]} ms in 1500 ms, peak ${peak} kB"
done

echo "median first frame:       $(printf '%s\n' "${starts[@]}" | median) ms after the process started"
echo "median CPU during fade:   $(printf '%s\n' "${cpus[@]}" | median) ms in the first 1500 ms"
echo "median peak memory:       $(printf '%s\n' "${peaks[@]}" | median) kB resident"
echo "executable with payload:  $(stat -c %s "$setup") bytes"
