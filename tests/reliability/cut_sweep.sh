#!/bin/sh
# Long form of the cut sweep: every instant of a save on the virtual board (32 inside each
# operation), and a spread of 40 cuts for each starting state on the emulated chip of each
# profile.
# The seed draws the bits a cut inside an erase or a program leaves. The board's sweep runs
# under three seeds and compares the later ones with the first: most cuts inside an operation
# leave other pages, yet a boot takes the same record, since a half-changed half-word fails the
# page's CRC or its mark; only a cut inside the last program of a page can go either way, where
# the bits drawn may happen to complete that half-word. Both profiles' images share the store
# and are cut at the same spread of instants, so their counts agree; a difference is a finding.
#   tests/reliability/cut_sweep.sh [BUILD_DIR]   (default build/host)
build=${1:-build/host}
status=0
"$build/tests/cut_sweep_board" --inside 32 --seed 1 --seed 2 --seed 3 || status=1
for profile in 1 2; do
  "$build/tests/cut_sweep_emu" --profile "$profile" --cuts 40 --jobs 4 || status=1
done
exit $status
