#!/usr/bin/env bash
# A run stopped by SIGINT ends with status 130, leaves no trace or temporary file behind (only
# the screenshots already complete) and still saves the settings page.
set -u
sim=$1 work=$2
rm -rf "$work" && mkdir -p "$work"
fail() { echo "FAIL: $*"; ls -la "$work/out" 2>/dev/null; exit 1; }

printf 'at 1s screenshot early.png\nat 1s turn +1\nat 2000s end\n' >"$work/long.scn"
"$sim" run "$work/long.scn" --fresh --speed 20 --flash "$work/flash.bin" --out "$work/out" \
  >"$work/stdout" 2>"$work/stderr" &
pid=$!
for _ in $(seq 100); do [ -e "$work/out/early.png" ] && break; sleep 0.1; done
[ -e "$work/out/early.png" ] || fail "the run did not get going"
kill -INT $pid
wait $pid
code=$?
[ $code -eq 130 ] || fail "exit status $code, not 130"
grep -q "interrupted" "$work/stderr" || fail "no word of the interruption: $(cat "$work/stderr")"
[ ! -e "$work/out/trace.csv" ] || fail "a trace was left"
[ -z "$(find "$work" -name '*.tmp-*')" ] || fail "temporary files were left"
[ -s "$work/flash.bin" ] || fail "the settings page was not saved"
echo "interrupted cleanly"
