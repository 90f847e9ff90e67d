#!/usr/bin/env bash
# Regenerates the README's pictures of the virtual station: the demo's plot and a panel
# screenshot (part "demo"); the interactive mode as the terminal shows it (the tmux pane,
# captured with its colours and drawn by tools/pane-png.py) and as its own p key saves it (panel
# and status, part "interactive"); an 80 x 24 terminal with the compact panel's zoom on the PID
# editor (part "small"). tools/readme-figures.sh runs every part with the README's other figures.
# Usage: apps/tipctl-sim/readme-pictures.sh [BUILD_DIR [PART...]]   (default build/host, all parts)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
sim="${1:-$root/build/host}/apps/tipctl-sim/tipctl-sim"
[ $# -gt 0 ] && shift
parts=${*:-demo interactive small}
images="$root/docs/images"
work=$(mktemp -d)
socket="tipctl-pictures-$$"
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$images"
tmux_() { tmux -u -L "$socket" "$@"; }

# start NAME COLS ROWS: tipctl-sim on a fresh page at 20x in a tmux pane of that size.
start() {
  tmux_ new-session -d -s "$1" -x "$2" -y "$3" \
    "LANG=C.UTF-8 '$sim' --fresh --speed 20 --flash '$work/$1.bin' --out '$work/$1'; touch '$work/$1.quit'"
  sleep 2
}
# quit NAME: q, then wait for its trace and plot to be written.
quit() {
  tmux_ send-keys -t "$1" q
  for _ in $(seq 100); do [ -e "$work/$1.quit" ] && break; sleep 0.1; done
}

demo() {
  "$sim" run "$root/apps/tipctl-sim/demo.scn" --fresh --flash "$work/demo.bin" --out "$work/demo"
  cp "$work/demo/plot.png" "$images/demo-plot.png"
  cp "$work/demo/at-320.png" "$images/panel-320.png"
}

# Wake the iron, let it heat at 20x, capture the pane and take a screenshot once it holds 320 C.
# The pane is a little larger than the full panel with the status beside it needs.
interactive() {
  local cols=170 rows=36
  start live "$cols" "$rows"
  tmux_ send-keys -t live Up
  for _ in $(seq 600); do
    tmux_ capture-pane -p -t live >"$work/screen.txt"
    grep -qE "reading +(319|320|321) " "$work/screen.txt" && break
    sleep 0.1
  done
  sleep 1  # twenty simulated seconds of holding
  tmux_ capture-pane -e -p -t live >"$work/pane.ansi"
  tmux_ send-keys -t live p
  for _ in $(seq 100); do [ -e "$work/live/screenshot-001-status.png" ] && break; sleep 0.1; done
  quit live
  cp "$work/live/screenshot-001-status.png" "$images/interactive.png"
  "$root/tools/pane-png.py" "$work/pane.ansi" "$images/interactive-terminal.png" --size "${cols}x$rows"
}

# The settings menu (press and turn), the PID editor (click), then z: its middle half zoomed.
small() {
  start small 80 24
  tmux_ send-keys -t small K
  sleep 0.5
  tmux_ send-keys -t small Enter
  sleep 0.5
  tmux_ send-keys -t small z z
  sleep 0.5
  tmux_ capture-pane -e -p -t small >"$work/small.ansi"
  quit small
  "$root/tools/pane-png.py" "$work/small.ansi" "$images/interactive-80x24-zoom.png" --size 80x24
}

for part in $parts; do
  case $part in
    demo | interactive | small) "$part" ;;
    *) echo "no part $part (demo, interactive, small)" >&2; exit 2 ;;
  esac
done
echo "pictures in $images"
