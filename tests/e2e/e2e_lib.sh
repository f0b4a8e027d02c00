# shellcheck shell=bash
# Helpers of the end-to-end scenarios (sourced by e2e_driver.sh): the Wine prefix and its folders,
# starting Windows programs and waiting for them, finding windows, the pointer and the keyboard,
# screenshots with pixel probes, the registry, and putting the prefix back to a clean state.
#
# Environment (set by CMake for ctest; see CMakeLists.txt here):
#   TARVIX_WINEPREFIX  the scenarios' own Wine prefix      E2E_WINE_RUN  the build's wine-run
#   E2E_SETUP          TarvixSetup.exe                     E2E_PROBE     e2e_probe.exe
#   E2E_STAND_IN       the payload's stand-in program      E2E_PAYLOAD   the payload tree packed
#   E2E_WORK           scratch folder
#   E2E_ARTIFACTS      where the screenshots are kept
#   E2E_SCENARIOS      the scenarios of this lane (e2e_up clears their screenshots)
# Positions of the installer's controls are taken from resources/forms/frmInstl.form in twips
# (15 twips per pixel) and are relative to the window's top-left corner.

: "${TARVIX_WINEPREFIX:?}" "${E2E_WINE_RUN:?}" "${E2E_SETUP:?}" "${E2E_PROBE:?}" "${E2E_STAND_IN:?}"
: "${E2E_PAYLOAD:?}" "${E2E_WORK:?}" "${E2E_ARTIFACTS:?}"
export TARVIX_WINEPREFIX

PREFIX=$TARVIX_WINEPREFIX
DRIVE_C=$PREFIX/drive_c
WIN_USER=${USER:-$(id -un)}
TEMP_DIR=$DRIVE_C/users/$WIN_USER/Temp
DESKTOP=$DRIVE_C/users/$WIN_USER/Desktop
START_MENU="$DRIVE_C/ProgramData/Microsoft/Windows/Start Menu/Programs"
STARTED_LOG=$TEMP_DIR/tarvix-started.log  # one line per start of a payload program
SETUP_LOG=$TEMP_DIR/TarvixSetup.log        # the installer's log of its last run (the one before: .1)
SCRATCH=$DRIVE_C/e2e                       # C:\e2e: folders the scenarios make
SMALL_DRIVE=$E2E_WORK/small-drive          # a tmpfs of 8 MiB, mapped as S: when mounting is allowed
SMALL_LETTER=s:
WINSOCK_CLASS='{E75B7393-BB15-43F9-9B67-1D57B97832FF}'

TWIPS=15
BAND=404040   # the title band and the bottom band, RGB(64,64,64)
PAGE=F0F0F0   # the pages, the logo panel and the step bar, RGB(240,240,240)

SCENARIO=${SCENARIO:-setup}
SHOT=""          # the screenshot the probes read
SHOT_COUNT=0
STARTED_PIDS=()  # Windows programs this scenario started (their Unix process ids)
CLEANUPS=()      # commands run when the scenario ends, last first
T0=$(date +%s%N)

# ---- Reporting.

say() { printf '[e2e %s +%ss] %s\n' "$SCENARIO" "$(elapsed)" "$*"; }
elapsed() { local ns=$(($(date +%s%N) - T0)); printf '%d.%d' $((ns / 1000000000)) $((ns / 100000000 % 10)); }

# Ends the scenario as failed, with a picture of the screen as it was.
fail() {
  printf '[e2e %s +%ss] FAIL: %s\n' "$SCENARIO" "$(elapsed)" "$*" >&2
  if [ -n "${DISPLAY:-}" ]; then screenshot "the screen when the check failed" || true; fi
  exit 1
}

# Ends the scenario as skipped (ctest's SKIP_RETURN_CODE).
skip() {
  printf '[e2e %s] SKIPPED: %s\n' "$SCENARIO" "$*"
  exit 77
}

on_exit() {
  local i
  for ((i = ${#CLEANUPS[@]} - 1; i >= 0; i--)); do eval "${CLEANUPS[$i]}" || true; done
  local pid n
  for pid in "${STARTED_PIDS[@]}"; do
    if process_alive "$pid"; then
      kill "$pid" 2>/dev/null || true
      # Gone before the next scenario starts, which would otherwise find its instance mark.
      for ((n = 0; n < 50; n++)); do process_alive "$pid" || break; sleep 0.1; done
    fi
  done
}
trap on_exit EXIT
trap 'exit 143' TERM INT  # ctest's timeout: the started programs are ended all the same
at_exit() { CLEANUPS+=("$1"); }

# Polls `command...` every 0.1 s until it succeeds; fails the scenario after `seconds`.
wait_for() {
  local seconds=$1 what=$2
  shift 2
  local deadline=$(($(date +%s%N) + seconds * 1000000000))
  until "$@"; do
    if [ "$(date +%s%N)" -gt "$deadline" ]; then fail "waited ${seconds} s for $what"; fi
    sleep 0.1
  done
}

# ---- The prefix's display (made by wine-run --up; its record sits beside the prefix).

use_display() {
  local record=$PREFIX.display
  [ -f "$record" ] || fail "the prefix has no X server (e2e_up did not run)"
  local display pid
  read -r display pid <"$record"
  kill -0 "$pid" 2>/dev/null || fail "the prefix's X server ($display, pid $pid) is not running"
  export DISPLAY=$display
}

# ---- Windows programs.

# Starts a Windows program in the prefix, in the background; its Unix process id in STARTED_PID.
start_program() {
  "$E2E_WINE_RUN" "$@" </dev/null >>"$E2E_WORK/$SCENARIO.programs.log" 2>&1 &
  STARTED_PID=$!
  STARTED_PIDS+=("$STARTED_PID")
}

# Runs a Windows program to its end with its output in `file` (never in a pipe: a Wine system
# process started by it could hold a pipe open).
run_program_to() {
  local file=$1
  shift
  "$E2E_WINE_RUN" "$@" </dev/null >"$file" 2>&1
}

process_alive() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
  [[ $state != Z* ]]
}
process_ended() { ! process_alive "$1"; }

# Waits until a started program has ended; its exit code in EXIT_CODE.
wait_program_end() {
  local pid=$1 seconds=$2 what=$3
  wait_for "$seconds" "$what to end" process_ended "$pid"
  EXIT_CODE=0
  wait "$pid" 2>/dev/null || EXIT_CODE=$?
}

# ---- Windows on the screen (found by their titles; without a window manager they have no frame).

# Ids of the shown windows whose title matches the extended regular expression.
shown_windows() { xdotool search --onlyvisible --name "$1" 2>/dev/null || true; }
window_shown() { [ -n "$(shown_windows "$1")" ]; }
window_gone() { [ -z "$(shown_windows "$1")" ]; }

# Waits for a window; its id in WINDOW and, with the third argument "origin", its position in
# WIN_X, WIN_Y (the origin of every window-relative position below).
wait_window() {
  local pattern=$1 seconds=$2
  wait_for "$seconds" "a window titled /$pattern/" window_shown "$pattern"
  WINDOW=$(shown_windows "$pattern" | head -n 1)
  if [ "${3:-}" = origin ]; then window_origin "$WINDOW"; fi
}

window_origin() {
  local X Y WIDTH HEIGHT SCREEN WINDOW_ID
  eval "$(xdotool getwindowgeometry --shell "$1" | sed 's/^WINDOW=/WINDOW_ID=/')"
  WIN_X=$X WIN_Y=$Y WIN_W=$WIDTH WIN_H=$HEIGHT
}

# ---- Pointer and keys. Positions are window-relative pixels, or twips with the _twips forms.

pointer_to_screen() {
  local x=$1 y=$2 X Y SCREEN WINDOW
  eval "$(xdotool getmouselocation --shell)"
  # The tool's wait for the move would never end when the pointer is there already.
  if [ "$X" != "$x" ] || [ "$Y" != "$y" ]; then timeout 5 xdotool mousemove --sync "$x" "$y"; fi
}
pointer_to() { pointer_to_screen $((WIN_X + $1)) $((WIN_Y + $2)); }
pointer_to_twips() { pointer_to $(($1 / TWIPS)) $(($2 / TWIPS)); }
click_twips() {
  pointer_to_twips "$1" "$2"
  click
}
# A left click, at least 600 ms after the one before: a click inside the system's double-click
# time (500 ms) is taken as a double click, not as a second click (Next after Next, say, on a
# machine quick enough to show the next page sooner than that).
LAST_CLICK_MS=0
click() {
  local now wait_ms
  now=$(date +%s%3N)
  wait_ms=$((LAST_CLICK_MS + 600 - now))
  [ "$wait_ms" -le 0 ] || sleep "$(printf '0.%03d' "$wait_ms")"
  xdotool click 1
  LAST_CLICK_MS=$(date +%s%3N)
}

# Sends keys to a window (focused first: keys sent right after a dialog closed went nowhere).
keys_to() {
  local window=$1
  shift
  sleep 0.5
  xdotool windowfocus --sync "$window"
  xdotool key "$@"
}

# ---- Screenshots and pixel probes.

# Keeps a picture of the whole screen as artefacts/e2e-<scenario>-<n>.png (listed with what it
# shows in e2e-<scenario>.txt); the probes below read it.
screenshot() {
  SHOT_COUNT=$((SHOT_COUNT + 1))
  local name=e2e-$SCENARIO-$SHOT_COUNT.png
  mkdir -p "$E2E_ARTIFACTS"
  if [ -n "${1:-}" ] && [ -n "${2:-}" ]; then cp "$2" "$E2E_ARTIFACTS/$name"; else import -window root "$E2E_ARTIFACTS/$name"; fi
  printf '%s\t%s\n' "$name" "$1" >>"$E2E_ARTIFACTS/e2e-$SCENARIO.txt"
  SHOT=$E2E_ARTIFACTS/$name
  say "screenshot $name: $1"
}

# A picture for polling only, not kept.
grab() {
  SHOT=$E2E_WORK/$SCENARIO.grab.png
  import -window root "$SHOT"
}

# The colour of a pixel as RRGGBB.
pixel() {
  convert "$SHOT" -depth 8 -format "%[hex:p{$((WIN_X + $1)),$((WIN_Y + $2))}]" info: | cut -c1-6
}

# The darkest and the brightest grey level (0-255) in a box.
grey_range() {
  convert "$SHOT" -crop "$3x$4+$((WIN_X + $1))+$((WIN_Y + $2))" +repage -colorspace Gray \
    -format '%[fx:int(255*minima+0.5)] %[fx:int(255*maxima+0.5)]' info:
}

# The mean brightness (0-255) of a box.
mean_level() {
  convert "$SHOT" -crop "$3x$4+$((WIN_X + $1))+$((WIN_Y + $2))" +repage -colorspace Gray \
    -format '%[fx:int(255*mean+0.5)]' info:
}

# The distinct colours of a box, one RRGGBB per line.
colours_in() {
  convert "$SHOT" -crop "$3x$4+$((WIN_X + $1))+$((WIN_Y + $2))" +repage -unique-colors -depth 8 txt:- |
    sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p'
}

# Box tests (window-relative pixels x y w h), true or false, for polling and for the checks.
has_ink() {  # a text or a picture: some pixel at most `dark` grey
  local dark=$5 range
  range=$(grey_range "$1" "$2" "$3" "$4")
  [ "${range% *}" -le "$dark" ]
}
is_plain() {  # one colour, `rgb`, all over
  [ "$(colours_in "$1" "$2" "$3" "$4" | tr a-f A-F)" = "$5" ]
}

check() {  # check "what" test args...: fails the scenario with `what` when the test is false
  local what=$1
  shift
  "$@" || fail "$what (on $(basename "$SHOT"))"
}
expect_colour() {
  local what=$1 x=$2 y=$3 rgb=$4 seen
  seen=$(pixel "$x" "$y")
  [ "$seen" = "$rgb" ] || fail "$what: pixel ($x,$y) of the window is #$seen, not #$rgb (on $(basename "$SHOT"))"
}

# ---- Files, registry, the started-programs log.

# The Unix path of a Windows path in the prefix (C:\a\b -> drive_c/a/b; other letters through
# dosdevices).
unix_path() {
  local windows=$1 letter rest
  letter=$(printf '%s' "${windows:0:1}" | tr A-Z a-z)
  rest=${windows:3}
  printf '%s/dosdevices/%s:/%s' "$PREFIX" "$letter" "${rest//\\//}"
}

# "reg query" of a key (and value); its output in REG_OUTPUT, true when the key is there.
reg_query() {
  local out=$E2E_WORK/$SCENARIO.reg.txt
  if run_program_to "$out" reg query "$@"; then
    REG_OUTPUT=$(tr -d '\r' <"$out")
    return 0
  fi
  REG_OUTPUT=$(tr -d '\r' <"$out")
  return 1
}

# The value of an INI key read from the file as the application would see it (CRLF lines).
ini_value() {
  local file=$1 section=$2 key=$3
  tr -d '\r' <"$file" | awk -v s="[$section]" -v k="$key" '
    /^\[/ { inside = ($0 == s); next }
    inside { i = index($0, "="); if (i > 0 && substr($0, 1, i - 1) == k) { print substr($0, i + 1); exit } }'
}

# Lines of the started-programs log (UTF-8; "path TAB command line").
started_lines() { if [ -f "$STARTED_LOG" ]; then tr -d '\r' <"$STARTED_LOG"; fi; }
started_with() { started_lines | grep -qF -- "$1"; }

# ---- The installer's log.

# Fails unless every line of the installer's log starts with its local time, and lines starting
# with each of the given texts follow one another in that order (other lines between them). The
# log is kept beside the screenshots as e2e-<scenario>.log.
check_log() {
  [ -f "$SETUP_LOG" ] || fail "the installer wrote no log $SETUP_LOG"
  cp "$SETUP_LOG" "$E2E_ARTIFACTS/e2e-$SCENARIO.log"
  local wanted=("$@") found=0 line
  while IFS= read -r line; do
    [[ $line =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}\ [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}\ \ (.*)$ ]] ||
      fail "a line of the log without its time: $line"
    line=${BASH_REMATCH[1]}
    if [ "$found" -lt "${#wanted[@]}" ] && [[ $line == "${wanted[found]}"* ]]; then found=$((found + 1)); fi
  done < <(tr -d '\r' <"$SETUP_LOG")
  [ "$found" = "${#wanted[@]}" ] ||
    fail "the log has no line starting '${wanted[found]}' after the ones before it; it reads:
$(log_text | sed 's/^/  /')"
  say "log checked: ${#wanted[@]} lines in order"
}
log_text() { tr -d '\r' <"$SETUP_LOG"; }
# Fails when the installer's log holds any of the texts.
check_log_lacks() {
  local text
  for text in "$@"; do
    if log_text | grep -qF -- "$text"; then fail "the log holds '$text'"; fi
  done
}

# ---- Clean state between scenarios.

# No installation, shortcut, start-menu folder, registered component or started-program log of an
# earlier scenario, and none of the payload's programs still on the screen.
reset_state() {
  pointer_to_screen 2 2  # where no window is: nothing starts highlighted or with a tooltip
  wait_for 10 "the payload's programs of an earlier scenario to close" window_gone '^(Tarvix|Uninstall|Update)$'
  rm -rf "$DRIVE_C/Program Files (x86)/Tarvix" "$DRIVE_C/Program Files/Tarvix" "$SCRATCH" \
    "$START_MENU/Brenmoor Tarvix"
  rm -f "$DESKTOP/Tarvix.lnk" "$STARTED_LOG"
  if small_drive_mapped; then find "$SMALL_DRIVE" -mindepth 1 -delete; fi
  local key
  for key in 'HKCR\MSWinsock.Winsock' 'HKCR\MSWinsock.Winsock.1' "HKCR\\CLSID\\$WINSOCK_CLASS"; do
    run_program_to "$E2E_WORK/$SCENARIO.reg.txt" reg delete "$key" /f || true
  done
  if reg_query 'HKCR\MSWinsock.Winsock'; then fail "the component's class could not be removed from the registry"; fi
  mkdir -p "$SCRATCH"
}

small_drive_mapped() {
  [ -L "$PREFIX/dosdevices/$SMALL_LETTER" ] && mountpoint -q "$SMALL_DRIVE"
}
