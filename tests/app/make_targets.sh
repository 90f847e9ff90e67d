#!/usr/bin/env bash
# The Makefile's front door: `make help` lists every target of the file with what it does, in one
# style, and the stage runner of `make test` sums the stages right, shows only failing output and
# exits non-zero on a failure.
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

cat >"$work/Makefile" <<'MAKE'
ok:
	@echo "1/3 Test  #1: a ....   Passed    0.01 sec"; echo "100% tests passed, 0 tests failed out of 3"
some:
	@echo "[1/9] Building a.o"; echo "1/3 Test  #1: a ....   Passed    0.01 sec"
	@echo "2/3 Test  #2: b ....***Failed  0.01 sec"
	@echo "output of b"; echo "67% tests passed, 1 tests failed out of 3"; exit 8
skips:
	@echo "100% tests passed, 0 tests failed out of 5"; echo "	4 - c (Skipped)"; echo "	5 - d (Skipped)"
budget:
	@echo "budget check: 4 passed, 0 failed"
broken:
	@echo "error: no compiler" >&2; exit 2
MAKE
cd "$work"
MAKE="make -f $work/Makefile" "$src/tools/test-stages.sh" host=ok san=some emu=skips budget=budget \
  build=broken >out.txt 2>&1
code=$?
[ $code -ne 0 ] || fail "a failing stage did not fail the run"
expected="host: 3 passed, 0 failed
san: 2 passed, 1 failed
emu: 3 passed, 0 failed (2 skipped)
budget: 4 passed, 0 failed
build: 0 passed, 1 failed (make broken stopped with status 2 before its checks finished)
12 passed, 2 failed"
[ "$(tail -6 out.txt)" = "$expected" ] || fail "summary:"$'\n'"$(cat out.txt)"
grep -q "output of b" out.txt || fail "a failing test's output is not shown"
grep -q "error: no compiler" out.txt || fail "a failing build's output is not shown"
grep -qE "#1: a|Building a.o" out.txt && fail "passing tests' or build progress lines are shown"
MAKE="make -f $work/Makefile" "$src/tools/test-stages.sh" host=ok budget=budget >out.txt 2>&1 ||
  fail "passing stages failed the run"
[ "$(tail -1 out.txt)" = "7 passed, 0 failed" ] || fail "total: $(tail -1 out.txt)"
echo "make help and the test summary as expected"
