#!/usr/bin/env bash
# Every sensor fault, struck in every start state, latches the heater off with the alarm and the
# notice before the true tip passes its goal, and normal use never trips: on the virtual board,
# both profiles.
# usage: sensor_faults.sh BUILD short|long [--part I/N]
#   --part I/N: every N-th case from the I-th (make test runs the parts side by side)
build=$1 form=$2
args=(--jobs "${RELIABILITY_JOBS:-6}")
[ "$form" = short ] && args=(--short --jobs 2)
[ "${3:-}" = --part ] && args+=(--part "$4")
status=0
for profile in 1 2; do
  "$build/tests/reliability/reliability_sensor_faults_p$profile" "${args[@]}" || status=1
done
exit $status
