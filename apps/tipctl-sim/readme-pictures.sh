#!/usr/bin/env bash
# Regenerates the README's pictures of the virtual station: the interactive mode as the terminal
# shows it (the tmux pane, captured with its colours and drawn by tools/pane-png.py) and as its
# own p key saves it (panel and status), the demo's plot and a panel screenshot.
# tools/readme-figures.sh runs it with the README's other figures.
# Usage: apps/tipctl-sim/readme-pictures.sh [BUILD_DIR]   (default build/host)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
sim="${1:-$root/build/host}/apps/tipctl-sim/tipctl-sim"
images="$root/docs/images"
work=$(mktemp -d)
socket="tipctl-pictures-$$"
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$images"

"$sim" run "$root/apps/tipctl-sim/demo.scn" --fresh --flash "$work/demo.bin" --out "$work/demo"
cp "$work/demo/plot.png" "$images/demo-plot.png"
cp "$work/demo/at-320.png" "$images/panel-320.png"

# Interactive: wake the iron, let it heat at 20x, capture the pane and take a screenshot once it
# holds 320 C. The pane is a little larger than the full panel with the status beside it needs.
cols=170 rows=36
tmux -u -L "$socket" new-session -d -s pictures -x "$cols" -y "$rows" \
  "LANG=C.UTF-8 '$sim' --fresh --speed 20 --flash '$work/live.bin' --out '$work/live'; touch '$work/quit'"
sleep 2
tmux -u -L "$socket" send-keys -t pictures Up
for _ in $(seq 600); do
  tmux -u -L "$socket" capture-pane -p -t pictures >"$work/screen.txt"
  grep -qE "reading +(319|320|321) " "$work/screen.txt" && break
  sleep 0.1
done
sleep 1  # twenty simulated seconds of holding
tmux -u -L "$socket" capture-pane -e -p -t pictures >"$work/pane.ansi"
tmux -u -L "$socket" send-keys -t pictures p
for _ in $(seq 100); do [ -e "$work/live/screenshot-001-status.png" ] && break; sleep 0.1; done
tmux -u -L "$socket" send-keys -t pictures q
for _ in $(seq 100); do [ -e "$work/quit" ] && break; sleep 0.1; done  # its trace and plot written
cp "$work/live/screenshot-001-status.png" "$images/interactive.png"
"$root/tools/pane-png.py" "$work/pane.ansi" "$images/interactive-terminal.png" --size "${cols}x$rows"
echo "pictures in $images"
