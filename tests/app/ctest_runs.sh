#!/usr/bin/env bash
# CTest runs in one build folder (tools/ctest-in.sh): two started together run one after the
# other, each with temporary files of its own that the other's start does not remove, and what a
# run's tests leave running does not keep the next run waiting.
# usage: ctest_runs.sh SOURCE_DIR WORK
set -u
src=$1 work=$2
rm -rf "$work" && mkdir -p "$work/build"
fail() { echo "FAIL: $*"; exit 1; }

# The folder's one test: inside the folder alone for a second, its temporary file kept, and a
# process left behind that outlives the run.
cat >"$work/probe.sh" <<'PROBE'
#!/bin/sh
mkdir "$1/inside" 2>/dev/null || { echo "another run is inside the folder"; exit 1; }
touch "$TMPDIR/mine"
sleep 1
rmdir "$1/inside"
[ -e "$TMPDIR/mine" ] || { echo "the run's temporary file was removed while it ran"; exit 1; }
sleep 4 </dev/null >/dev/null 2>&1 &
PROBE
chmod +x "$work/probe.sh"
echo "add_test(probe \"$work/probe.sh\" \"$work\")" >"$work/build/CTestTestfile.cmake"

# As the Makefile runs it: from the source folder, by a relative path.
cd "$src"
tools/ctest-in.sh "$work/build" --output-on-failure >"$work/a.log" 2>&1 & a=$!
tools/ctest-in.sh "$work/build" --output-on-failure >"$work/b.log" 2>&1 & b=$!
wait $a || fail "the first run failed:"$'\n'"$(cat "$work/a.log")"
wait $b || fail "the second run failed:"$'\n'"$(cat "$work/b.log")"
grep -hq "waiting for the CTest run already going" "$work/a.log" "$work/b.log" ||
  fail "neither run said that it waited for the other"

tools/ctest-in.sh "$work/build" >"$work/c.log" 2>&1 || fail "a third run failed"
grep -q "waiting" "$work/c.log" && fail "a process left by a test kept the next run waiting"
tools/ctest-in.sh "$work/missing" >"$work/d.log" 2>&1 && fail "a missing folder did not fail"
echo "two runs in one folder one after the other, each with its own temporary files"
