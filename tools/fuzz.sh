#!/usr/bin/env bash
# Runs the fuzz targets of a fuzz build (preset fuzz) under libFuzzer, each for SECONDS, one
# after the other, and prints a line per target: executions, executions per second, coverage,
# new inputs, findings. What a run keeps lies outside the committed corpora, in
# build/fuzz-out/NAME/: corpus/ (the inputs it found that cover more, to start the next run
# from), finds/ (crash-*, timeout-*, leak-*, oom-*: each an input to replay with the target's
# program) and log.txt. Exits non-zero if any target found something.
# usage: tools/fuzz.sh BUILD_DIR SECONDS [NAME...]
set -u
build=$1 seconds=$2
shift 2
list=$build/fuzz-targets.txt
[ -r "$list" ] || { echo "no $list: configure the fuzz preset first" >&2; exit 2; }
out=build/fuzz-out
found=0
while read -r name program corpus; do
  [ -n "$name" ] || continue
  if [ $# -gt 0 ] && ! printf '%s\n' "$@" | grep -qx "$name"; then continue; fi
  mkdir -p "$out/$name/corpus" "$out/$name/finds"
  dict=()
  base=${corpus##*/}
  [ -r "tests/fuzz/$base.dict" ] && dict=(-dict="tests/fuzz/$base.dict")
  echo "$name: fuzzing for $seconds s (log: $out/$name/log.txt)"
  "$program" -max_total_time="$seconds" -timeout=120 -print_final_stats=1 \
    -artifact_prefix="$out/$name/finds/" "${dict[@]}" "$out/$name/corpus" "$corpus" \
    >"$out/$name/log.txt" 2>&1
  log=$out/$name/log.txt
  stat() { sed -nE "s/^stat::$1: *([0-9]+).*/\1/p" "$log" | tail -1; }
  coverage=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1)
  finds=$(find "$out/$name/finds" -type f | wc -l)
  found=$((found + finds))
  echo "$name: $(stat number_of_executed_units) executions, $(stat average_exec_per_sec)/s," \
       "${coverage:-cov: ?}, $(stat new_units_added) new inputs, $finds found" \
       "$([ "$finds" -gt 0 ] && echo "(in $out/$name/finds/)")"
done <"$list"
[ "$found" -eq 0 ]
