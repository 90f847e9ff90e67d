#!/usr/bin/env bash
# Measures the bring-up figures of both images on the emulated chip and writes them into
# docs/bring-up.md between its markers. Needs the images and the host build:
#   make firmware && cmake --preset host && cmake --build --preset host --target tipctl-emu-bringup
set -euo pipefail
cd "$(dirname "$0")/.."
tool=build/host/apps/tipctl-emu/tipctl-emu-bringup
doc=docs/bring-up.md
begin='<!-- bring-up figures: tools/bring-up-figures.sh -->'
end='<!-- end of bring-up figures -->'
figures=$(mktemp)
trap 'rm -f "$figures"' EXIT
for p in 1 2; do
  "$tool" --profile "$p" >>"$figures"
  echo >>"$figures"
done
awk -v begin="$begin" -v end="$end" -v figures="$figures" '
  $0 == begin { print; while ((getline line < figures) > 0) print line; skip = 1; next }
  $0 == end { skip = 0 }
  !skip { print }
' "$doc" >"$doc.new"
mv "$doc.new" "$doc"
