#!/usr/bin/env bash
# Every sensor fault trips the heater guard before the tip reaches 450 C; normal use never does.
# usage: sensor_faults.sh BUILD short|long
build=$1 form=$2
args=()
[ "$form" = short ] && args=(--short)
exec "$build/tests/reliability/reliability_sensor_faults" "${args[@]}"
