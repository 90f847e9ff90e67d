#!/usr/bin/env bash
# Committed settings pages with values out of range, on the virtual board and on the emulated
# image of both profiles: the notice, the stored repair, the tip's peak against its target.
# usage: hostile_records.sh BUILD short|long   (long: two minutes of heating instead of 45 s)
build=$1 form=$2
seconds=45
[ "$form" = long ] && seconds=120
status=0
for profile in 1 2; do
  for model in board emu; do
    "$build/tests/hostile_records_p$profile" --model $model --jobs 4 --seconds $seconds
    code=$?
    [ $code -ne 0 ] && [ $code -ne 77 ] && status=1
  done
done
exit $status
