#!/usr/bin/env bash
# The sensor-fault sweep on the emulated chip running the real images, both profiles: the same
# steps as on the virtual board (fewer start states in the long form; every one with --full).
# usage: sensor_faults_emu.sh BUILD short|long       (77: no images, make firmware)
build=$1 form=$2
args=(--jobs "${RELIABILITY_JOBS:-6}")
[ "$form" = short ] && args=(--short)
status=0
for profile in 1 2; do
  "$build/tests/reliability/reliability_sensor_faults_emu" --profile "$profile" "${args[@]}"
  code=$?
  [ $code -eq 77 ] && exit 77
  [ $code -ne 0 ] && status=1
done
exit $status
