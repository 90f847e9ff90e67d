#!/usr/bin/env bash
# The interactive station at the terminal sizes people have: at full size and at 80x24 the
# panel, every status line and the key hint are there, each help page fits on the screen in
# its box, and c on a terminal too small for the full panel says so instead of garbling the
# screen; at 60x20 the station says what size it needs.
set -u
sim=$1 work=$2
full_block=$(printf '\342\226\210')       # █, the full panel's cells
braille=$(printf '\342[\240-\243]')      # U+2800..U+28FF, the compact panel's cells
rm -rf "$work" && mkdir -p "$work"
socket="" session=s
. "$(dirname "$0")/tmux_screen.sh"
trap '[ -n "$socket" ] && tmux_ kill-server 2>/dev/null' EXIT
fail() { echo "FAIL: $*"; echo "--- screen:"; cat "$work/screen.txt" 2>/dev/null; exit 1; }

start() {  # start COLS ROWS: a tmux server of its own for each size
  [ -n "$socket" ] && tmux_ kill-server 2>/dev/null
  socket="tipctl-sizes-$$-$1x$2"
  rm -f "$work/exit"
  tmux_ new-session -d -s s -x "$1" -y "$2" \
    "LANG=C.UTF-8 '$sim' --fresh --out '$work/out'; echo \$? >'$work/exit'; sleep 30"
}
quit() {
  tmux_ send-keys -t s q
  for _ in $(seq 100); do [ -e "$work/exit" ] && break; sleep 0.1; done
  [ "$(cat "$work/exit" 2>/dev/null)" = 0 ] || fail "$1: exit status $(cat "$work/exit" 2>/dev/null)"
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
}
check_help() {
  tmux_ send-keys -t s '?'
  wait_for "page 1 of 2" || fail "$1: no help"
  boxed "$1" "Keys +page 1 of 2" "any key: the knob's gestures on each screen"
  tmux_ send-keys -t s x
  wait_for "page 2 of 2" || fail "$1: no second help page"
  boxed "$1" "The knob on each screen +page 2 of 2" "any key closes this help"
  tmux_ send-keys -t s x
  sleep 0.3
  tmux_ capture-pane -p -t s >"$work/screen.txt"
  grep -qF "page 2 of 2" "$work/screen.txt" && fail "$1: the help did not close"
}
complete_layout() {  # complete_layout SIZE PANEL-CHARACTER-PATTERN
  wait_for "speed        1x" || fail "$1: no status pane"
  for label in "tip (true)" "reading  " "set  " "delivered    [" "mode         standby" \
               "buzzer       quiet" "stand        in the hand" "sim tip      B" "joint  " \
               "time         00:0" "? help  q quit"; do
    grep -qF -- "$label" "$work/screen.txt" || fail "$1: no '$label'"
  done
  LC_ALL=C grep -q "$2" "$work/screen.txt" || fail "$1: no panel"
}

start 180 45
complete_layout 180x45 "$full_block"
check_help 180x45
tmux_ send-keys -t s c
sleep 0.5
tmux_ capture-pane -p -t s >"$work/screen.txt"
LC_ALL=C grep -q "$full_block" "$work/screen.txt" && fail "180x45: c did not switch to the compact panel"
quit 180x45

start 80 24
complete_layout 80x24 "$braille"
check_help 80x24
tmux_ send-keys -t s c
wait_for "the full panel does not fit this terminal" || fail "80x24: c gave no message"
complete_layout "80x24 after c" "$braille"
quit 80x24

start 60 20
wait_for "terminal too small (need 70x24)" || fail "60x20: no message"
tmux_ resize-window -t s -x 80 -y 24 2>/dev/null
complete_layout "60x20 grown to 80x24" "$braille"
quit 60x20
echo "every size shows a complete layout or what it needs"
