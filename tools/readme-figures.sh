#!/usr/bin/env bash
# Regenerates every measured figure and picture the README shows, from the programs that
# measure them, and writes the date and the machine beside each:
#   budget         tools/firmware-budget.py --markdown on the images of `make firmware`
#   virtual-board  tipctl-board-bench and apps/tipctl-sim/bench-runner.sh in the bench build
#   emulator       tipctl-emu-figures in the host build
#   pictures       apps/tipctl-sim/readme-pictures.sh (docs/images/)
# A block of README.md lies between the lines "<!-- figures: NAME -->" and "<!-- /figures -->";
# everything between them is replaced.
# usage: tools/readme-figures.sh [JOBS]   (builds what it needs)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${1:-4}
cd "$root"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

make --no-print-directory firmware JOBS="$jobs" >/dev/null
cmake --preset host >/dev/null
cmake --build --preset host -j "$jobs" --target tipctl-sim tipctl-emu-figures >/dev/null
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$jobs" --target bench/all apps/all >/dev/null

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

apps/tipctl-sim/readme-pictures.sh build/host >/dev/null
{
  echo "The pictures: \`docs/images/interactive.png\`, \`docs/images/demo-plot.png\`,"
  echo "\`docs/images/panel-320.png\`."
  stamp "apps/tipctl-sim/readme-pictures.sh build/host"
} >"$work/pictures"

python3 - "$work" <<'PY'
import pathlib, re, sys
work = pathlib.Path(sys.argv[1])
readme = pathlib.Path("README.md")
text = readme.read_text()
for block in ("budget", "virtual-board", "emulator", "pictures"):
    body = (work / block).read_text().rstrip("\n")
    pattern = re.compile(r"(<!-- figures: %s -->\n).*?(<!-- /figures -->)" % re.escape(block), re.S)
    text, count = pattern.subn(lambda m: m.group(1) + body + "\n" + m.group(2), text)
    if count != 1:
        sys.exit(f"README.md: no block '{block}' (or more than one)")
readme.write_text(text)
PY
echo "README.md figures and docs/images/ regenerated"
