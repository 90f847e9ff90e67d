#!/usr/bin/env bash
# Same random-use scenario and seed, same trace, on the emulated chip running the real image.
# usage: determinism_emu.sh BUILD short|long
build=$1 form=$2
minutes=5
[ "$form" = short ] && minutes=1
exec "$(dirname "$0")/../determinism.sh" "$build/tests/reliability/reliability_soak" \
  "$build/apps/tipctl-emu/tipctl-emu" "$minutes" "$build/tests/reliability/work/determinism-emu" \
  --profile 1
