#!/usr/bin/env bash
# Runs every benchmark program of a build tree and prints its figures.
#   tools/run-benchmarks.sh [build-dir]   (default build/bench)
set -euo pipefail
build="${1:-build/bench}"
found=0
for program in "$build"/bench/*bench*; do
  [ -f "$program" ] && [ -x "$program" ] || continue
  found=1
  echo "== $(basename "$program")"
  "$program"
done
if [ "$found" -eq 0 ]; then
  echo "no benchmark programs under $build/bench (build the bench preset first)" >&2
  exit 1
fi
"$(dirname "$0")/../apps/tipctl-sim/bench-runner.sh" "$build"
