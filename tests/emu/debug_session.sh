#!/usr/bin/env bash
# The session of `make debug` (tools/debug-session.sh) with a gdb that leaves as soon as it has
# connected: the scenario must run on to its end and leave its trace.
# usage: debug_session.sh TIPCTL_EMU IMAGE SCENARIO OUTDIR
# Exits 77 (skipped) when the image has not been built, unless TIPCTL_REQUIRE_IMAGES is set.
set -u
emu=$1 image=$2 scenario=$3 out=$4
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ ! -f "$image" ]; then
  [ -n "${TIPCTL_REQUIRE_IMAGES:-}" ] && { echo "no image at $image" >&2; exit 1; }
  echo "no image at $image (make firmware)"; exit 77
fi
rm -rf "$out"
. "$(dirname "$0")/free_port.sh"
on_free_port "$out.log" env GDB="gdb-multiarch -batch" "$root/tools/debug-session.sh" "$emu" \
  "$image" @PORT@ "$scenario" "$out" --fresh --flash "$out/page.bin"
status=$?
cat "$out.log"
[ "$status" -eq 0 ] || { echo "FAILED: the session ended with $status" >&2; exit 1; }
grep -q "checks passed, 0 failed" "$out.log" || { echo "FAILED: no scenario summary" >&2; exit 1; }
[ "$(wc -l <"$out/trace.csv")" -gt 1 ] || { echo "FAILED: no trace in $out" >&2; exit 1; }
echo "the scenario ran to its end after gdb left"
