#!/usr/bin/env bash
# Runs CTest in a build folder, one run at a time there. The runs of one folder share its
# Testing/ folder (CTest's log and the tests' timings), its test lists and the folders the tests
# write their outputs into, so a second run (make test-emu while make test runs, or
# make -j test-host test-emu) waits until the first is done. Each run's temporary files go to a
# fresh tmp/ of the folder (TMPDIR, TEST_TMPDIR): the same tests of another build or worktree, run
# at the same time, share none.
# usage: tools/ctest-in.sh BUILD_DIR [CTEST_ARG...]
set -euo pipefail
self=$(readlink -f "$0")
if [ "${1:-}" != --locked ]; then
  [ $# -ge 1 ] && [ -d "$1" ] || { echo "usage: ctest-in.sh BUILD_DIR [CTEST_ARG...]" >&2; exit 2; }
  cd "$1"
  shift
  # -o: the lock stays with flock itself, not with what the tests leave running. 75: the lock
  # is taken (CTest's own statuses are 0 and 8).
  status=0
  flock -n -E 75 -o .ctest.lock "$self" --locked "$@" || status=$?
  [ $status -eq 75 ] || exit $status
  echo "waiting for the CTest run already going in $PWD"
  exec flock -o .ctest.lock "$self" --locked "$@"
fi
shift
rm -rf tmp
mkdir tmp
export TMPDIR=$PWD/tmp TEST_TMPDIR=$PWD/tmp/
exec ctest "$@"
