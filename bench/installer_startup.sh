#!/usr/bin/env bash
# Measures TarvixSetup.exe under wine64 on the build's private Xvfb (run after a win64 build):
#   wizard (started without arguments):
#   - the time from starting the process to its window on screen with the first frame painted
#     (the title band's colour read back from the screen);
#   - the processor time the installer uses while the logo fades in (the first 1.5 s after that);
#   - the installer process's peak memory (resident set) by then, and again after the pointer
#     has rested on the close button long enough for its tool tip (the first tool tip loads the
#     common controls library);
#   - where the resident memory of the first run lies at that moment, from /proc/PID/smaps: the
#     largest mappings, and their sum by kind (the program's own file, the libraries of Wine and
#     of the host, the fonts, the window surface, the heaps and other anonymous memory);
#   update mode (started with "FOLDER\@@FOLDER\Tarvix.exe", installing into a fresh folder of the
#   build's Wine prefix, with the component's registration removed before each run):
#   - the peak memory over the whole update, read on its finish page;
#   - the time of the payload's SHA-256 check as the installer's log reports it (reading the three
#     resources from the program's file and hashing them);
#   - the size of the executable with its payload (and of the win32 build's, when it is there).
# Wine's server is kept warm between runs, as on a machine where Wine already runs; each figure is
# the median of RUNS runs (default 5). Times mean little on a busy machine: the load is printed
# first.
#
#   bash bench/installer_startup.sh [BUILD_DIR] [RUNS]
set -euo pipefail

build=${1:-build/win64}
runs=${2:-5}
setup=$build/installer/TarvixSetup.exe
[ -x "$build/wine-run" ] && [ -f "$setup" ] || { echo "build $build first (target TarvixSetup)" >&2; exit 1; }
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min) on $(nproc) cores"
"$build/wine-run" --up
read -r display _ <"$build/wineprefix.display"
export DISPLAY=$display
hz=$(getconf CLK_TCK)
drive_c=$build/wineprefix/drive_c
log=$drive_c/users/${USER:-$(id -un)}/Temp/TarvixSetup.log

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# The resident kilobytes of a process's mappings, one line per mapped file (anonymous mappings,
# the host's heap and the window surface's shared memory under names of their own), largest first.
resident_by_mapping() {
  awk '/^[0-9a-f]+-[0-9a-f]+ / { name = $6; for (i = 7; i <= NF; i++) name = name " " $i
                                  if (name == "") name = "(anonymous: Windows heaps, DIB sections, stacks)"
                                  if (name ~ /^\/SYSV/) name = "(shared memory: the window surfaces)"
                                  if (name == "[heap]") name = "(heap of the host C library: fonts, X)"
                                  current = name; next }
       /^Rss:/ { rss[current] += $2 }
       END { for (n in rss) if (rss[n] > 0) printf "%d %s\n", rss[n], n }' "$1" | sort -rn
}
# The same, summed by kind.
resident_by_kind() {
  awk -v exe="$(basename "$setup")" '{ kb = $1; $1 = ""; name = substr($0, 2); n = split(name, p, "/"); base = p[n]
       if (base == exe) kind = "the program itself (" exe ")"
       else if (base ~ /^(gdiplus|shlwapi|shcore|oleaut32)\.dll$/) kind = "GDI+ and what it loads (gdiplus, shlwapi, shcore, oleaut32)"
       else if (base ~ /^(windowscodecs|propsys)\.dll$/) kind = "GDI+ decoding PNG: windowscodecs, propsys"
       else if (base ~ /^comctl32\.dll$/) kind = "comctl32 (tool tips)"
       else if (base ~ /^(uxtheme\.dll|.*\.msstyles)$/) kind = "theme: uxtheme, its .msstyles"
       else if (base ~ /\.(ttf|ttc|otf)$/) kind = "fonts"
       else if (name ~ /\/wine\// && base !~ /^wine(64|-preloader)/) kind = "the rest of Wine: its DLLs, drivers and .so, .nls"
       else if (name ~ /^\(/) kind = name
       else kind = "host libraries (libc, X11, freetype, fontconfig) and other files"
       sum[kind] += kb }
       END { for (k in sum) printf "%d %s\n", sum[k], k }' | sort -rn
}
now_ms() { date +%s%3N; }
peak_of() { awk '/VmHWM/ { print $2 }' "/proc/$1/status"; }
installer_pid() { pgrep -n -f -- "$setup"; }
# Ends the installer's window (Alt+F4) and its process.
close_installer() {
  local window=$1 pid=$2 launcher=$3
  xdotool key --window "$window" alt+F4 >/dev/null 2>&1 || true
  sleep 0.5
  kill "$pid" 2>/dev/null || true
  wait "$launcher" 2>/dev/null || true
}

starts=() cpus=() peaks=() tips=()
maps=$(mktemp)
trap 'rm -f "$maps"' EXIT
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
  pid=$(installer_pid)
  ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
  before=$(ticks)
  sleep 1.5
  after=$(ticks)
  peak=$(peak_of "$pid")
  [ "$run" != 1 ] || cp "/proc/$pid/smaps" "$maps"
  # The pointer on the close button (its centre, 472,16 in the window) until its tool tip shows.
  eval "$(xdotool getwindowgeometry --shell "$window" | grep -E '^(X|Y)=')"
  xdotool mousemove --sync $((X + 472)) $((Y + 16))
  sleep 1.5
  tip=$(peak_of "$pid")
  xdotool mousemove 0 0
  starts+=($((painted - t0)))
  cpus+=($(((after - before) * 1000 / hz)))
  peaks+=("$peak")
  tips+=("$tip")
  close_installer "$window" "$pid" "$launcher"
  echo "wizard run $run: first frame ${starts[-1]} ms, fade CPU ${cpus[-1]} ms in 1500 ms, peak ${peak} kB," \
    "${tip} kB after a tool tip"
done

updates=() checks=()
for run in $(seq 1 "$runs"); do
  rm -rf "$drive_c/tarvix-bench"
  mkdir -p "$drive_c/tarvix-bench/Tarvix"
  for key in 'HKCR\MSWinsock.Winsock' 'HKCR\MSWinsock.Winsock.1' 'HKCR\CLSID\{E75B7393-BB15-43F9-9B67-1D57B97832FF}'; do
    "$build/wine-run" reg delete "$key" /f >/dev/null 2>&1 || true
  done
  rm -f "$log"
  "$build/wine-run" "$setup" 'C:\tarvix-bench\Tarvix\@@C:\tarvix-bench\Tarvix\Tarvix.exe' >/dev/null 2>&1 &
  launcher=$!
  sleep 0.5
  pid=$(installer_pid)
  done=""
  for _ in $(seq 1 600); do
    if [ -f "$log" ] && grep -q '^[^ ]* [^ ]*  installation done' "$log"; then done=1; break; fi
    sleep 0.1
  done
  [ -n "$done" ] || { echo "update run $run: not finished within a minute" >&2; kill "$pid" $launcher; exit 1; }
  sleep 0.5
  # Found again once the run is done: on a busy machine, the process found half a second after the
  # start can be a passing one that has ended since.
  pid=$(installer_pid)
  peak=$(peak_of "$pid")
  check=$(sed -n 's/.*payload check: intact (.*; \([0-9]*\) ms).*/\1/p' "$log")
  updates+=("$peak")
  checks+=("$check")
  window=$(xdotool search --onlyvisible --name '安装 Tarvix' 2>/dev/null | head -n 1 || true)
  close_installer "$window" "$pid" "$launcher"
  echo "update run $run: peak ${peak} kB, payload check ${check} ms"
done
rm -rf "$drive_c/tarvix-bench"

echo "resident memory of wizard run 1 at its peak reading, by kind (kB):"
resident_by_mapping "$maps" | resident_by_kind | sed 's/^/  /'
echo "  largest mappings (kB):"
resident_by_mapping "$maps" | head -n 12 | sed 's/^/    /'
echo "median first frame:          $(printf '%s\n' "${starts[@]}" | median) ms after the process started"
echo "median CPU during fade:      $(printf '%s\n' "${cpus[@]}" | median) ms in the first 1500 ms"
echo "median peak memory, wizard:  $(printf '%s\n' "${peaks[@]}" | median) kB resident" \
  "($(printf '%s\n' "${tips[@]}" | median) kB after a tool tip)"
echo "median peak memory, update:  $(printf '%s\n' "${updates[@]}" | median) kB resident"
echo "median payload check:        $(printf '%s\n' "${checks[@]}" | median) ms (SHA-256 of the three resources)"
echo "executable with payload:     $(stat -c %s "$setup") bytes ($build)"
other=$(dirname "$build")/win32/installer/TarvixSetup.exe
if [ -f "$other" ] && [ "$other" != "$setup" ]; then
  echo "executable with payload:     $(stat -c %s "$other") bytes ($(dirname "$build")/win32)"
fi
