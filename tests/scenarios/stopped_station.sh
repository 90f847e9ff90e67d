#!/usr/bin/env bash
# A firmware that stops for good (ADC2 made to fail at start-up, --fail): a headless run reports
# each boot's stop, fails, and still writes its trace and pictures; the interactive station shows
# the stop over the last picture, power-cycles into a boot that stops again, and quits cleanly; a
# --fail that names no chip operation is refused before anything runs.
set -u
sim=$1 scenario=$2 work=$3
socket="tipctl-stop-$$" session=stop
rm -rf "$work" && mkdir -p "$work"
. "$(dirname "$0")/tmux_screen.sh"
trap 'tmux_ kill-server 2>/dev/null' EXIT
fail() { echo "FAIL: $*"; echo "--- screen:"; cat "$work/screen.txt" 2>/dev/null; exit 1; }

"$sim" --fail HAL_ADC_Start:ADC2 run "$scenario" --fresh --out "$work/run" >"$work/run.txt" 2>&1
code=$?
[ "$code" = 1 ] || fail "headless exit status $code, not 1 (a failed run)"
stops=$(grep -cE ': the station stopped: halted at main\.cpp:[0-9]+ \(seen at [0-9.]+s\)$' "$work/run.txt")
[ "$stops" = 2 ] || { cat "$work/run.txt"; fail "headless: $stops stops reported, not one a boot"; }
[ -s "$work/run/trace.csv" ] && [ -s "$work/run/stopped.png" ] || fail "headless: outputs missing"

"$sim" --fail HAL_ADC_START run "$scenario" --out "$work/bad" >"$work/bad.txt" 2>&1
code=$?
[ "$code" = 2 ] && grep -q -- "--fail" "$work/bad.txt" || fail "a bad --fail: exit status $code"

tmux_ new-session -d -s "$session" -x 180 -y 45 \
  "LANG=C.UTF-8 '$sim' --fail HAL_ADC_Start:ADC2 --fresh --flash '$work/flash.bin' --out '$work/out'; echo \$? >'$work/exit'; sleep 60"
wait_for "the station stopped: halted at main.cpp:" || fail "no stop shown"
tmux_ send-keys -t "$session" P
sleep 0.5
wait_for "the station stopped: halted at main.cpp:" || fail "the new boot's stop not shown"
tmux_ send-keys -t "$session" q
for _ in $(seq 100); do [ -e "$work/exit" ] && break; sleep 0.1; done
[ "$(cat "$work/exit" 2>/dev/null)" = 0 ] || fail "exit status $(cat "$work/exit" 2>/dev/null)"
grep -q ',power-cycle$' "$work/out/trace.csv" || fail "the trace has no power cycle"
echo "stops reported headless and on the terminal; a stopped station power-cycles"
