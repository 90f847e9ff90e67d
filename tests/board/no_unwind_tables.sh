#!/usr/bin/env bash
# Fails if an object named in the lists (one path a line) has unwind tables (.eh_frame), or if a
# list names none or an object that is not there.
#   no_unwind_tables.sh LIST...
set -euo pipefail
found=0
with=()
for list in "$@"; do
  while IFS= read -r object; do
    [ -n "$object" ] || continue
    if [ ! -f "$object" ]; then
      echo "missing: $object" >&2
      exit 1
    fi
    found=$((found + 1))
    if readelf -S --wide "$object" | grep -q '[[:space:]]\.eh_frame[[:space:]]'; then
      with+=("$object")
    fi
  done <"$list"
done
if [ "$found" -eq 0 ]; then
  echo "no firmware objects listed in $*" >&2
  exit 1
fi
if [ "${#with[@]}" -gt 0 ]; then
  printf 'unwind tables in %s\n' "${with[@]}" >&2
  exit 1
fi
echo "$found firmware objects, none with unwind tables"
