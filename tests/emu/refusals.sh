#!/usr/bin/env bash
# What tipctl-emu refuses before it runs, and how: a missing image is a bad option (exit 2, no
# output folder made, in every mode); an ELF file that is not a tipctl image is named as such.
# usage: refusals.sh TIPCTL_EMU FOREIGN_ELF SCENARIO WORK
set -u
emu=$1 foreign=$2 scenario=$3 work=$4
rm -rf "$work" && mkdir -p "$work"
failed=0
# name | expected exit code | text stderr must hold | arguments
cases=(
  "missing image, scenario run|2|tipctl-emu: no firmware image at $work/none.elf|--elf $work/none.elf run $scenario --out $work/missing-run"
  "missing image, demo off a terminal|2|tipctl-emu: no firmware image at $work/none.elf|--elf $work/none.elf --out $work/missing-demo"
  "not a tipctl image|3|$foreign is not a tipctl image: it has no station-export table|--elf $foreign run $scenario --out $work/foreign"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name code text args <<<"$c"
  read -ra argv <<<"$args"
  "$emu" "${argv[@]}" </dev/null >"$work/out.txt" 2>"$work/err.txt"
  got=$?
  if [ "$got" -ne "$code" ] || ! grep -qF "$text" "$work/err.txt"; then
    echo "FAILED: $name: exit $got (expected $code), stderr:"; cat "$work/err.txt"; failed=1
  fi
done
for folder in missing-run missing-demo; do
  [ -e "$work/$folder" ] && { echo "FAILED: a refused run made $work/$folder"; failed=1; }
done
[ $failed -eq 0 ] && echo "refusals as expected"
exit $failed
