#!/usr/bin/env bash
# The firmware's work points (platform/hal/work_points.h) cost the images nothing: each profile's
# .bin built from this tree is byte for byte the .bin built from a copy of it in which every
# work point call is blanked out (its line kept, so that every __LINE__ the images hold stays
# the same).
#   tools/check-work-points-image.sh [JOBS]
# Builds this tree's images (make firmware) and the copy's in a temporary folder; exits 1 if an
# image differs, 2 if the copy has no work point to blank.
set -euo pipefail
jobs=${1:-4}
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

make -C "$root" --no-print-directory firmware JOBS="$jobs" >"$work/build.log" 2>&1 ||
  { tail -30 "$work/build.log" >&2; exit 1; }

# The tree as it stands (committed or not), without build folders.
copy=$work/without
mkdir -p "$copy"
(cd "$root" && git ls-files -z --cached --others --exclude-standard) |
  (cd "$root" && xargs -0 cp --parents -t "$copy")
calls='platform_(workBegins|readsSamples)\([^;]*\);'
blanked=$(grep -rEc "$calls" "$copy/Src" "$copy/Inc" "$copy/Drivers" | awk -F: '{ n += $2 } END { print n + 0 }')
[ "$blanked" -gt 0 ] || { echo "no work point found to blank out" >&2; exit 2; }
find "$copy/Src" "$copy/Inc" "$copy/Drivers" -type f \( -name '*.cpp' -o -name '*.h' \) \
  -exec sed -E -i "s/$calls//" {} +

status=0
for profile in 1 2; do
  (cd "$copy" && cmake --preset "firmware-p$profile" >/dev/null &&
    cmake --build --preset "firmware-p$profile" -j "$jobs" >>"$work/build.log" 2>&1) ||
    { tail -30 "$work/build.log" >&2; exit 1; }
  with="$root/build/firmware-p$profile/tipctl-p$profile.bin"
  without="$copy/build/firmware-p$profile/tipctl-p$profile.bin"
  if cmp -s "$with" "$without"; then
    echo "tipctl-p$profile.bin: identical with and without the $blanked work point calls" \
      "($(stat -c %s "$with") bytes, sha256 $(sha256sum "$with" | cut -c1-16))"
  else
    echo "tipctl-p$profile.bin: differs with the work points ($(cmp "$with" "$without" | head -1))"
    status=1
  fi
done
exit $status
