#!/usr/bin/env bash
# A settings page that cannot be saved is an output failure: exit status 3 with a message, after
# the run itself went through.
set -u
sim=$1 scenario=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
fail() { echo "FAIL: $*"; exit 1; }
# No one, root included, can make a file in /proc.
"$sim" run "$scenario" --fresh --flash /proc/tipctl-unsaveable.bin --out "$work/out" \
  >"$work/stdout" 2>"$work/stderr"
code=$?
[ $code -eq 3 ] || fail "exit status $code, not 3: $(cat "$work/stderr")"
grep -q "could not save its settings page" "$work/stderr" ||
  fail "no word of the lost page: $(cat "$work/stderr")"
grep -q "checks passed, 0 failed" "$work/stdout" || fail "the run did not go through"
echo "unsaveable page reported"
