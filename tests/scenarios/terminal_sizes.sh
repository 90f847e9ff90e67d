#!/usr/bin/env bash
# The interactive station at the terminal sizes people have (80x24, 100x30, 130x40, 200x60): the
# panel, every status line and the key hint are there, the status pane beside the panel where it
# fits, every frame whole and none drawn over another (the help pages, a message), each help page
# in its box, messages whole in the panel's edge. At 80x24 the zoom shows each half of the PID
# editor pixel for pixel (the small font legible), and c says that the full panel does not fit;
# at 60x20 the station says what size it needs.
set -u
sim=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)
full_block=$(printf '\342\226\210')       # █, the full panel's cells
braille=$(printf '\342[\240-\243]')      # U+2800..U+28FF, the compact panel's cells
rm -rf "$work" && mkdir -p "$work"
socket="" session=s
. "$here/tmux_screen.sh"
trap '[ -n "$socket" ] && tmux_ kill-server 2>/dev/null' EXIT
fail() { echo "FAIL: $*"; echo "--- screen:"; cat "$work/screen.txt" 2>/dev/null; exit 1; }

start() {  # start COLS ROWS: a tmux server of its own for each size
  [ -n "$socket" ] && tmux_ kill-server 2>/dev/null
  socket="tipctl-sizes-$$-$1x$2"
  rm -rf "$work/exit" "$work/out"
  tmux_ new-session -d -s s -x "$1" -y "$2" \
    "LANG=C.UTF-8 '$sim' --fresh --out '$work/out'; echo \$? >'$work/exit'; sleep 30"
}
quit() {
  tmux_ send-keys -t s q
  for _ in $(seq 100); do [ -e "$work/exit" ] && break; sleep 0.1; done
  [ "$(cat "$work/exit" 2>/dev/null)" = 0 ] || fail "$1: exit status $(cat "$work/exit" 2>/dev/null)"
}
capture() { sleep 0.3; tmux_ capture-pane -p -t s >"$work/screen.txt"; }
# Every frame on the screen whole, none over another but for one wholly inside it.
whole_frames() {
  "$here/screen_check.py" frames "$work/screen.txt" >"$work/frames.txt" ||
    fail "$1: $(grep FAIL "$work/frames.txt")"
}
# Every help page whole: its first and last lines inside the box's sides, and the box's top
# and bottom edges.
boxed() {  # boxed SIZE TEXT...
  local size=$1; shift
  for text in "$@"; do
    LC_ALL=C grep -qE "│ $text +│" "$work/screen.txt" || fail "$size: '$text' not inside the help box"
  done
  LC_ALL=C grep -qE '┌(─)+┐' "$work/screen.txt" && LC_ALL=C grep -qE '└(─)+┘' "$work/screen.txt" ||
    fail "$size: the help box has no top or bottom edge"
  whole_frames "$size, help"
}
# Each page is awaited by its last line: its frame draws that last, and a busy machine can show
# the page's first lines over the last page's others.
check_help() {
  tmux_ send-keys -t s '?'
  wait_for "any key: the knob's gestures on each screen" || fail "$1: no help"
  boxed "$1" "Keys +page 1 of 3" "any key: the knob's gestures on each screen"
  tmux_ send-keys -t s x
  wait_for "any key: what the station and its pane show" || fail "$1: no second help page"
  boxed "$1" "The knob on each screen +page 2 of 3" "any key: what the station and its pane show"
  tmux_ send-keys -t s x
  wait_for "any key closes this help" || fail "$1: no third help page"
  boxed "$1" "The station and its pane +page 3 of 3" "any key closes this help"
  tmux_ send-keys -t s x
  wait_without "page 3 of 3" || fail "$1: the help did not close"
}
complete_layout() {  # complete_layout SIZE PANEL-CHARACTER-PATTERN
  wait_for "speed        1x" || fail "$1: no status pane"
  for label in "tip (true)" "reading  " "set  " "delivered    [" "mode         standby: turn wakes" \
               "buzzer       quiet" "stand        in the hand" "sim tip      B" "joint  " \
               "time         00:0" "? help  "; do
    grep -qF -- "$label" "$work/screen.txt" || fail "$1: no '$label'"
  done
  LC_ALL=C grep -q "$2" "$work/screen.txt" || fail "$1: no panel"
  whole_frames "$1"
}
beside() {  # the status pane's first line on the row of the panel's top edge
  LC_ALL=C grep -qE "^┌.*┐  tip \(true\)" "$work/screen.txt" || fail "$1: the status pane is not beside the panel"
}
# send_and_wait_for_the_panel KEY WHAT: sends KEY and waits for the panel to change.
send_and_wait_for_the_panel() {
  capture
  sed -n 2,17p "$work/screen.txt" >"$work/panel-before.txt"
  tmux_ send-keys -t s "$1"
  for _ in $(seq 100); do
    capture
    sed -n 2,17p "$work/screen.txt" | cmp -s - "$work/panel-before.txt" || { sleep 0.5; return 0; }
  done
  fail "$2 did not open"
}
# A power cycle's message whole in the panel's bottom edge.
power_cycle_message() {
  tmux_ send-keys -t s P
  wait_for "power cycled" || fail "$1: no power-cycle message"
  LC_ALL=C grep -qE "^└─ power cycled: a fresh boot over the same settings page (─)+┘" "$work/screen.txt" ||
    fail "$1: the power-cycle message is not whole in the panel's edge"
  whole_frames "$1, power cycled"
}

start 200 60
complete_layout 200x60 "$full_block"
beside 200x60
check_help 200x60
tmux_ send-keys -t s z
wait_for "the full panel shows every pixel; z zooms the compact one" || fail "200x60: z gave no message"
power_cycle_message 200x60
tmux_ send-keys -t s c
wait_without "$full_block" || fail "200x60: c did not switch to the compact panel"
quit 200x60

start 130 40
complete_layout 130x40 "$full_block"
check_help 130x40
power_cycle_message 130x40
quit 130x40

start 100 30
complete_layout 100x30 "$braille"
beside 100x30
check_help 100x30
power_cycle_message 100x30
quit 100x30

start 80 24
complete_layout 80x24 "$braille"
check_help 80x24
# The PID editor, its panel saved, then each half of it zoomed, and back to the whole panel. The
# splash (the first second) ignores the knob, and the keys above can all be over before it ends
# on a busy machine: the menu is opened once the station's clock has passed two seconds.
wait_for_match "time +(0[1-9]:|00:0[2-9]|00:[1-5][0-9])" || fail "80x24: the clock did not reach 00:02"
send_and_wait_for_the_panel K "the settings menu"
send_and_wait_for_the_panel Enter "the PID editor"
tmux_ send-keys -t s p
wait_for "saved screenshot-001.png" || fail "80x24: no screenshot of the PID editor"
for view in "top half:0" "middle half:16" "bottom half:32"; do
  tmux_ send-keys -t s z
  wait_for "zoom: ${view%:*} " || fail "80x24: no zoom to the ${view%:*}"
  capture
  whole_frames "80x24, zoom"
  "$here/screen_check.py" zoom "$work/screen.txt" "$work/out/screenshot-001.png" "${view#*:}" \
    >"$work/zoom.txt" || fail "80x24, ${view%:*}: $(cat "$work/zoom.txt")"
done
tmux_ send-keys -t s z
wait_without "zoom:" || fail "80x24: the fourth z did not end the zoom"
LC_ALL=C grep -q "$braille" "$work/screen.txt" || fail "80x24: no whole panel after the zoom"
tmux_ send-keys -t s c
wait_for "the full panel does not fit this terminal" || fail "80x24: c gave no message"
complete_layout "80x24 after c" "$braille"
power_cycle_message 80x24
quit 80x24
# What was zoomed was the PID editor (the trace names the screen of each row).
grep -q ",edit_pid," "$work/out/trace.csv" || fail "80x24: the PID editor was not open"

start 60 20
wait_for "terminal too small (need 67x24)" || fail "60x20: no message"
tmux_ resize-window -t s -x 80 -y 24 2>/dev/null
complete_layout "60x20 grown to 80x24" "$braille"
quit 60x20
echo "every size shows a complete layout or what it needs"
