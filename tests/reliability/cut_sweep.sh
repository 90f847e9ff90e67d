#!/bin/sh
# Long form of the cut sweep: every instant of a save on the virtual board (32 inside each
# operation, two seeds), and a spread of 40 cuts for each starting state on the emulated chip.
#   tests/reliability/cut_sweep.sh [BUILD_DIR]   (default build/host)
build=${1:-build/host}
status=0
for seed in 1 2; do
  "$build/tests/cut_sweep_board" --inside 32 --seed "$seed" || status=1
done
for profile in 1 2; do
  "$build/tests/cut_sweep_emu" --profile "$profile" --cuts 40 --jobs 4 || status=1
done
exit $status
