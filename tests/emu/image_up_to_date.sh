#!/usr/bin/env bash
# Building an image that is already up to date leaves it alone: no relink, no new .bin.
# usage: image_up_to_date.sh BUILD_DIR PROFILE   (run after `make firmware` built the images)
set -u
dir=$1 image=$1/tipctl-p$2
[ -f "$image.elf" ] || { echo "no image at $image.elf (make firmware)"; exit 77; }
cmake --build "$dir" --target "tipctl-p$2.elf" >/dev/null || exit 1  # whatever was out of date
before=$(stat -c %Y.%y "$image.elf" "$image.bin")
out=$(cmake --build "$dir" --target "tipctl-p$2.elf") || exit 1
after=$(stat -c %Y.%y "$image.elf" "$image.bin")
[ "$before" = "$after" ] || { echo "a second build linked again:"; echo "$out"; exit 1; }
echo "up to date: $out"
