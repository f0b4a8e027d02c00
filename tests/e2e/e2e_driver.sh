#!/usr/bin/env bash
# End-to-end scenarios of TarvixSetup.exe under Wine on the prefix's private X server, driven like
# a user (pointer and keys through xdotool) and checked by what they leave on disk, in the
# registry and on the screen (pixel probes of screenshots kept in tests/artifacts).
#
#   e2e_driver.sh up         make the lane's prefix (once), map the small drive, keep the wineserver warm
#   e2e_driver.sh down       stop the lane's wineserver and X server, unmap the small drive
#   e2e_driver.sh SCENARIO   run one scenario (the functions scenario_* below)
#
# Run through ctest in the win64 build (`ctest --test-dir BUILD -R e2e_`), which sets the
# environment (tests/e2e/CMakeLists.txt) and brackets the scenarios with up and down. The
# screenshots are BUILD/tests/artifacts/e2e-<scenario>-<n>.png, listed with what each shows in
# e2e-<scenario>.txt beside them.
#
# Exit status 0 passed, 1 failed (the reason on standard error), 77 skipped (the reason printed).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
SCENARIO=${1:?usage: e2e_driver.sh up|down|SCENARIO}
# shellcheck source=e2e_lib.sh
source "$here/e2e_lib.sh"

# ---- The installer's window (frmInstl.form): control centres in twips, probes in pixels.

NEXT_BUTTON=(6187 4867)       # btnUnl at (5280,4560), 1815 x 615: Next / Install / Finish
FOLDER_BUTTON=(6607 2467)     # btnSel at (3840,1800) on the pages at (2520,480), 495 x 375
CLOSE_BUTTON=(7087 247)       # pngCtrl(0) at (6840,0), 495 x 495
MINIMISE_BUTTON=(6607 247)    # pngCtrl(1) at (6360,0), 495 x 495
BAND_POINT=(3600 240)         # the title band's own background, between the title and the buttons
TITLE_POINT=(600 240)         # on the title label lblCap
RUN_SWITCH=(6367 2827)        # swiRun at (3360,2160) on the finish page, 975 x 375
STEP_LEFT=(24 72 144 192 240) # lblStep(0..4) at x 360, 1080, 2160, 2880, 3600 twips
STEP_BAR_Y=293                # picSel: 135 twips high at y 4320, below the pages' lower edge
DEFAULT_DIR_WIN='C:\Program Files (x86)\Tarvix\'
DEFAULT_DIR="$DRIVE_C/Program Files (x86)/Tarvix"
INSTALLER_TITLE='^安装 Tarvix$'
TEMPORARY_FILES=(7z.exe Tarvix.7z 7z.dll)

# True when the window shows page `n`: its texts where the layout puts them (15 pt headings in
# black, 12 pt texts in grey) and the page plain where it has nothing. The pages are stacked at
# (168,32) pixels; their labels start at x 176.
page_shown() {
  case $1 in
    0) has_ink 176 100 200 14 40 && is_plain 176 40 240 56 "$PAGE" && is_plain 176 118 240 18 "$PAGE" &&
      has_ink 176 138 240 14 160 ;;
    1) has_ink 176 108 200 14 40 && is_plain 176 40 240 64 "$PAGE" && is_plain 176 126 240 24 "$PAGE" &&
      has_ink 176 152 200 20 160 && has_ink 176 242 200 10 160 ;;
    2) ! has_ink 168 32 321 257 100 && has_ink 176 72 200 24 160 && has_ink 176 120 200 24 160 &&
      ! is_plain 392 72 65 25 "$PAGE" && ! is_plain 392 120 65 25 "$PAGE" ;;
    3) has_ink 176 116 200 14 40 && is_plain 176 40 240 72 "$PAGE" && has_ink 176 160 100 20 160 ;;
    4) has_ink 176 84 200 14 40 && is_plain 176 40 240 40 "$PAGE" && is_plain 176 102 240 17 "$PAGE" &&
      has_ink 176 121 200 14 160 ;;
  esac
}

# True when the step bar lies under the label of step `n` only.
step_bar_at() {
  local i colour
  for i in 0 1 2 3 4; do
    colour=$(pixel $((STEP_LEFT[i] + 3)) "$STEP_BAR_Y")
    if [ "$i" = "$1" ]; then [ "$colour" = "$PAGE" ] || return 1; else [ "$colour" = "$BAND" ] || return 1; fi
  done
}

page_and_bar() { grab && page_shown "$1" && step_bar_at "$1" && has_ink 20 60 130 130 150; }

# Waits for page `n` with its step bar in place and the shadow under the window, keeps its
# screenshot, and with FRAME_CHECKS=1 checks the frame around the pages: the dark title band with
# its title, the logo panel, the bottom band with the five step labels and the main button.
FRAME_CHECKS=0
wait_page() {
  local n=$1 what=$2
  wait_for 20 "page $n ($what) with the step bar under its label and the logo shown" page_and_bar "$n"
  screenshot "page $n: $what" "$SHOT"
  # The normal mode's title, for the update mode's to be compared with.
  if [ "$n" = 0 ]; then title_signature >"$E2E_WORK/title-install.txt"; fi
  check "the shadow along the window's lower edge" shadow_under_window
  [ "$FRAME_CHECKS" = 1 ] || return 0
  expect_colour "the title band" 300 5 "$BAND"
  expect_colour "the title band" 200 28 "$BAND"
  check "the title 安装/更新 Tarvix in light grey in the band" has_light 8 6 80 20 170
  expect_colour "the logo panel" 5 40 "$PAGE"
  expect_colour "the page" 480 280 "$PAGE"
  expect_colour "the bottom band" 300 340 "$BAND"
  local i
  for i in 0 1 2 3 4; do check "the step label $i in grey on the band" has_light "${STEP_LEFT[i]}" 318 22 16 110; done
  check "the main button" has_blue 352 304 121 41 40
}

# True when a shown window of the installer lies along the lower edge of its window: the shadow.
# (Its pixels cannot be told from the X server's black root without a compositor.)
shadow_under_window() {
  local w X Y WIDTH HEIGHT SCREEN WINDOW
  for w in $(xdotool search --onlyvisible --classname '^tarvixsetup\.exe$' 2>/dev/null || true); do
    [ "$w" != "$INSTALLER_WINDOW" ] || continue
    eval "$(xdotool getwindowgeometry --shell "$w")"
    if [ "$Y" = $((WIN_Y + WIN_H)) ] && [ "$X" -ge "$WIN_X" ] && [ "$X" -le $((WIN_X + 20)) ] &&
      [ "$WIDTH" -ge $((WIN_W - 20)) ] && [ "$HEIGHT" -ge 5 ]; then
      return 0
    fi
  done
  return 1
}

has_light() {  # some pixel at least `light` grey (a light text on the dark band)
  local range
  range=$(grey_range "$1" "$2" "$3" "$4")
  [ "${range#* }" -ge "$5" ]
}
has_blue() {  # blue on average at least `margin` above red: the button's face, a switch that is on
  [ "$(convert "$SHOT" -crop "$3x$4+$((WIN_X + $1))+$((WIN_Y + $2))" +repage -format '%[fx:int(255*(mean.b-mean.r))]' info:)" -ge "$5" ]
}

start_installer() {
  start_program "$E2E_SETUP"
  SETUP_PID=$STARTED_PID
  wait_window "$INSTALLER_TITLE" 20 origin
  INSTALLER_WINDOW=$WINDOW
  if [ "$WIN_W" != 489 ] || [ "$WIN_H" != 361 ]; then fail "the window is ${WIN_W} x ${WIN_H} pixels, not 489 x 361"; fi
}

click_next() { click_twips "${NEXT_BUTTON[@]}"; }

# Walks the wizard with the default choices up to the options page.
to_options_page() {
  wait_page 0 "welcome"
  click_next
  wait_page 1 "location"
  click_next
  wait_page 2 "options"
}

# The payload's files in `dir` (a Unix path), byte for byte as packed, and no temporary file left.
check_installed() {
  local dir=$1 name
  [ -d "$dir" ] || fail "no install directory $dir"
  for name in "${TEMPORARY_FILES[@]}"; do [ ! -e "$dir/$name" ] || fail "the temporary file $name is still in $dir"; done
  local skip_settings=${2:-}
  while IFS= read -r -d '' name; do
    name=${name#"$E2E_PAYLOAD"/}
    if [ -n "$skip_settings" ] && [[ $name == TarvixCfg.ini || $name == Tarvix.xm5 ]]; then
      [ -f "$dir/$name" ] || fail "$name is missing from $dir"
      continue
    fi
    cmp -s "$E2E_PAYLOAD/$name" "$dir/$name" || fail "$name in $dir is not the packed file"
  done < <(find "$E2E_PAYLOAD" -type f -print0)
}

# The component registered from `dir_win` (a Windows path ending in "\"), and usable.
check_component_registered() {
  local dir_win=$1
  reg_query 'HKCR\MSWinsock.Winsock\CLSID' || fail "the ProgID MSWinsock.Winsock is not registered"
  [[ $REG_OUTPUT == *"$WINSOCK_CLASS"* ]] || fail "MSWinsock.Winsock names another class: $REG_OUTPUT"
  reg_query "HKCR\\CLSID\\$WINSOCK_CLASS\\InprocServer32" || fail "the class has no InprocServer32"
  local lower
  lower=$(printf '%s' "$REG_OUTPUT" | tr A-Z a-z)
  [[ $lower == *"$(printf '%s' "${dir_win}mswinsck.ocx" | tr A-Z a-z)"* ]] ||
    fail "the class's server is not ${dir_win}mswinsck.ocx: $REG_OUTPUT"
  run_program_to "$E2E_WORK/$SCENARIO.probe.txt" "$E2E_PROBE" class MSWinsock.Winsock ||
    fail "the class cannot be looked up: $(cat "$E2E_WORK/$SCENARIO.probe.txt")"
  grep -q '^create=ok' "$E2E_WORK/$SCENARIO.probe.txt" ||
    fail "no object of MSWinsock.Winsock can be made: $(cat "$E2E_WORK/$SCENARIO.probe.txt")"
  say "component registered: $(grep -v '^create' "$E2E_WORK/$SCENARIO.probe.txt")"
}

# A shortcut file and its fields read back through IShellLinkW.
check_shortcut() {
  local file=$1 target=$2 workdir=$3 description=$4 out=$E2E_WORK/$SCENARIO.probe.txt
  [ -f "$(unix_path "$file")" ] || fail "no shortcut $file"
  run_program_to "$out" "$E2E_PROBE" shortcut "$file" || fail "the shortcut $file cannot be read: $(cat "$out")"
  local field
  for field in "target=$target" "workdir=$workdir" "description=$description" "icon=$target" "arguments="; do
    grep -qxF -- "$field" "$out" || fail "the shortcut $file has no $field; it reads: $(tr '\n' ' ' <"$out")"
  done
}

check_three_shortcuts() {
  local dir_win=$1 programs='C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Brenmoor Tarvix'
  check_shortcut "C:\\users\\$WIN_USER\\Desktop\\Tarvix.lnk" "${dir_win}Tarvix.exe" "$dir_win" "启动 Tarvix"
  check_shortcut "$programs\\Tarvix.lnk" "${dir_win}Tarvix.exe" "$dir_win" "启动 Tarvix"
  check_shortcut "$programs\\卸载 Tarvix.lnk" "${dir_win}Uninstall.exe" "$dir_win" "卸载 Tarvix"
}

check_no_shortcuts() {
  [ ! -e "$DESKTOP/Tarvix.lnk" ] || fail "a desktop shortcut was made"
  [ ! -e "$START_MENU/Brenmoor Tarvix" ] || fail "a start-menu folder was made"
}

# The stand-in application started from `exe_win` (its log line and its window), then closed by
# a click on it.
check_application_started() {
  local exe_win=$1
  wait_for 10 "$exe_win to be started" started_with "$exe_win"
  wait_window '^Tarvix$' 10
  screenshot "the application started: its stand-in's window"
  local app=$WINDOW X Y WIDTH HEIGHT SCREEN
  eval "$(xdotool getwindowgeometry --shell "$app" | grep -v '^WINDOW=')"
  pointer_to_screen $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
  click
  wait_for 10 "the application's window to close" window_gone '^Tarvix$'
}

# Writes an INI file with CRLF line ends, from "[Section]" and "key=value" arguments.
write_ini() {
  local file=$1
  shift
  mkdir -p "$(dirname "$file")"
  printf '%s\r\n' "$@" >"$file"
}

# The user's settings of an earlier installation: every carried key set to a value of the user's,
# "Txt" left empty (the new default must stay), and keys outside the carried lists that the new
# files must overwrite.
write_user_settings() {
  local dir=$1
  write_ini "$dir/TarvixCfg.ini" '[Settings]' First=0 'BGPic=Wallpapers\05.jpg' Psw=1 PswLarge=1 PswWait=45 \
    PswErr=9 Key=777 Txt= Scr=0 ScrWait=25 ExitPsw=0 UNR=1 FormLeft=1200 Version=1.0.0.0 Skin=Old
  write_ini "$dir/Tarvix.xm5" '[Psws]' Psw=0123456789ABCDEF0123456789ABCDEF USB=1 Salt=0000
}

check_user_settings_kept() {
  local dir=$1 pair key value
  for pair in First=0 'BGPic=Wallpapers\05.jpg' Psw=1 PswLarge=1 PswWait=45 PswErr=9 Key=777 \
    'Txt=Locked by Tarvix' Scr=0 ScrWait=25 ExitPsw=0 UNR=1 FormLeft=1200 Version=2.0.0.0 Language=2052 Skin=Default; do
    key=${pair%%=*} value=${pair#*=}
    [ "$(ini_value "$dir/TarvixCfg.ini" Settings "$key")" = "$value" ] ||
      fail "TarvixCfg.ini [Settings] $key is '$(ini_value "$dir/TarvixCfg.ini" Settings "$key")', not '$value'"
  done
  for pair in Psw=0123456789ABCDEF0123456789ABCDEF USB=1 Salt=7F3A; do
    key=${pair%%=*} value=${pair#*=}
    [ "$(ini_value "$dir/Tarvix.xm5" Psws "$key")" = "$value" ] ||
      fail "Tarvix.xm5 [Psws] $key is '$(ini_value "$dir/Tarvix.xm5" Psws "$key")', not '$value'"
  done
  local bak
  bak=$(find "$dir" -maxdepth 1 -iname '*.bak')
  [ -z "$bak" ] || fail "backup files remain: $bak"
}

# ---- Scenarios.

# 1. A fresh install with the default choices: the five pages in order, the payload unpacked into
# the default folder of a 64-bit system, the temporary files gone, the component registered, the
# three shortcuts, and the application started at Finish.
scenario_fresh_install() {
  FRAME_CHECKS=1
  reset_state
  start_installer
  to_options_page
  check "the keep-settings switch hidden without earlier settings" is_plain 176 166 300 28 "$PAGE"
  [ ! -e "$DEFAULT_DIR" ] || fail "the install folder was made before Install was clicked"
  click_next
  wait_page 3 "installing"
  wait_page 4 "finish"
  check "the run switch on the finish page" has_blue 392 176 65 25 20
  check_installed "$DEFAULT_DIR"
  check_component_registered "$DEFAULT_DIR_WIN"
  check_three_shortcuts "$DEFAULT_DIR_WIN"
  if started_lines | grep -q .; then fail "a program was started before Finish: $(started_lines)"; fi
  click_next
  wait_program_end "$SETUP_PID" 10 "the installer"
  [ "$EXIT_CODE" = 0 ] || fail "the installer ended with $EXIT_CODE"
  check_application_started "${DEFAULT_DIR_WIN}Tarvix.exe"
}

# 2. A reinstall over the user's settings with "保留之前的设置" on: the carried keys keep the
# user's values, the others take the new defaults, and no ".bak" remains. Finish with the run
# switch turned off starts nothing.
scenario_keep_settings() {
  reset_state
  write_user_settings "$DEFAULT_DIR"
  start_installer
  to_options_page
  check "the label 保留之前的设置 shown" has_ink 176 168 100 24 160
  check "the keep-settings switch shown, on" has_blue 392 168 65 25 20
  click_next
  wait_page 4 "finish"
  check_installed "$DEFAULT_DIR" settings-merged
  check_user_settings_kept "$DEFAULT_DIR"
  local before
  before=$(mean_level 392 176 65 25)
  click_twips "${RUN_SWITCH[@]}"
  wait_for 5 "the run switch to turn off" run_switch_changed "$before"
  screenshot "finish page with the run switch off"
  click_next
  wait_program_end "$SETUP_PID" 10 "the installer"
  sleep 1  # a program started at Finish would have logged its start by now
  if started_lines | grep -q .; then fail "Finish with the run switch off started: $(started_lines)"; fi
  # The log of a successful run: what ran, step by step, and none of the user's settings.
  check_log "Tarvix setup 2.0.0.0 (64-bit)" "command line: " "launch mode: wizard" \
    "destination (default): $DEFAULT_DIR_WIN" \
    "installation into $DEFAULT_DIR_WIN: desktop shortcut yes, start-menu shortcuts yes, keep the settings yes" \
    "payload check: intact (3 resources, " \
    "step stop a running Tarvix: done in " "step create the folder: done in " \
    "step set the settings files aside: done in " "step write the extractor and the archive: done in " \
    "step unpack the archive: done in " "step delete the temporary files: done in " \
    "step register the component: done in " "step carry the settings over: done in " \
    "step create the shortcuts: done in " "installation done" "end: installed (exit code 0)"
  check_log_lacks "service call failed" "FAILED" "0123456789ABCDEF" 'Wallpapers\05.jpg' "PswWait" "Salt"
}
run_switch_changed() {
  grab
  [ "$(mean_level 392 176 65 25)" != "$1" ] && ! has_blue 392 176 65 25 20
}

# 3. The update mode: no questions, no shortcuts, the settings kept, the finish page reading
# "Tarvix 已完成更新", and the installer's file (a copy run from inside the prefix) deleted once
# it has ended.
scenario_update_mode() {
  reset_state
  if [ ! -s "$E2E_WORK/title-install.txt" ]; then
    # The normal mode's title to compare with, when no scenario has shown it yet.
    start_installer
    wait_page 0 "welcome, for its title"
    click_twips "${CLOSE_BUTTON[@]}"
    wait_program_end "$SETUP_PID" 10 "the installer after its close button"
  fi
  local dir_win='C:\e2e\Tarvix\' dir="$SCRATCH/Tarvix"
  FRAME_CHECKS=1
  write_user_settings "$dir"
  mkdir -p "$SCRATCH/download"
  cp "$E2E_SETUP" "$SCRATCH/download/TarvixSetup.exe"
  start_program 'C:\e2e\download\TarvixSetup.exe' "${dir_win}@@${dir_win}Tarvix.exe"
  SETUP_PID=$STARTED_PID
  wait_window "$INSTALLER_TITLE" 20 origin
  INSTALLER_WINDOW=$WINDOW
  grab
  if page_shown 0 || page_shown 1 || page_shown 2; then fail "the update showed a question page"; fi
  wait_page 4 "finish of the update"
  check "the title reads 更新 Tarvix, not 安装 Tarvix" title_differs_from_install
  # "Tarvix 已完成更新" ends where "Tarvix 已安装在您的计算机上" goes on.
  check "the heading Tarvix 已完成更新" has_ink 176 84 120 14 40
  check "the heading ends after 已完成更新" is_plain 345 80 135 24 "$PAGE"
  check_installed "$dir" settings-merged
  check_user_settings_kept "$dir"
  check_component_registered "$dir_win"
  check_no_shortcuts
  click_next
  wait_program_end "$SETUP_PID" 10 "the installer"
  check_application_started "${dir_win}Tarvix.exe"
  wait_for 10 "the installer's file to be deleted" test ! -e "$SCRATCH/download/TarvixSetup.exe"
}
# The title band's caption differs from the "安装 Tarvix" drawn by the normal mode in its first two
# characters: compared with a picture of the same band drawn by a normal start (kept once).
title_differs_from_install() {
  [ "$(title_signature)" != "$(cat "$E2E_WORK/title-install.txt")" ]
}
title_signature() { convert "$SHOT" -crop "30x20+$((WIN_X + 8))+$((WIN_Y + 6))" +repage -depth 8 txt:- | md5sum; }

# 4. An update on a drive with less than 15 MB free is refused: only the message, then the
# relaunch command runs, and the installer ends with nothing installed.
scenario_update_refused_low_space() {
  small_drive_mapped || skip "no small drive: mounting a tmpfs needs root (e2e_up could not mount one)"
  reset_state
  local dir="$SMALL_DRIVE/Tarvix"
  write_user_settings "$dir"
  cp "$E2E_STAND_IN" "$dir/Tarvix.exe"
  local before
  before=$(cd "$dir" && find . -type f -exec md5sum {} + | sort)
  start_program "$E2E_SETUP" 'S:\Tarvix\@@S:\Tarvix\Tarvix.exe' /relaunched
  SETUP_PID=$STARTED_PID
  wait_window '^磁盘空间不足$' 20
  local box=$WINDOW
  screenshot "the message 您的磁盘空间不足，无法完成此次更新！"
  window_gone "$INSTALLER_TITLE" || fail "the installer's window is shown beside the message"
  if started_lines | grep -q .; then fail "the relaunch ran before the message was closed"; fi
  keys_to "$box" Return
  check_application_started 'S:\Tarvix\Tarvix.exe'
  started_with '/relaunched' || fail "the relaunch command lost its argument: $(started_lines)"
  wait_program_end "$SETUP_PID" 10 "the installer"
  [ "$EXIT_CODE" = 0 ] || fail "the installer ended with $EXIT_CODE"
  window_gone "$INSTALLER_TITLE" || fail "the installer's window was shown"
  [ "$(cd "$dir" && find . -type f -exec md5sum {} + | sort)" = "$before" ] || fail "the refused update changed $dir"
  check_no_shortcuts
}

# 5. Next refused with a beep on a drive with less than 15 MB free, chosen with the folder picker
# (driven through its tree: Wine's picker ignores a typed path); another drive then lets it on.
scenario_next_refused_low_space() {
  small_drive_mapped || skip "no small drive: mounting a tmpfs needs root (e2e_up could not mount one)"
  command -v xkbevd >/dev/null || skip "xkbevd (package x11-xkb-utils) is needed to hear the beep"
  reset_state
  start_installer
  wait_page 0 "welcome"
  click_next
  wait_page 1 "location, default folder"
  check "the default folder's long path" has_ink 330 152 60 20 160
  pick_drive S
  wait_for 10 "the location page to show S:\\Tarvix\\" short_folder_shown
  screenshot "location page after picking S: (磁盘 S: 的空间不足)"
  start_bell_watch
  local n
  for n in 1 2; do
    # The watcher may report one bell more than once: each click must add to what it heard.
    BELL_BASE=$(bells)
    click_next
    wait_for 5 "the beep of refused click $n" bells_heard 1
    grab
    page_shown 1 || fail "Next left the location page on a drive short of space"
  done
  screenshot "still on the location page after two refused clicks"
  pick_drive C
  wait_for 10 "the free-space line of C:" space_line_changed
  click_next
  wait_page 2 "options, after picking C:"
  click_twips "${CLOSE_BUTTON[@]}"
  wait_program_end "$SETUP_PID" 10 "the installer after its close button"
}
short_folder_shown() { grab && page_shown 1 && is_plain 260 150 150 24 "$PAGE"; }
space_line_changed() {
  grab
  local now
  now=$(convert "$SHOT" -crop "300x20+$((WIN_X + 176))+$((WIN_Y + 240))" +repage -depth 8 txt:- | md5sum)
  [ "$now" != "$SPACE_LINE" ]
}

# Picks the root of a drive in the folder picker: the tree is focused by a click on its empty
# lower part (a click on an item could start renaming it), "My Computer" is found by typing and
# opened, and the drive chosen by its place among the drives it lists, "(C:)", "(S:)", "(Z:)".
pick_drive() {
  local letter=$1 place
  case $letter in C) place=1 ;; S) place=2 ;; *) fail "no place known for drive $letter" ;; esac
  SPACE_LINE=$(grab && convert "$SHOT" -crop "300x20+$((WIN_X + 176))+$((WIN_Y + 240))" +repage -depth 8 txt:- | md5sum)
  click_twips "${FOLDER_BUTTON[@]}"
  wait_window '^Browse for Folder$' 10
  local dialog=$WINDOW X Y WIDTH HEIGHT SCREEN
  eval "$(xdotool getwindowgeometry --shell "$dialog" | grep -v '^WINDOW=')"
  sleep 0.5
  pointer_to_screen $((X + WIDTH / 2)) $((Y + HEIGHT - 80))
  click
  xdotool key Home
  xdotool type --delay 80 'My'
  xdotool key Right
  sleep 0.3
  local i
  for ((i = 0; i < place; i++)); do xdotool key Down; done
  sleep 0.3
  screenshot "the folder picker on ($letter:)"
  xdotool key Return
  wait_for 10 "the folder picker to close" window_gone '^Browse for Folder$'
}

start_bell_watch() {
  BELLS=$E2E_WORK/$SCENARIO.bells.txt
  : >"$BELLS"
  printf 'Bell() shell "echo bell >> %s"\n' "$BELLS" >"$E2E_WORK/$SCENARIO.xkbevd.cf"
  xkbevd -cfg "$E2E_WORK/$SCENARIO.xkbevd.cf" >"$E2E_WORK/$SCENARIO.xkbevd.log" 2>&1 &
  local watcher=$!
  at_exit "kill $watcher 2>/dev/null"
  # The watcher hears a bell rung by the X tools before the installer's are counted from what it
  # has heard once no more come.
  wait_for 5 "the bell watcher to start" bell_watch_ready
  local heard=-1
  while [ "$heard" != "$(bells)" ]; do
    heard=$(bells)
    sleep 0.5
  done
  BELL_BASE=$heard
}
bell_watch_ready() {
  xkbbell >/dev/null 2>&1 || true
  sleep 0.2
  [ -s "$BELLS" ]
}
bells() { wc -l <"$BELLS"; }
bells_heard() { [ $(($(bells) - BELL_BASE)) -ge "$1" ]; }

# 6a. A reinstall keeping the user's settings stopped by a failure (a temporary file that cannot
# be deleted: made read-only once written). The folder of the earlier installation stays, with the
# user's settings files back in place and the other temporary files gone; the file is released
# and Retry completes the installation with the user's settings carried over.
scenario_failure_retry() {
  reset_state
  write_user_settings "$DEFAULT_DIR"
  fail_installation
  [ -d "$DEFAULT_DIR" ] || fail "the recovery removed the folder of an earlier installation"
  local name
  for name in 7z.exe 7z.dll; do [ ! -e "$DEFAULT_DIR/$name" ] || fail "the recovery left the temporary $name"; done
  [ "$(ini_value "$DEFAULT_DIR/TarvixCfg.ini" Settings PswWait)" = 45 ] && [ "$(ini_value "$DEFAULT_DIR/Tarvix.xm5" Psws USB)" = 1 ] ||
    fail "the user's settings files are not back after the failure"
  [ -z "$(find "$DEFAULT_DIR" -maxdepth 1 -iname '*.bak')" ] || fail "backup files remain after the failure"
  chmod u+w "$DEFAULT_DIR/Tarvix.7z"
  keys_to "$FAILURE_BOX" Return
  screenshot "retrying (正在重试安装...)"
  wait_page 4 "finish after the retry"
  check_installed "$DEFAULT_DIR" settings-merged
  check_user_settings_kept "$DEFAULT_DIR"
  check_component_registered "$DEFAULT_DIR_WIN"
  check_three_shortcuts "$DEFAULT_DIR_WIN"
  click_twips "${CLOSE_BUTTON[@]}"
  wait_program_end "$SETUP_PID" 10 "the installer after its close button"
}

# 6b. The same failure in a first installation, then Cancel: the program ends and the folder it
# made is gone, read-only file and all.
scenario_failure_cancel() {
  reset_state
  # A log of an earlier run, to be kept as the previous one.
  mkdir -p "$TEMP_DIR"
  printf 'an earlier run\r\n' >"$SETUP_LOG"
  fail_installation
  wait_for 10 "the new folder to be removed" test ! -e "$DEFAULT_DIR"
  keys_to "$FAILURE_BOX" Escape
  wait_program_end "$SETUP_PID" 10 "the installer after Cancel"
  [ ! -e "$DEFAULT_DIR" ] || fail "the new install folder was left after Cancel"
  check_no_shortcuts
  if reg_query 'HKCR\MSWinsock.Winsock'; then fail "the component was registered by a failed installation"; fi
  # The log of the failure: the call that failed with the system's error, the step it broke, the
  # recovery, the answer and the end; the earlier run's log kept beside it.
  check_log "launch mode: wizard" "payload check: intact (" "step unpack the archive: done in " \
    "step delete the temporary files..." \
    "service call failed: RemoveFile: ${DEFAULT_DIR_WIN}Tarvix.7z (system error 5)" \
    "step delete the temporary files: FAILED after " \
    "recovery: removing $DEFAULT_DIR_WIN, which this run created" "failure message answered: Cancel" \
    "end: the installation failed; cancelled (exit code 0)"
  [ "$(cat "$SETUP_LOG.1")" = "$(printf 'an earlier run\r\n')" ] || fail "the earlier log was not kept as TarvixSetup.log.1"
}

fail_installation() {
  start_installer
  to_options_page
  # The archive is made read-only the moment the extractor's library, written last of the three,
  # is there: the archive is complete by then, and deleting it after the unpacking fails. A watcher
  # beside this driver does it, since the installer gets there a few seconds after Install, sooner
  # than a loaded machine lets the driver see the installing page.
  (
    deadline=$(($(date +%s%N) + 30000000000))
    until [ -e "$DEFAULT_DIR/7z.dll" ]; do
      [ "$(date +%s%N)" -le "$deadline" ] || exit 1
      sleep 0.02
    done
    chmod a-w "$DEFAULT_DIR/Tarvix.7z"
  ) &
  local watcher=$!
  click_next
  wait "$watcher" || fail "waited 30 s for the temporary files to be written"
  wait_window '^出错啦！$' 20
  FAILURE_BOX=$WINDOW
  screenshot "the failure message 出错啦！ with Retry and Cancel"
}

# 6c. A damaged installer: a copy with one byte of its archive's resource data flipped refuses in
# the wizard (over an installation in the default folder) and in the update mode (of one in
# C:\e2e\Tarvix\) before its first step. It says the file is damaged and must be downloaded again,
# ends with exit code 2, and leaves both installations, the user's settings and the running
# application (a copy of e2e_probe named Tarvix.exe, asleep) as they were.
scenario_damaged_installer() {
  reset_state
  local dir
  for dir in "$DEFAULT_DIR" "$SCRATCH/Tarvix"; do
    write_user_settings "$dir"
    cp "$E2E_PROBE" "$dir/Tarvix.exe"
  done
  local before damaged="$SCRATCH/download/TarvixSetup.exe" damaged_win='C:\e2e\download\TarvixSetup.exe'
  before=$(tree_state)
  make_damaged_copy "$damaged" "$damaged_win"
  start_program "${DEFAULT_DIR_WIN}Tarvix.exe" sleep 100
  local application=$STARTED_PID mode
  for mode in wizard update; do
    if [ "$mode" = wizard ]; then
      start_program "$damaged_win"
      SETUP_PID=$STARTED_PID
      wait_window "$INSTALLER_TITLE" 20 origin
      INSTALLER_WINDOW=$WINDOW
      to_options_page
      click_next
    else
      start_program "$damaged_win" 'C:\e2e\Tarvix\@@C:\e2e\Tarvix\Tarvix.exe'
      SETUP_PID=$STARTED_PID
    fi
    wait_window '^安装程序已损坏$' 20
    local box=$WINDOW
    screenshot "$mode: the message 安装程序已损坏 (the file is damaged: download it again)"
    window_gone '^Tarvix 正在运行$' || fail "$mode: the running application was asked about"
    [ "$(tree_state)" = "$before" ] || fail "$mode: the installation changed before the message was answered"
    keys_to "$box" Return
    wait_program_end "$SETUP_PID" 10 "the damaged installer ($mode)"
    [ "$EXIT_CODE" = 2 ] || fail "$mode: the damaged installer ended with $EXIT_CODE, not 2"
    [ "$(tree_state)" = "$before" ] || fail "$mode: the damaged installer changed an installation"
    process_alive "$application" || fail "$mode: the running application was stopped"
    check_no_shortcuts
    if reg_query 'HKCR\MSWinsock.Winsock'; then fail "$mode: the component was registered"; fi
    [ -f "$damaged" ] || fail "$mode: the damaged installer's file was deleted"
    check_log "launch mode: $mode" "payload check: DAMAGED (resource 102 has the SHA-256 " \
      "end: the installer file is damaged; nothing was installed (exit code 2)"
    check_log_lacks "step "
  done
}
# The files of the two installations with their digests.
tree_state() { (cd "$DRIVE_C" && find "${DEFAULT_DIR#"$DRIVE_C"/}" e2e/Tarvix -type f -exec md5sum {} + | sort); }
# A copy of the installer at `$1` (Windows path `$2`) with one byte in the middle of its archive's
# resource data (resource 102, placed by e2e_probe) inverted.
make_damaged_copy() {
  local copy=$1 copy_win=$2 out=$E2E_WORK/$SCENARIO.probe.txt offset size at byte
  mkdir -p "$(dirname "$copy")"
  cp "$E2E_SETUP" "$copy"
  run_program_to "$out" "$E2E_PROBE" resource "$copy_win" 102 || fail "resource 102 not found: $(cat "$out")"
  offset=$(sed -n 's/^offset=//p' "$out") size=$(sed -n 's/^size=//p' "$out")
  [ "$(od -An -c -j "$offset" -N2 "$copy" | tr -d ' ')" = 7z ] || fail "resource 102 does not start at $offset"
  at=$((offset + size / 2))
  byte=$(od -An -tu1 -j "$at" -N1 "$copy" | tr -d ' ')
  # shellcheck disable=SC2059
  printf "$(printf '\\%03o' $((byte ^ 0xFF)))" | dd of="$copy" bs=1 seek="$at" conv=notrunc status=none
  [ "$(cmp -l "$E2E_SETUP" "$copy" | wc -l)" = 1 ] || fail "the copy differs in more than one byte"
  say "damaged copy: byte $at (resource 102 at $offset, $size bytes) changed from $byte"
}

# 7. A second instance ends at once, silently, while the first runs on.
scenario_second_instance() {
  reset_state
  start_installer
  wait_page 0 "the first instance"
  local first=$SETUP_PID
  start_program "$E2E_SETUP"
  local second=$STARTED_PID
  wait_program_end "$second" 15 "the second instance"
  [ "$EXIT_CODE" = 0 ] || fail "the second instance ended with $EXIT_CODE"
  process_alive "$first" || fail "the first instance ended too"
  [ "$(shown_windows "$INSTALLER_TITLE" | wc -l)" = 1 ] || fail "more than one installer window"
  wait_page 0 "the first instance, alone"
  click_twips "${CLOSE_BUTTON[@]}"
  wait_program_end "$first" 10 "the first instance after its close button"
}

# 8a. The title bar: the close and minimise highlights fade in under the pointer, stay while it
# rests there (its tooltip shown by then) and fade out when it leaves; the window is dragged by
# the band and by the title, not with the right button; a click on the close button after the
# pointer has rested on it ends the program.
scenario_title_bar() {
  reset_state
  start_installer
  wait_page 0 "welcome"
  local name button box=()
  for name in close minimise; do
    # The upper left corner of the button: the highlight's, away from the glyph and the tooltip.
    if [ "$name" = close ]; then button=("${CLOSE_BUTTON[@]}") box=(458 2 12 12); else button=("${MINIMISE_BUTTON[@]}") box=(426 2 12 12); fi
    pointer_to 300 150
    grab
    local dark
    dark=$(mean_level "${box[@]}")
    pointer_to_twips "${button[@]}"
    wait_for 5 "the $name highlight to fade in" grab_brighter_than "$dark" 40 "${box[@]}"
    sleep 1.2  # past the fade (ten steps of 30 ms) and the tooltip's delay (500 ms)
    grab
    brighter_than "$dark" 40 "${box[@]}" || fail "the $name highlight faded while the pointer rested on the button"
    screenshot "the $name button highlighted under the resting pointer, with its tooltip" "$SHOT"
    pointer_to 300 150
    wait_for 5 "the $name highlight to fade out" not_brighter_than "$dark" 3 "${box[@]}"
  done
  drag_check "the title band" "${BAND_POINT[@]}" 120 60 1
  drag_check "the title label" "${TITLE_POINT[@]}" -80 -40 1
  drag_check "the title band with the right button" "${BAND_POINT[@]}" 60 30 3
  screenshot "after the drags"
  pointer_to_twips "${CLOSE_BUTTON[@]}"
  sleep 1
  click
  wait_program_end "$SETUP_PID" 10 "the installer after a click on its close button"
}
brighter_than() { [ "$(mean_level "$3" "$4" "$5" "$6")" -ge $(($1 + $2)) ]; }
grab_brighter_than() { grab && brighter_than "$@"; }
not_brighter_than() { grab && [ "$(mean_level "$3" "$4" "$5" "$6")" -le $(($1 + $2)) ]; }

# Drags from a point (twips) by dx, dy pixels with `button` held, in small moves as a hand would;
# the window follows with the left button only.
drag_check() {
  local what=$1 x=$2 y=$3 dx=$4 dy=$5 button=$6 i
  window_origin "$INSTALLER_WINDOW"
  local x0=$WIN_X y0=$WIN_Y
  pointer_to_twips "$x" "$y"
  xdotool mousedown "$button"
  for i in 1 2 3 4; do
    xdotool mousemove_relative -- $((dx / 4)) $((dy / 4))
    sleep 0.1
  done
  xdotool mouseup "$button"
  if [ "$button" = 1 ]; then
    wait_for 5 "the window dragged by $what to ($((x0 + dx)),$((y0 + dy)))" window_at $((x0 + dx)) $((y0 + dy))
    wait_for 5 "the shadow to follow the window" shadow_under_window
  else
    sleep 0.5
    window_at "$x0" "$y0" || fail "the window moved with $what"
  fi
  say "dragged by $what: ($x0,$y0) -> ($WIN_X,$WIN_Y)"
}
window_at() { window_origin "$INSTALLER_WINDOW" && [ "$WIN_X" = "$1" ] && [ "$WIN_Y" = "$2" ]; }

# 8b. During the installation the close button does nothing and the minimise button works: the
# window is minimised, the installation goes on (the files and shortcuts appear), and the
# restored window shows the finish page. Without a window
# manager the X server keeps showing a minimised window, so the state is read on the Windows side.
scenario_minimise_during_install() {
  reset_state
  start_installer
  to_options_page
  click_next
  # The installation takes a few seconds: the buttons are clicked as soon as it has made its
  # folder, before the driver could have seen the installing page on a loaded machine.
  wait_for 20 "the installation to make its folder" test -d "$DEFAULT_DIR"
  click_twips "${CLOSE_BUTTON[@]}"
  sleep 0.5
  process_alive "$SETUP_PID" || fail "the close button ended the installer during the installation"
  grab
  page_shown 3 || fail "the close button changed the installing page"
  screenshot "page 3: installing, after the close button" "$SHOT"
  click_twips "${MINIMISE_BUTTON[@]}"
  wait_for 5 "the window to be minimised" window_iconic 1
  screenshot "minimised during the installation (no window manager hides it)"
  wait_for 30 "the installation to go on while minimised" test -e "$START_MENU/Brenmoor Tarvix/卸载 Tarvix.lnk"
  check_installed "$DEFAULT_DIR"
  window_iconic 1 || fail "the window was restored before it was asked to be"
  run_program_to "$E2E_WORK/$SCENARIO.probe.txt" "$E2E_PROBE" restore '安装 Tarvix' || fail "the window cannot be restored"
  wait_for 5 "the window to be restored" window_iconic 0
  wait_window "$INSTALLER_TITLE" 10 origin
  INSTALLER_WINDOW=$WINDOW
  wait_page 4 "finish, after restoring"
  click_twips "${CLOSE_BUTTON[@]}"
  wait_program_end "$SETUP_PID" 10 "the installer after its close button"
}
window_iconic() {
  run_program_to "$E2E_WORK/$SCENARIO.probe.txt" "$E2E_PROBE" window '安装 Tarvix' &&
    grep -qx "iconic=$1" "$E2E_WORK/$SCENARIO.probe.txt"
}

# ---- The prefix of a lane (tests/e2e/CMakeLists.txt): E2E_SCENARIOS names its scenarios.

e2e_up() {
  mkdir -p "$E2E_WORK" "$E2E_ARTIFACTS"
  # The screenshots of this lane's scenarios only: the other lanes keep theirs in the same folder.
  local scenario
  for scenario in ${E2E_SCENARIOS:-}; do
    rm -f "$E2E_ARTIFACTS/e2e-$scenario-"*.png "$E2E_ARTIFACTS/e2e-$scenario.txt"
  done
  # The prefix is made on first use (about 7 s and 700 MB) and kept for later runs.
  if [ ! -f "$PREFIX/.ready" ]; then "$E2E_WINE_RUN" --up; fi
  # The small drive: Wine lists a drive letter in its folder picker only when the letter was
  # there when its wineserver started, so it is mapped before the server is (re)started below.
  mkdir -p "$SMALL_DRIVE"
  if ! mountpoint -q "$SMALL_DRIVE"; then
    mount -t tmpfs -o size=8m tmpfs "$SMALL_DRIVE" 2>/dev/null ||
      say "no small drive (mounting a tmpfs needs root): the low-space scenarios will be skipped"
  fi
  if mountpoint -q "$SMALL_DRIVE"; then ln -sfn "$SMALL_DRIVE" "$PREFIX/dosdevices/$SMALL_LETTER"; fi
  "$E2E_WINE_RUN" --up
  # Message boxes and dialogs show Chinese in a CJK face (their default face has no CJK glyphs).
  run_program_to "$E2E_WORK/fonts.txt" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
    /v 'MS Shell Dlg' /d 'WenQuanYi Micro Hei' /f || true
}

e2e_down() {
  "$E2E_WINE_RUN" --down || true
  rm -f "$PREFIX/dosdevices/$SMALL_LETTER"
  if mountpoint -q "$SMALL_DRIVE"; then umount "$SMALL_DRIVE" || umount -l "$SMALL_DRIVE"; fi
}

case $SCENARIO in
  up) e2e_up ;;
  down) e2e_down ;;
  *)
    declare -F "scenario_$SCENARIO" >/dev/null || { echo "e2e_driver.sh: no scenario $SCENARIO" >&2; exit 2; }
    use_display
    say "start"
    "scenario_$SCENARIO"
    say "passed"
    ;;
esac
