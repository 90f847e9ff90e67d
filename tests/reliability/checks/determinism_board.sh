#!/usr/bin/env bash
# Same random-use scenario and seed, same trace, on the virtual board.
# usage: determinism_board.sh BUILD short|long
build=$1 form=$2
minutes=30
[ "$form" = short ] && minutes=3
exec "$(dirname "$0")/../determinism.sh" "$build/tests/reliability/reliability_soak" \
  "$build/apps/tipctl-sim/tipctl-sim" "$minutes" "$build/tests/reliability/work/determinism-board"
