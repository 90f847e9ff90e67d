#!/usr/bin/env bash
# Power cuts at every instant of a settings save, inside erases and programs too, on both chip
# models: each boot finds the old or the new record, never a mixed one, never the defaults.
# usage: cut_sweep.sh BUILD short|long
build=$1 form=$2
here=$(cd "$(dirname "$0")/.." && pwd)
if [ "$form" = short ]; then
  "$build/tests/cut_sweep_board" --inside 2 --seed 1 --seed 2 && exec "$build/tests/cut_sweep_emu" --cuts 2 --starts 1
fi
exec "$here/cut_sweep.sh" "$build"
