#!/usr/bin/env bash
# Regenerates every measured figure and picture the README and docs/bring-up.md show, from the
# programs that measure them, and writes the date and the machine beside each:
#   budget         tools/firmware-budget.py --markdown on the images of `make firmware`
#   virtual-board  tipctl-board-bench and apps/tipctl-sim/bench-runner.sh in the bench build
#   emulator       tipctl-emu-figures in the host build
#   cpu-cost       tipctl-cpu-cost-calibration-p1/-p2: the virtual board's cost table fitted to
#                  the emulated images
#   differential   the whole-image tests' Differential case: the same scenario on both models
#   pictures       apps/tipctl-sim/readme-pictures.sh and, from the web build in headless
#                  Chromium, tests/web/page_picture.mjs (docs/images/)
#   bring-up       tipctl-emu-bringup of both images (docs/bring-up.md)
# A block lies between the lines "<!-- figures: NAME -->" and "<!-- /figures -->"; everything
# between them is replaced.
# usage: tools/readme-figures.sh [JOBS]   (builds what it needs)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${1:-4}
cd "$root"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

make --no-print-directory firmware JOBS="$jobs" >/dev/null
cmake --preset host >/dev/null
cmake --build --preset host -j "$jobs" --target tipctl-sim tipctl-emu-figures tipctl-emu-bringup \
  tipctl-cpu-cost-calibration-p1 tipctl-cpu-cost-calibration-p2 emu_image_p1_test emu_image_p2_test \
  >/dev/null
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$jobs" --target bench/all apps/all >/dev/null
cmake --preset web >/dev/null
cmake --build --preset web -j "$jobs" >/dev/null
(cd tests/web && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error >/dev/null)

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
stamp() {  # stamp COMMAND: the line under a block
  echo ""
  echo "Measured $(date -u '+%Y-%m-%d %H:%M') UTC on $(hostname) ($cpu, $(nproc) cores, other work" \
       "possibly running) by \`$1\`, written by \`tools/readme-figures.sh\`."
}

{
  echo "| image | flash | static RAM | heap room |"
  echo "|---|---|---|---|"
  tools/firmware-budget.py --markdown build/firmware-p1/tipctl-p1.elf build/firmware-p2/tipctl-p2.elf
  stamp "tools/firmware-budget.py --markdown IMAGES"
} >"$work/budget"

{
  echo "| where | figure | value |"
  echo "|---|---|---|"
  build/bench/bench/tipctl-board-bench | sed -n \
    -e 's/^board idle (standby, heater off): *\([0-9]*\) x real time best.*/| virtual board | booted firmware idling (standby, heater off) | \1 x real time |/p' \
    -e 's/^board regulating (set 300 C, load): *\([0-9]*\) x real time best.*/| virtual board | regulating at 300 C under a thermal load | \1 x real time |/p'
  apps/tipctl-sim/bench-runner.sh build/bench | sed -n \
    's/^runner speed (demo scenario, headless, best of 3): \([0-9]*\)x real time.*/| `tipctl-sim run` | demo scenario, best of 3 | \1 x real time |/p'
  stamp "build/bench/bench/tipctl-board-bench; apps/tipctl-sim/bench-runner.sh build/bench"
} >"$work/virtual-board"

{
  build/host/apps/tipctl-emu/tipctl-emu-figures --seconds 30 | grep '^|'  # its own table header too
  stamp "build/host/apps/tipctl-emu/tipctl-emu-figures --seconds 30"
} >"$work/emulator"

{
  calibration=build/host/apps/cpu_cost_calibration/tipctl-cpu-cost-calibration
  "$calibration-p1" >"$work/p1-fit"
  "$calibration-p2" >"$work/p2-fit"
  grep '^|' "$work/p1-fit"
  echo ""
  sed -n 's/^check, /- profile 1, /p' "$work/p1-fit"
  sed -n 's/^check, /- profile 2, /p' "$work/p2-fit"
  stamp "$calibration-p1; $calibration-p2"
} >"$work/cpu-cost"

{
  echo "| profile, window | measurement branch | cold-junction reads in it |"
  echo "|---|---|---|"
  cat "$work/p1-fit" "$work/p2-fit" | sed -n -E \
    's/^profile ([12]), ([^:]*): measurement branch ([0-9]+) cycles with ([0-9.]+) cold-junction reads.*/| \1, \2 | \3 cycles | \4 |/p'
  stamp "$calibration-p1; $calibration-p2"
} >"$work/branch-cost"

{
  for p in 1 2; do
    build/host/tests/emu/emu_image_p${p}_test --gtest_filter='Differential.*' | sed -n \
      -e "s/^profile \([12]\)$/Profile \1:\n/p" -e '/^|/p'
    echo ""
  done
  stamp "build/host/tests/emu/emu_image_pN_test --gtest_filter='Differential.*'"
} >"$work/differential"

apps/tipctl-sim/readme-pictures.sh build/host >/dev/null
node tests/web/page_picture.mjs build/web/web-dist docs/images/web-page.png >/dev/null
{
  echo "The pictures: \`docs/images/interactive-terminal.png\`, \`docs/images/interactive.png\`,"
  echo "\`docs/images/interactive-80x24-zoom.png\`, \`docs/images/demo-plot.png\`,"
  echo "\`docs/images/panel-320.png\`, \`docs/images/web-page.png\`."
  stamp "apps/tipctl-sim/readme-pictures.sh build/host; node tests/web/page_picture.mjs build/web/web-dist docs/images/web-page.png"
} >"$work/pictures"

{
  for p in 1 2; do
    build/host/apps/tipctl-emu/tipctl-emu-bringup --profile "$p"
    echo ""
  done
  stamp "build/host/apps/tipctl-emu/tipctl-emu-bringup --profile N" | tail -n +2
} >"$work/bring-up"

python3 - "$work" <<'PY'
import pathlib, re, sys
work = pathlib.Path(sys.argv[1])
blocks = {
    "README.md": ("budget", "virtual-board", "cpu-cost", "differential", "emulator", "pictures"),
    "docs/bring-up.md": ("bring-up",),
    "docs/control_core.md": ("branch-cost",),
}
for name, names in blocks.items():
    document = pathlib.Path(name)
    text = document.read_text()
    for block in names:
        body = (work / block).read_text().rstrip("\n")
        pattern = re.compile(r"(<!-- figures: %s -->\n).*?(<!-- /figures -->)" % re.escape(block), re.S)
        text, count = pattern.subn(lambda m: m.group(1) + body + "\n" + m.group(2), text)
        if count != 1:
            sys.exit(f"{name}: no block '{block}' (or more than one)")
    document.write_text(text)
PY
echo "the figures of README.md, docs/bring-up.md, docs/control_core.md and docs/images/ regenerated"
