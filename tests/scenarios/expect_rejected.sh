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

# A file that goes on (here a pipe that ends only after 2 MB and a pause, so that a reader
# without a limit fails the test rather than the machine) is read no further than a scenario
# may be long.
mkfifo "$work/endless.scn"
{ head -c 2000000 /dev/zero; sleep 5; } >"$work/endless.scn" 2>/dev/null &
writer=$!
expect_refusal endless "$work/endless.scn: longer than 1048576 bytes, more than a scenario may hold" \
  -- run "$work/endless.scn"
kill "$writer" 2>/dev/null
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

# refused_as_given NAME EXPECTED -- ARGS...: as expect_refusal, with only the arguments given.
refused_as_given() {
  local name=$1 expected=$2; shift 3
  "$sim" "$@" >"$work/$name.out" 2>"$work/$name.err"
  local code=$?
  [ $code -eq 2 ] || fail "$name: exit code $code, not 2"$'\n'"$(cat "$work/$name.err")"
  grep -qF -- "$expected" "$work/$name.err" || fail "$name: no '$expected' in:"$'\n'"$(cat "$work/$name.err")"
}
refused_as_given flash-folder "no folder $work/no/such/folder" -- --flash "$work/no/such/folder/flash.bin" run "$bad"
printf 'short' >"$work/short.bin"
refused_as_given flash-short "not a 1 or 2 KiB settings page image" -- --flash "$work/short.bin" run "$bad"
# An empty name is refused, never taken for the default.
refused_as_given flash-empty "--flash: needs a file name, got ''" -- --flash "" --out "$work/out" run "$bad"
refused_as_given out-empty "--out: needs a folder name, got ''" -- --out "" --flash "$work/flash.bin" run "$bad"
# Words not expected are named in the order they were typed.
refused_as_given words "The following arguments were not expected: --spede 2" -- --spede 2 run "$bad"
refused_as_given word "The following argument was not expected: twice" -- run "$bad" twice
# 2 KiB that the settings store never wrote are left alone (--fresh alone writes over them).
head -c 2048 /dev/urandom >"$work/foreign.bin"
cp "$work/foreign.bin" "$work/foreign.kept"
refused_as_given flash-foreign "holds bytes that are not settings pages; the station would write its factory settings over them (--fresh to do so)" \
  -- --flash "$work/foreign.bin" --out "$work/out" run "$bad"
cmp -s "$work/foreign.bin" "$work/foreign.kept" || fail "a file that is not a settings page was changed"

# A waveform dump's pins must be known ones, and its folder must exist.
expect_refusal vcd-pins "--vcd-pins: no pin or group 'nope'" \
  -- --vcd "$work/pins.vcd" --vcd-pins heater,nope run "$bad"
expect_refusal vcd-pins-alone "--vcd-pins requires --vcd" -- --vcd-pins heater run "$bad"
expect_refusal vcd-folder "--vcd $work/no/such/folder/pins.vcd: no folder $work/no/such/folder" \
  -- --vcd "$work/no/such/folder/pins.vcd" run "$bad"
[ -z "$(find "$work" -name 'pins.vcd*')" ] || fail "a dump was written"

[ ! -e "$work/out" ] || fail "an output folder was made"
[ ! -e "$work/flash.bin" ] || fail "a settings page was written"
echo "all refusals as expected"
