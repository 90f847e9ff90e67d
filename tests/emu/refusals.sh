#!/usr/bin/env bash
# What tipctl-emu refuses before it runs, and how: an image that is missing, not an ELF file, not
# for ARM or not a tipctl image is a bad option (exit 2, named, no output folder made).
# usage: refusals.sh TIPCTL_EMU FOREIGN_ELF SCENARIO WORK
set -u
emu=$1 foreign=$2 scenario=$3 work=$4
rm -rf "$work" && mkdir -p "$work"
host_program=$(command -v sh)
failed=0
# name | expected exit code | text stderr must hold | arguments
cases=(
  "missing image, scenario run|2|tipctl-emu: no firmware image at $work/none.elf|--elf $work/none.elf run $scenario --out $work/missing-run"
  "missing image, demo off a terminal|2|tipctl-emu: no firmware image at $work/none.elf|--elf $work/none.elf --out $work/missing-demo"
  "not an ELF file|2|tipctl-emu: $scenario is not an ELF file|--elf $scenario run $scenario --out $work/text"
  "an ELF file for another machine|2|tipctl-emu: $host_program is not a 32-bit little-endian ARM executable|--elf $host_program run $scenario --out $work/host"
  "a folder|2|tipctl-emu: $work is not a regular file|--elf $work run $scenario --out $work/folder"
  "not a tipctl image|2|tipctl-emu: $foreign is not a tipctl image: it has no station-export table|--elf $foreign run $scenario --out $work/foreign"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name code text args <<<"$c"
  read -ra argv <<<"$args"
  "$emu" "${argv[@]}" </dev/null >"$work/out.txt" 2>"$work/err.txt"
  got=$?
  if [ "$got" -ne "$code" ] || ! grep -qF "$text" "$work/err.txt"; then
    echo "FAILED: $name: exit $got (expected $code), stderr:"; cat "$work/err.txt"; failed=1
  fi
  folder=${argv[-1]}
  [ -e "$folder" ] && { echo "FAILED: $name: the refused run made $folder"; failed=1; }
done
[ $failed -eq 0 ] && echo "refusals as expected"
exit $failed
