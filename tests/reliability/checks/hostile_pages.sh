#!/usr/bin/env bash
# Random and mutated settings pages, each booted in its own process in the sanitized build and
# driven through every screen: no sanitizer report, the heater never driven from a NaN output.
# usage: hostile_pages.sh BUILD short|long   (the pages run in BUILD's sanitized sibling)
build=$1 form=$2
here=$(cd "$(dirname "$0")/.." && pwd)
asan=$(dirname "$build")/host-asan
[ -x "$asan/tests/hostile_pages" ] || { echo "no sanitized build at $asan (cmake --preset host-asan)"; exit 1; }
[ "$form" = short ] && exec "$asan/tests/hostile_pages" --pages 14 --seconds 3 --jobs 2
exec "$here/hostile_pages.sh" "$asan"
