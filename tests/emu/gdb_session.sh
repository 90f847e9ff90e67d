#!/usr/bin/env bash
# gdb-multiarch in batch mode against tipctl-emu --gdb: flash as the image has it, breakpoint,
# variables, a step, RAM, flash and register reads and writes, a watchpoint, monitor reset, and
# a detach after which the scenario runs to its end.
# usage: gdb_session.sh TIPCTL_EMU IMAGE SCENARIO PROFILE OUTDIR GDB_SCRIPT
# Exits 77 (skipped) when the image has not been built, unless TIPCTL_REQUIRE_IMAGES is set.
set -euo pipefail
emu=$1 image=$2 scenario=$3 profile=$4 out=$5 script=$6
if [ ! -f "$image" ]; then
  [ -n "${TIPCTL_REQUIRE_IMAGES:-}" ] && { echo "no image at $image" >&2; exit 1; }
  echo "no image at $image (make firmware)"; exit 77
fi
rm -rf "$out" && mkdir -p "$out"
. "$(dirname "$0")/free_port.sh"
# gdb connects once this emulator listens (so never to another program on its port), and the
# emulator starts again on another port when its own was taken before it could bind it.
for _ in 1 2 3 4 5; do
  port=$(free_port)
  "$emu" --gdb "$port" --elf "$image" run "$scenario" --profile "$profile" --fresh \
    --flash "$out/page.bin" --out "$out/run" >"$out/emu.log" 2>&1 &
  emu_pid=$!
  until grep -q "waiting for gdb" "$out/emu.log" || ! kill -0 "$emu_pid" 2>/dev/null; do sleep 0.1; done
  grep -q "waiting for gdb" "$out/emu.log" && break
  wait "$emu_pid"
  grep -q "Address already in use" "$out/emu.log" || { cat "$out/emu.log"; exit 1; }
done
gdb-multiarch -q -batch -ex "target remote 127.0.0.1:$port" -x "$script" "$image" >"$out/gdb.log" 2>&1 || true
status=0
wait "$emu_pid" || status=$?
cat "$out/gdb.log"
fail=0
for check in "halted at reset" "stopped in handleIron" "in thread mode" "time stood still" \
             "one instruction stepped" "RAM written" "clock control read" "peripheral written" "flash written" "watchpoint in" \
             "hardware breakpoint" "reset to the vector"; do
  grep -q "^$check: 1$" "$out/gdb.log" || { echo "FAILED: $check" >&2; fail=1; }
done
grep -q "^set temperature: 320$" "$out/gdb.log" || { echo "FAILED: set temperature 320" >&2; fail=1; }
grep -q "^Section .text, range .*: matched" "$out/gdb.log" || { echo "FAILED: flash as the image has it" >&2; fail=1; }
grep -q "^Breakpoint 1, handleIron" "$out/gdb.log" || { echo "FAILED: breakpoint hit" >&2; fail=1; }
grep -q "^Hardware watchpoint 2: .*last_value" "$out/gdb.log" || { echo "FAILED: watchpoint" >&2; fail=1; }
cat "$out/emu.log"
[ "$status" -eq 0 ] || { echo "FAILED: the run after detach ended with $status" >&2; fail=1; }
grep -q "checks passed, 0 failed" "$out/emu.log" || { echo "FAILED: scenario after detach" >&2; fail=1; }
exit $fail
