#!/bin/sh
# The tick starting just before its 32-bit wrap: tick_wrap.scn from start ticks that put the
# wrap into the boot, the deferred save, boost, sleep, the wake and AUTO, each trace compared
# byte for byte with the run from tick 0.
#   tests/reliability/tick_wrap.sh [--quick] [BUILD_DIR] [--part I/N]   (default build/host)
# --quick: the virtual board with three start ticks; otherwise every start tick on the virtual
# board and on the emulated chip (the emulator's runs four at a time).
# --part I/N: every N-th start tick from the I-th only, run side by side with the run from tick 0
# (make test runs the parts at the same time).
quick=0
[ "$1" = "--quick" ] && { quick=1; shift; }
build=build/host
case "$1" in --part | "") ;; *) build=$1; shift ;; esac
part=1 parts=1
if [ "$1" = "--part" ]; then
  part=${2%/*} parts=${2#*/}
fi
here=$(cd "$(dirname "$0")" && pwd)
scenario=$here/tick_wrap.scn
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
wrap=4294967296
# Milliseconds from power-up to the wrap.
if [ $quick -eq 1 ]; then
  all="1000 95000 530000"
else
  all="1000 5000 8000 15000 45000 95000 300000 501000 523000 530000"
fi
offsets="" i=0
for offset in $all; do
  [ $((i % parts + 1)) -eq "$part" ] && offsets="$offsets $offset"
  i=$((i + 1))
done

status=0
check() {  # check MODEL PROGRAM PARALLEL
  model=$1 program=$2 parallel=$3
  [ -x "$program" ] || { echo "tick wrap, $model: no $program"; status=1; return; }
  # NAME START_TICK for each run, the run from tick 0 among them; a run that fails leaves NAME.failed.
  { echo "0 0"; for offset in $offsets; do echo "$offset $((wrap - offset))"; done; } |
    xargs -n 2 -P "$parallel" sh -c 'out=$2-$4
      "$1" --fresh --flash "$out.flash" --start-tick "$5" --out "$out" run "$3" >"$out.log" 2>&1 ||
        { touch "$out.failed"; echo "  the run from tick $5 failed: $(tail -1 "$out.log")"; }' \
      sh "$program" "$work/$model" "$scenario"
  [ -e "$work/$model-0.failed" ] && { echo "tick wrap, $model: the run from tick 0 failed"; status=1; return; }
  same=0 total=0
  for offset in $offsets; do
    total=$((total + 1))
    if [ ! -e "$work/$model-$offset.failed" ] &&
       cmp -s "$work/$model-0/trace.csv" "$work/$model-$offset/trace.csv"; then
      same=$((same + 1))
    else
      echo "  $model: the trace with the wrap $offset ms after power-up differs from tick 0"
    fi
  done
  verdict=met
  [ $same -eq $total ] || { verdict=MISSED; status=1; }
  echo "tick wrap, $model: $total start ticks, traces identical to the run from tick 0: $same (goal: $total) $verdict"
}

# Parts run their start ticks beside the run from tick 0; the whole check, one at a time.
board_parallel=1
[ "$parts" -gt 1 ] && board_parallel=$(($(echo $offsets | wc -w) + 1))
check "virtual board" "$build/apps/tipctl-sim/tipctl-sim" $board_parallel
if [ $quick -eq 0 ]; then
  if [ -f "$build/../firmware-p1/tipctl-p1.elf" ]; then
    check "emulated chip" "$build/apps/tipctl-emu/tipctl-emu" 4
  else
    echo "tick wrap, emulated chip: no firmware image (make firmware)"; status=1
  fi
fi
exit $status
