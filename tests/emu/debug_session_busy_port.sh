#!/usr/bin/env bash
# `make debug`'s session (tools/debug-session.sh) on a port another program already listens on:
# it must stop before gdb starts (so gdb never attaches to that other program), name the port
# and say how to choose another.
# usage: debug_session_busy_port.sh TIPCTL_EMU IMAGE SCENARIO WORK
# Exits 77 (skipped) when the image has not been built, unless TIPCTL_REQUIRE_IMAGES is set.
set -u
emu=$1 image=$2 scenario=$3 work=$4
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ ! -f "$image" ]; then
  [ -n "${TIPCTL_REQUIRE_IMAGES:-}" ] && { echo "no image at $image" >&2; exit 1; }
  echo "no image at $image (make firmware)"; exit 77
fi
rm -rf "$work" && mkdir -p "$work"
# The other program on the port counts the connections it gets.
python3 -c 'import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(4); s.settimeout(60)
print(s.getsockname()[1], flush=True)
while True:
    c, _ = s.accept(); print("connection", flush=True)' >"$work/holder.txt" &
holder=$!
trap 'kill $holder 2>/dev/null' EXIT
for _ in $(seq 50); do [ -s "$work/holder.txt" ] && break; sleep 0.1; done
port=$(head -n 1 "$work/holder.txt")
# A gdb that only notes that it was started.
printf '#!/bin/sh\ntouch "%s/gdb-started"\n' "$work" >"$work/gdb"
chmod +x "$work/gdb"

GDB="$work/gdb" timeout 60 "$root/tools/debug-session.sh" "$emu" "$image" "$port" "$scenario" \
  "$work/out" --fresh --flash "$work/page.bin" >"$work/session.log" 2>&1
status=$?
cat "$work/session.log"
failed=0
[ "$status" -ne 0 ] || { echo "FAILED: the session on a busy port ended with 0"; failed=1; }
[ -e "$work/gdb-started" ] && { echo "FAILED: gdb was started"; failed=1; }
grep -q "connection" "$work/holder.txt" && { echo "FAILED: the program on the port was connected to"; failed=1; }
grep -q "port $port is in use" "$work/session.log" || { echo "FAILED: the port is not named"; failed=1; }
grep -q "GDB_PORT=" "$work/session.log" || { echo "FAILED: no word on choosing another port"; failed=1; }
[ $failed -eq 0 ] && echo "the session stopped before gdb on the busy port $port"
exit $failed
