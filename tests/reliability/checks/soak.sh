#!/usr/bin/env bash
# Random use: no halt, no stuck state, no heap request after start-up, the tip below 450 C, no
# drive with the tip out; 24 simulated hours in the long form.
# usage: soak.sh BUILD short|long
build=$1 form=$2
length=(--hours 24)
[ "$form" = short ] && length=(--minutes 30)
exec "$build/tests/reliability/reliability_soak" "${length[@]}" --seed 1
