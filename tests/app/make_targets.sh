#!/usr/bin/env bash
# The Makefile's front door: `make help` lists every target of the file with what it does, in one
# style, and the stage runner of `make test` sums the stages right, shows only failing output and
# exits non-zero on a failure, runs light checks beside the CTest runs and splits a shared run.
# usage: make_targets.sh SOURCE_DIR WORK
set -u
src=$1 work=$2
rm -rf "$work" && mkdir -p "$work"
fail() { echo "FAIL: $*"; exit 1; }

help=$(make -s -C "$src" --no-print-directory help) || fail "make help failed"
for target in $(grep -oE '^[a-z][a-z0-9-]*:([^=]|$)' "$src/Makefile" | cut -d: -f1); do
  line=$(grep -E "^  make $target( |$)" <<<"$help") ||
    fail "make help does not list $target:"$'\n'"$help"
  grep -qE "^  make $target +[^ ]" <<<"$line" || fail "make help lists $target without text"
done
# One style: group headings at the margin, every target's text and its continuation lines in one
# column, lower case, no full stops.
column=$(grep -m1 -E '^  make ' <<<"$help" | sed -E 's/^(  make [a-z-]+ +).*/\1/' | wc -c)
while IFS= read -r line; do
  case $line in
    "  make "*) text=${line:column-1} prefix=${line:0:column-1}
      [[ $prefix =~ ^"  make "[a-z-]+" "+$ && $text != " "* ]] ||
        fail "not in the column of the others: '$line'" ;;
    "    "*) [[ ${line:0:column-1} =~ ^" "+$ && ${line:column-1:1} != " " ]] ||
        fail "a continuation line out of the column: '$line'" ;;
    [A-Z]*) ;;
    *) fail "neither a heading nor a target: '$line'" ;;
  esac
  [[ $line == *. ]] && fail "a line ends with a full stop: '$line'"
  [[ $line =~ ^"  make "[a-z-]+" "+[A-Z] ]] && fail "a capitalised text: '$line'"
done <<<"$help"
[ "$(make -s -C "$src" --no-print-directory)" = "$help" ] || fail "plain make is not make help"

# The stage runner on a make file of its own: a build two stages need, a CTest run two stages
# share, a light check that must run beside that run, a run that stops early, a failed build.
cat >"$work/Makefile" <<'MAKE'
build-a:
	@echo "[1/9] Building a.o"
broken:
	@echo "error: no compiler" >&2; exit 2
shared-run:
	@touch heavy-running; for i in $$(seq 100); do [ -e light-ran ] && break; sleep 0.05; done
	@[ -e light-ran ] || echo "the light check did not run beside this run"
	@echo "jobs of the shared run: $(JOBS)"; echo "Test project /x"; echo "    Start 1: a"
	@echo "1/4 Test #1: a ....   Passed    0.01 sec"; echo "    Start 2: emu_b"
	@echo "2/4 Test #2: emu_b ....***Failed    0.01 sec"; echo "output of emu_b"
	@echo "3/4 Test #3: emu_c ....***Skipped   0.00 sec"
	@echo "4/4 Test #4: d  # GetParam() = 1 ....   Passed    0.01 sec"
	@echo "75% tests passed, 1 tests failed out of 4"; echo "The following tests FAILED:"
	@printf '\t  2 - emu_b (Failed)\n'; exit 8
light:
	@for i in $$(seq 100); do [ -e heavy-running ] && break; sleep 0.05; done; touch light-ran
	@echo "budget check: 4 passed, 0 failed"
stops:
	@echo "error: no linker" >&2; exit 2
after-broken:
	@echo "runs although its build failed"
ok:
	@echo "1/1 Test  #1: a ....   Passed    0.01 sec"; echo "100% tests passed, 0 tests failed out of 1"
MAKE
cd "$work"
JOBS=4 MAKE="make -f $work/Makefile" "$src/tools/test-stages.py" --queue 'shared-run stops' \
  host=shared-run@build-a emu/^emu_=shared-run@build-a budget=light@build-a stop=stops \
  lost=after-broken@broken >out.txt 2>&1
code=$?
[ $code -ne 0 ] || fail "a failing stage did not fail the run"
expected="host: 2 passed, 0 failed
emu: 0 passed, 1 failed (1 skipped) (log: build/test-logs/emu.log)
budget: 4 passed, 0 failed
stop: 0 passed, 1 failed (make stops stopped with status 2 before its checks finished) (log: build/test-logs/stop.log)
lost: 0 passed, 1 failed (make broken stopped with status 2) (log: build/test-logs/lost.log)
6 passed, 3 failed"
[ "$(tail -6 out.txt)" = "$expected" ] || fail "summary:"$'\n'"$(cat out.txt)"
[ "$(grep -cE '^[a-z]+: make .*\(log: build/test-logs/' out.txt)" = 5 ] || fail "not one line per stage as it starts"
grep -q "output of emu_b" out.txt || fail "a failing test's output is not shown"
grep -q "^---- emu failed; build/test-logs/emu.log " out.txt || fail "a failing stage's log is not named"
grep -q "error: no linker" out.txt || fail "a failing run's output is not shown"
grep -q "error: no compiler" out.txt || fail "a failing build's output is not shown"
grep -qE "#1: a|Building a.o" out.txt && fail "passing tests' or build progress lines are shown"
grep -q "runs although" build/test-logs/lost.log && fail "a check ran although its build failed"
grep -q "output of emu_b" build/test-logs/host.log && fail "the host log has the emulator's test"
grep -q "Test #1: a " build/test-logs/emu.log && fail "the emulator log has a host test"
grep -q "did not run beside" build/test-logs/host.log && fail "the light check waited for the run"
grep -q "jobs of the shared run: 4" build/test-logs/host.log ||
  fail "the run did not get all the jobs: $(grep jobs build/test-logs/host.log)"
MAKE="make -f $work/Makefile" "$src/tools/test-stages.py" host=ok budget=light >out.txt 2>&1 ||
  fail "passing stages failed the run"
[ "$(tail -1 out.txt)" = "5 passed, 0 failed" ] || fail "total: $(tail -1 out.txt)"
echo "make help and the test summary as expected"
