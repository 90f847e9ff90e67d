#!/usr/bin/env bash
# A run stopped by SIGINT, or by SIGTERM to its whole process group (the station process gets it
# too), ends with status 130, leaves no trace, waveform dump or temporary file behind (only the
# screenshots already complete) and still saves the settings page.
set -u
sim=$1 work=$2
fail() { echo "FAIL ($how): $*"; ls -la "$work/out" 2>/dev/null; exit 1; }

for how in INT TERM-to-group; do
  rm -rf "$work" && mkdir -p "$work"
  printf 'at 1s screenshot early.png\nat 1s turn +1\nat 2000s end\n' >"$work/long.scn"
  # Its own session, so that the group signal reaches only the run and its station process.
  setsid "$sim" run "$work/long.scn" --fresh --speed 20 --flash "$work/flash.bin" \
    --out "$work/out" --vcd "$work/pins.vcd" >"$work/stdout" 2>"$work/stderr" &
  pid=$!
  for _ in $(seq 100); do [ -e "$work/out/early.png" ] && break; sleep 0.1; done
  [ -e "$work/out/early.png" ] || fail "the run did not get going"
  if [ "$how" = INT ]; then kill -INT "$pid"; else kill -TERM -- "-$pid"; fi
  wait "$pid"
  code=$?
  [ $code -eq 130 ] || fail "exit status $code, not 130: $(cat "$work/stderr")"
  grep -q "interrupted" "$work/stderr" || fail "no word of the interruption: $(cat "$work/stderr")"
  [ ! -e "$work/out/trace.csv" ] || fail "a trace was left"
  [ ! -e "$work/pins.vcd" ] || fail "a waveform dump was left"
  [ -z "$(find "$work" -name '*.tmp-*')" ] || fail "temporary files were left"
  [ -s "$work/flash.bin" ] || fail "the settings page was not saved"
done
echo "interrupted cleanly"
