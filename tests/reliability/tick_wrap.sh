#!/bin/sh
# The tick starting just before its 32-bit wrap: tick_wrap.scn from start ticks that put the
# wrap into the boot, the deferred save, boost, sleep, the wake and AUTO, each trace compared
# byte for byte with the run from tick 0.
#   tests/reliability/tick_wrap.sh [--quick] [BUILD_DIR]   (default build/host)
# --quick: the virtual board with three start ticks; otherwise every start tick on the virtual
# board and on the emulated chip (the emulator's runs four at a time).
quick=0
[ "$1" = "--quick" ] && { quick=1; shift; }
build=${1:-build/host}
here=$(cd "$(dirname "$0")" && pwd)
scenario=$here/tick_wrap.scn
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
wrap=4294967296
# Milliseconds from power-up to the wrap.
if [ $quick -eq 1 ]; then
  offsets="1000 95000 530000"
else
  offsets="1000 5000 8000 15000 45000 95000 300000 501000 523000 530000"
fi

run() {  # run PROGRAM START_TICK OUT
  "$1" --fresh --flash "$3.flash" --start-tick "$2" --out "$3" run "$scenario" >"$3.log" 2>&1
}

status=0
check() {  # check MODEL PROGRAM PARALLEL
  model=$1 program=$2 parallel=$3
  [ -x "$program" ] || { echo "tick wrap, $model: no $program"; status=1; return; }
  run "$program" 0 "$work/$model-0" || { echo "tick wrap, $model: the run from tick 0 failed"; status=1; return; }
  for offset in $offsets; do echo "$offset"; done |
    xargs -P "$parallel" -I{} sh -c '"$1" --fresh --flash "$3.flash" --start-tick $(($4 - $2)) \
      --out "$3" run "$5" >"$3.log" 2>&1' sh "$program" {} "$work/$model-{}" "$wrap" "$scenario"
  same=0 total=0
  for offset in $offsets; do
    total=$((total + 1))
    if cmp -s "$work/$model-0/trace.csv" "$work/$model-$offset/trace.csv"; then
      same=$((same + 1))
    else
      echo "  $model: the trace with the wrap $offset ms after power-up differs from tick 0"
    fi
  done
  verdict=met
  [ $same -eq $total ] || { verdict=MISSED; status=1; }
  echo "tick wrap, $model: $total start ticks, traces identical to the run from tick 0: $same (goal: $total) $verdict"
}

check "virtual board" "$build/apps/tipctl-sim/tipctl-sim" 1
if [ $quick -eq 0 ]; then
  if [ -f "$build/../firmware-p1/tipctl-p1.elf" ]; then
    check "emulated chip" "$build/apps/tipctl-emu/tipctl-emu" 4
  else
    echo "tick wrap, emulated chip: no firmware image (make firmware)"; status=1
  fi
fi
exit $status
