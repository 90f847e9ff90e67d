#!/usr/bin/env bash
# Random use of the virtual station, both profiles: no halt, no stall, no heap request after
# start-up, the heater guard never trips, the tip stays below 450 C, no drive with the tip out;
# 24 simulated hours in the long form, 30 minutes in the short one.
# usage: soak.sh BUILD short|long [--part I/N]
#   --part I/N: the short form's I-th of N shares, 30/N minutes of the I-th seed (make test runs
#   the shares side by side).
build=$1 form=$2
length=(--hours 24) seed=1
if [ "$form" = short ]; then
  part=1 parts=1
  [ "${3:-}" = --part ] && { part=${4%/*} parts=${4#*/}; }
  length=(--minutes $((30 / parts))) seed=$part
fi
status=0
"$build/tests/reliability/reliability_soak" "${length[@]}" --seed "$seed" || status=1
"$build/tests/reliability/reliability_soak_p2" "${length[@]}" --seed "$seed" || status=1
exit $status
