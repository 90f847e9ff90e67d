#!/usr/bin/env bash
# Runs the stages of `make test` one after another, each into build/test-logs/STAGE.log, and
# prints only what matters: a line as each stage starts, a stage's own output when it fails,
# then one summary line per stage and, as the very last line, the total "N passed, M failed".
# Exits non-zero if anything failed. A stage that fails before reporting counts (a build error)
# counts as one failure.
# usage: tools/test-stages.sh NAME=MAKE_TARGET...
set -u
logs=build/test-logs
mkdir -p "$logs"
total_passed=0 total_failed=0
summary=()

# "PASSED FAILED SKIPPED" from a stage's log: ctest's totals, or the budget check's, the web
# page test's or the format check's.
counts() {
  local log=$1 line
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1)
  if [ -n "$line" ]; then
    local failed total skipped
    failed=$(sed -E 's/.* ([0-9]+) tests? failed.*/\1/' <<<"$line")
    total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
    skipped=$(grep -cE '\((Skipped|Disabled)\)$' "$log")
    echo "$((total - failed - skipped)) $failed $skipped"
    return
  fi
  line=$(grep -E '^(budget check|web page|format check): [0-9]+ passed, [0-9]+ failed' "$log" | tail -1)
  if [ -n "$line" ]; then
    sed -E 's/^[a-z ]+: ([0-9]+) passed, ([0-9]+) failed.*/\1 \2 0/' <<<"$line"
    return
  fi
  echo "0 0 0"
}

for stage in "$@"; do
  name=${stage%%=*} target=${stage#*=}
  log=$logs/$name.log
  echo "$name: make $target (log: $log)"
  ${MAKE:-make} --no-print-directory "$target" >"$log" 2>&1
  status=$?
  read -r passed failed skipped < <(counts "$log")
  note=""
  if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then
    failed=1
    note=" (make $target stopped with status $status before its checks finished)"
  fi
  if [ "$failed" -ne 0 ]; then
    echo "---- $name failed; its log without build progress and passing tests:"
    grep -vE '^ *Start +[0-9]+:|Test +#[0-9]+: .* Passed +[0-9.]+ sec$|^\[[0-9]+/[0-9]+\] ' "$log" |
      tail -n 150
    echo "----"
  fi
  [ "$skipped" -ne 0 ] && note+=" ($skipped skipped)"
  summary+=("$name: $passed passed, $failed failed$note")
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
done

printf '%s\n' "${summary[@]}"
echo "$total_passed passed, $total_failed failed"
[ "$total_failed" -eq 0 ]
