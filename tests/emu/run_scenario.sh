#!/usr/bin/env bash
# Runs a scenario through tipctl-emu and checks that it passed and wrote its outputs, with the
# register trace and the cycle profile.
# usage: run_scenario.sh [--scenario-only] TIPCTL_EMU IMAGE SCENARIO PROFILE OUTDIR [OUTPUT...]
# OUTPUTs: the files the scenario itself must write (default: those of boot_and_heat.scn).
# --scenario-only: without the register trace and the cycle profile, which slow the emulator down
# several times over (a scenario that checks the firmware, not the tools).
# Exits 77 (skipped) when the image has not been built, unless TIPCTL_REQUIRE_IMAGES is set.
set -euo pipefail
tools=1
[ "$1" = --scenario-only ] && { tools=0; shift; }
emu=$1 image=$2 scenario=$3 profile=$4 out=$5
shift 5
outputs=("$@")
[ ${#outputs[@]} -gt 0 ] || outputs=(trace.csv splash.png standby.png heating.png)
if [ ! -f "$image" ]; then
  [ -n "${TIPCTL_REQUIRE_IMAGES:-}" ] && { echo "no image at $image" >&2; exit 1; }
  echo "no image at $image (make firmware)"; exit 77
fi
rm -rf "$out"
if [ $tools -eq 0 ]; then
  "$emu" run "$scenario" --profile "$profile" --fresh --flash "$out.flash" --out "$out"
  for f in "${outputs[@]}"; do
    [ -s "$out/$f" ] || { echo "missing output $out/$f" >&2; exit 1; }
  done
  exit 0
fi
"$emu" run "$scenario" --profile "$profile" --fresh --flash "$out.flash" --out "$out" \
  --trace-mmio "$out/mmio.csv" --trace-only SPI1 --cycles-by-function "$out/cycles.csv"
for f in "${outputs[@]}" mmio.csv cycles.csv; do
  [ -s "$out/$f" ] || { echo "missing output $out/$f" >&2; exit 1; }
done
# The register trace keeps to its filter; the profile names the main loop's pass.
[ "$(tail -n +2 "$out/mmio.csv" | cut -d, -f3 | sort -u)" = SPI1 ] || { echo "trace not filtered to SPI1" >&2; exit 1; }
grep -q '"mainLoopPass()"' "$out/cycles.csv" || { echo "no mainLoopPass() in the cycle profile" >&2; exit 1; }
