#!/usr/bin/env bash
# The reliability suite: runs every check of checks/ in the order listed and prints its figures
# ("figure ... goal ... PASS|FAIL"); exits 1 if any check failed.
# usage: run.sh BUILD short|long      (make reliability: build/host long)
# A check is one script, checks/NAME.sh BUILD short|long, that prints its figures and exits 0
# when every figure meets its goal (77: skipped); add it to CHECKS to run it here and register
# its short form in CMakeLists.txt.
set -u
here=$(cd "$(dirname "$0")" && pwd)
build=$1 form=${2:-long}
CHECKS=(sensor_faults sensor_faults_emu soak determinism_board determinism_emu cut_sweep hostile_pages hostile_records tick_wrap)

failed=()
for check in "${CHECKS[@]}"; do
  echo "== $check ($form)"
  start=$(date +%s)
  "$here/checks/$check.sh" "$build" "$form"
  code=$?
  took=$(($(date +%s) - start))
  case $code in
    0) echo "== $check: PASS (${took} s)" ;;
    77) echo "== $check: skipped" ;;
    *) echo "== $check: FAIL (exit $code, ${took} s)"; failed+=("$check") ;;
  esac
done
echo "reliability ($form): ${#CHECKS[@]} checks, ${#failed[@]} failed${failed:+: ${failed[*]}}"
[ ${#failed[@]} -eq 0 ]
