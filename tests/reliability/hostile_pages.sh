#!/bin/sh
# Long form of the hostile settings pages: 2000 pages, 4 simulated seconds each, four processes
# at a time, in the sanitized build (address, undefined behaviour, float-to-integer overflow).
#   tests/reliability/hostile_pages.sh [BUILD_DIR]   (default build/host-asan)
build=${1:-build/host-asan}
exec "$build/tests/hostile_pages" --pages 2000 --seconds 4 --jobs 4 --seed 7
