#!/usr/bin/env bash
# Random use of the virtual station, both profiles: no halt, no stall, no heap request after
# start-up, the heater guard never trips, the tip stays below 450 C, no drive with the tip out.
# usage: soak.sh BUILD short|long
build=$1 form=$2
length=(--hours 24)
[ "$form" = short ] && length=(--minutes 30)
status=0
"$build/tests/reliability/reliability_soak" "${length[@]}" --seed 1 || status=1
"$build/tests/reliability/reliability_soak_p2" "${length[@]}" --seed 1 || status=1
exit $status
