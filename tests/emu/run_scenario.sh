#!/usr/bin/env bash
# Runs a scenario through tipctl-emu and checks that it passed and wrote its outputs.
# usage: run_scenario.sh TIPCTL_EMU IMAGE SCENARIO PROFILE OUTDIR [OUTPUT...]
# OUTPUTs: the files the run must write (default: those of boot_and_heat.scn).
# Exits 77 (skipped) when the image has not been built, unless TIPCTL_REQUIRE_IMAGES is set.
set -euo pipefail
emu=$1 image=$2 scenario=$3 profile=$4 out=$5
shift 5
outputs=("$@")
[ ${#outputs[@]} -gt 0 ] || outputs=(trace.csv splash.png standby.png heating.png)
if [ ! -f "$image" ]; then
  [ -n "${TIPCTL_REQUIRE_IMAGES:-}" ] && { echo "no image at $image" >&2; exit 1; }
  echo "no image at $image (make firmware)"; exit 77
fi
rm -rf "$out"
"$emu" run "$scenario" --profile "$profile" --fresh --flash "$out.flash" --out "$out"
for f in "${outputs[@]}"; do
  [ -s "$out/$f" ] || { echo "missing output $out/$f" >&2; exit 1; }
done
