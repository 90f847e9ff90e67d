#!/usr/bin/env bash
# What tipctl-emu settles from a real image before it runs: without --profile the run takes the
# image's factory profile (the profile-2 image runs with profile 2's tip); an explicit --profile
# that does not match and a --gdb port in use are bad options (exit 2, nothing run, no output
# folder made).
# usage: image_refusals.sh TIPCTL_EMU IMAGE_P2 WORK
# Exits 77 (skipped) when the image has not been built, unless TIPCTL_REQUIRE_IMAGES is set.
set -u
emu=$1 image=$2 work=$3
if [ ! -f "$image" ]; then
  [ -n "${TIPCTL_REQUIRE_IMAGES:-}" ] && { echo "no image at $image" >&2; exit 1; }
  echo "no image at $image (make firmware)"; exit 77
fi
rm -rf "$work" && mkdir -p "$work"
printf 'at 200ms end\n' >"$work/short.scn"
failed=0
fail() { echo "FAILED: $*"; failed=1; }

"$emu" --elf "$image" run "$work/short.scn" --fresh --flash "$work/page.bin" --out "$work/follow" \
  </dev/null >"$work/out.txt" 2>"$work/err.txt"
status=$?
[ "$status" -eq 0 ] || { fail "the image's own profile: exit $status"; cat "$work/err.txt"; }
tips=$(tail -n +2 "$work/follow/trace.csv" 2>/dev/null | cut -d, -f12 | sort -u)
[ "$tips" = "010" ] || fail "without --profile the profile-2 image ran with tip '$tips', not 010"

# A listener on a free port stands for another debug session.
python3 -c 'import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(1)
print(s.getsockname()[1], flush=True); time.sleep(60)' >"$work/port.txt" &
holder=$!
trap 'kill $holder 2>/dev/null' EXIT
for _ in $(seq 50); do [ -s "$work/port.txt" ] && break; sleep 0.1; done
port=$(cat "$work/port.txt")

# name | text stderr must hold | arguments
cases=(
  "--profile against the image|tipctl-emu: --profile 1 does not match $image, an image of profile 2|--profile 1 --elf $image run $work/short.scn --out $work/mismatch"
  "--gdb on a port in use|tipctl-emu: --gdb $port: cannot listen on 127.0.0.1:$port: Address already in use|--gdb $port --elf $image run $work/short.scn --out $work/busy"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name text args <<<"$c"
  read -ra argv <<<"$args"
  timeout 20 "$emu" "${argv[@]}" </dev/null >"$work/out.txt" 2>"$work/err.txt"
  got=$?
  if [ "$got" -ne 2 ] || ! grep -qF "$text" "$work/err.txt"; then
    fail "$name: exit $got (expected 2), stderr:"; cat "$work/err.txt"
  fi
  folder=${argv[-1]}
  [ -e "$folder" ] && fail "$name: the refused run made $folder"
done
[ $failed -eq 0 ] && echo "the image's profile followed, mismatches and a busy port refused"
exit $failed
