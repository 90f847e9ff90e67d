#!/usr/bin/env bash
# The interactive mode under a pseudo-terminal (tmux): the panel is drawn, a detent wakes the
# iron (the panel changes from STB to SET), p saves a screenshot, q quits with status 0 and
# leaves the session's trace, with the detent in it, its plot and the waveform dump asked for.
set -u
sim=$1 work=$2
socket="tipctl-smoke-$$" session=smoke
rm -rf "$work" && mkdir -p "$work"
. "$(dirname "$0")/tmux_screen.sh"
trap 'tmux_ kill-server 2>/dev/null' EXIT
fail() { echo "FAIL: $*"; echo "--- screen:"; cat "$work/screen.txt" 2>/dev/null; exit 1; }

panel() { sed -n '2,33p' "$work/screen.txt" | cut -c1-140; }

tmux_ new-session -d -s smoke -x 180 -y 45 \
  "LANG=C.UTF-8 '$sim' --fresh --flash '$work/flash.bin' --out '$work/out' --vcd '$work/pins.vcd' --vcd-pins knob; echo \$? >'$work/exit'; sleep 60"
wait_for "mode         standby" || fail "no status pane"
wait_for "00:02" || fail "simulated time does not run"
panel >"$work/before.txt"
grep -q "█" "$work/before.txt" || fail "no panel drawn"

tmux_ send-keys -t smoke Up
wait_for "mode         set" || fail "a detent did not wake the iron"
sleep 0.5
tmux_ capture-pane -p -t smoke >"$work/screen.txt"
panel >"$work/after.txt"
cmp -s "$work/before.txt" "$work/after.txt" && fail "the panel did not change"

tmux_ send-keys -t smoke p
wait_for "saved " || fail "no screenshot message"
[ -s "$work/out/screenshot-001.png" ] || fail "no screenshot file"

tmux_ send-keys -t smoke q
for _ in $(seq 100); do [ -e "$work/exit" ] && break; sleep 0.1; done
[ "$(cat "$work/exit" 2>/dev/null)" = 0 ] || fail "exit status $(cat "$work/exit" 2>/dev/null)"
[ -s "$work/flash.bin" ] || fail "no settings page saved"
grep -q ',turn +1$' "$work/out/trace.csv" || fail "the trace has no row with the detent"
[ -s "$work/out/plot.png" ] || fail "no plot of the session"
# knob_a, knob_b, button: the detent's first edge is B falling ("0" on identifier '"').
grep -q 'knob_b_PB0' "$work/pins.vcd" && grep -qx '0"' "$work/pins.vcd" ||
  fail "the dump does not show the detent"
echo "interactive mode drawn, driven and left cleanly"
