#!/usr/bin/env bash
# A bad scenario, a missing file and a bad option are refused with exit code 2 and a message
# naming file and line, before anything runs: no output folder, no settings page.
set -u
sim=$1 bad=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
fail() { echo "FAIL: $*"; exit 1; }

expect_refusal() {  # expect_refusal NAME EXPECTED-LINES... -- ARGS...
  local name=$1; shift
  local expected=()
  while [ "$1" != "--" ]; do expected+=("$1"); shift; done
  shift
  "$sim" "$@" --flash "$work/flash.bin" --out "$work/out" >"$work/$name.out" 2>"$work/$name.err"
  local code=$?
  [ $code -eq 2 ] || fail "$name: exit code $code, not 2"$'\n'"$(cat "$work/$name.err")"
  for line in "${expected[@]}"; do
    grep -qF -- "$line" "$work/$name.err" || fail "$name: no '$line' in:"$'\n'"$(cat "$work/$name.err")"
  done
}

expect_refusal bad \
  "$bad:3: unknown action 'wiggle'" \
  "$bad:4: negative time '-3s'" \
  "$bad:5: unknown mode 'hot'" \
  "$bad:6: screenshot name must be a relative .png path inside the output folder" \
  "$bad: scenario rejected; nothing was run" \
  -- run "$bad"
[ "$(grep -c "^$bad:[0-9]*:" "$work/bad.err")" -eq 4 ] || fail "bad: not exactly four errors"

expect_refusal missing "$work/none.scn: cannot read: No such file or directory" -- run "$work/none.scn"

# A file that never ends is read no further than a scenario may be long.
expect_refusal endless "/dev/zero: longer than 1048576 bytes, more than a scenario may hold" -- run /dev/zero
printf 'at 1s tip select NOSUCH\n' >"$work/tip.scn"
expect_refusal tip "$work/tip.scn:1: unknown tip 'NOSUCH' (known: " -- run "$work/tip.scn"

expect_refusal option "--profile" -- --profile 3 run "$bad"
expect_refusal speed "--speed" -- --speed fast run "$bad"
# Out of range or empty values are refused, never taken as a default, a limit or a wrapped value.
for value in 1e-300 0.0009 2e6 0 -1 nan inf ''; do
  expect_refusal "speed[$value]" "--speed: must be a number from 0.001 to 1000000 or 'max', got '$value'" \
    -- --speed "$value" run "$bad"
done
for value in -1 18446744073709551616 '' 1.5 +3 0x10 ' 7'; do
  expect_refusal "seed[$value]" "--seed: must be a whole number from 0 to 18446744073709551615, got '$value'" \
    -- --seed "$value" run "$bad"
done

"$sim" --flash "$work/no/such/folder/flash.bin" run "$bad" >/dev/null 2>"$work/flash.err"
[ $? -eq 2 ] && grep -qF "no folder $work/no/such/folder" "$work/flash.err" || fail "a flash file in a missing folder was taken"
printf 'short' >"$work/short.bin"
"$sim" --flash "$work/short.bin" run "$bad" >/dev/null 2>"$work/flash.err"
[ $? -eq 2 ] && grep -qF "not a 1 or 2 KiB settings page image" "$work/flash.err" || fail "a short flash file was taken"

[ ! -e "$work/out" ] || fail "an output folder was made"
[ ! -e "$work/flash.bin" ] || fail "a settings page was written"
echo "all refusals as expected"
