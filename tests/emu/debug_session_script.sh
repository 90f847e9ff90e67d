#!/usr/bin/env bash
# `make debug` with a gdb command file (tools/debug-session.sh): the file runs once gdb is
# connected, whether it comes as GDB_SCRIPT or as gdb's own -x in GDB, so that a breakpoint, a
# hardware breakpoint and a variable read work from it, and the scenario then runs on to its end.
# A GDB_SCRIPT that is not there is refused before the emulator starts.
# usage: debug_session_script.sh TIPCTL_EMU IMAGE SCENARIO WORK
# Exits 77 (skipped) when the image has not been built, unless TIPCTL_REQUIRE_IMAGES is set.
set -u
emu=$1 image=$2 scenario=$3 work=$4
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ ! -f "$image" ]; then
  [ -n "${TIPCTL_REQUIRE_IMAGES:-}" ] && { echo "no image at $image" >&2; exit 1; }
  echo "no image at $image (make firmware)"; exit 77
fi
rm -rf "$work" && mkdir -p "$work"
fail() { echo "FAILED: $*" >&2; exit 1; }
cat >"$work/session.gdb" <<'GDB'
break handleIron
continue
printf "stopped in handleIron: %d\n", $pc == (unsigned) &handleIron
printf "set temperature: %d\n", '(anonymous namespace)::currentSetTemperature'
delete
hbreak mainLoopPass
continue
printf "hardware breakpoint: %d\n", $pc == (unsigned) &mainLoopPass
delete
detach
GDB
. "$(dirname "$0")/free_port.sh"

# session NAME GDB GDB_SCRIPT: one make debug session, its output in WORK/NAME.log.
session() {
  local name=$1
  on_free_port "$work/$name.log" env GDB="$2" GDB_SCRIPT="$3" timeout 90 \
    "$root/tools/debug-session.sh" "$emu" "$image" @PORT@ "$scenario" "$work/$name" --fresh \
    --flash "$work/$name.bin" </dev/null
}
for form in "script|gdb-multiarch|$work/session.gdb" \
            "batch-x|gdb-multiarch -batch -x $work/session.gdb|"; do
  IFS='|' read -r name gdb script <<<"$form"
  session "$name" "$gdb" "$script"
  status=$?
  cat "$work/$name.log"
  [ "$status" -eq 0 ] || fail "$name: the session ended with $status"
  for check in "stopped in handleIron: 1" "set temperature: 320" "hardware breakpoint: 1"; do
    grep -qx "$check" "$work/$name.log" || fail "$name: no '$check'"
  done
  grep -q "Error in sourced command file" "$work/$name.log" && fail "$name: the file failed"
  grep -q "checks passed, 0 failed" "$work/$name.log" || fail "$name: no scenario summary"
done

session missing gdb-multiarch "$work/no-such.gdb"
status=$?
[ "$status" -eq 2 ] || fail "a missing GDB_SCRIPT: status $status"
grep -q "GDB_SCRIPT=$work/no-such.gdb: no such command file" "$work/missing.log" ||
  fail "a missing GDB_SCRIPT is not named: $(cat "$work/missing.log")"
[ -e "$work/missing" ] && fail "a missing GDB_SCRIPT started the emulator"
echo "command files run once gdb is connected"
