#!/usr/bin/env bash
# Rewrites the golden pictures from what the code draws now, on purpose, then lists what
# changed and writes 4x previews so that a person can look at each one before committing.
#   tools/regenerate-goldens.sh [ctest regex, default: every test]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset host >/dev/null
cmake --build --preset host -j 4 >/dev/null
(cd build/host && TIPCTL_REGENERATE_GOLDEN=1 ctest -j 4 -R "${1:-.}" >/dev/null) || true
changed=$(git status --porcelain -- '*.png' | awk '{print $2}')
if [ -z "$changed" ]; then
  echo "no golden picture changed"
  exit 0
fi
mkdir -p build/golden-preview
for f in $changed; do
  preview="build/golden-preview/$(basename "$f")"
  if command -v convert >/dev/null; then convert "$f" -scale 400% "$preview"; else cp "$f" "$preview"; fi
  echo "changed: $f  (preview: $preview)"
done
echo "look at every preview, then commit the ones that are right (git checkout the others)"
