#!/usr/bin/env bash
# Speed of the headless runner: the demo scenario on the virtual station, best of three runs,
# as simulated seconds per wall-clock second (target: at least 1000x).
# Usage: apps/tipctl-sim/bench-runner.sh BUILD_DIR
set -euo pipefail
build=${1:?build folder, e.g. build/bench}
here=$(cd "$(dirname "$0")" && pwd)
sim="$build/apps/tipctl-sim/tipctl-sim"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

best=0
for run in 1 2 3; do
  line=$("$sim" run "$here/demo.scn" --fresh --flash "$work/flash.bin" --out "$work/out" | head -1)
  speed=$(sed -n 's/.*(\([0-9]*\)x real time).*/\1/p' <<<"$line")
  echo "  run $run: ${line#*; }"
  [ "${speed:-0}" -gt "$best" ] && best=$speed
done
echo "runner speed (demo scenario, headless, best of 3): ${best}x real time (target 1000x)"
