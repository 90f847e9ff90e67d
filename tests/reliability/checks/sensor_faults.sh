#!/usr/bin/env bash
# Every sensor fault trips the heater guard before the tip reaches 450 C; normal use never does.
# usage: sensor_faults.sh BUILD short|long [--part I/N]
#   --part I/N: every N-th case from the I-th (make test runs the parts side by side)
build=$1 form=$2
args=()
[ "$form" = short ] && args=(--short)
[ "${3:-}" = --part ] && args+=(--part "$4")
exec "$build/tests/reliability/reliability_sensor_faults" "${args[@]}"
