#!/usr/bin/env bash
# The virtual board's speed in two trees side by side: the tree of a git ref ("before") and this
# working tree ("after", built by `make bench` first).
#   tools/bench-side-by-side.sh REF [JOBS]
# The ref is checked out in a worktree of its own, build/bench-base, with its own bench build
# (build/bench-base/build/bench); both are kept and reused by the next run. The two programs run
# in turns, one situation at a time and the order swapped every round, so that load from other
# work on the machine falls on both alike. Each run prints the best of its windows; the table
# shows the best and the median of those over all rounds, and the change of the medians.
#   BENCH_ROUNDS (default 5) and BENCH_WINDOW_S (simulated seconds per window, default 60)
set -euo pipefail
ref=${1:?usage: tools/bench-side-by-side.sh REF [JOBS]}
jobs=${2:-4}
rounds=${BENCH_ROUNDS:-5}
window_s=${BENCH_WINDOW_S:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
base="$root/build/bench-base"
program=build/bench/bench/tipctl-board-bench
after="$root/$program"
before="$base/$program"

commit=$(git -C "$root" rev-parse --verify --quiet "$ref^{commit}") ||
  { echo "not a commit: $ref" >&2; exit 2; }
[ -x "$after" ] || { echo "no $program in this tree (make bench builds it)" >&2; exit 1; }

# A worktree of the ref under build/: reused when it is one, made anew otherwise.
if [ "$(git -C "$base" rev-parse --show-toplevel 2>/dev/null)" = "$base" ]; then
  git -C "$base" checkout --quiet --force --detach "$commit"
else
  # --force: the path may still be registered from a build folder removed since (make clean).
  rm -rf "$base"
  git -C "$root" worktree add --quiet --force --detach "$base" "$commit"
fi
echo "Building $program of $ref ($(git -C "$base" log -1 --format='%h %s' | cut -c1-60)) in $base ..."
log="$root/build/bench-base.log"
if ! (cd "$base" && cmake --preset bench && cmake --build --preset bench -j "$jobs" \
  --target tipctl-board-bench) >"$log" 2>&1; then
  tail -30 "$log" >&2
  echo "building the benchmark of $ref failed (whole log: $log)" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# run TREE SITUATION: one run of a tree's board benchmark; its best window is kept.
run() {
  local tree=$1 situation=$2 program=$before
  [ "$tree" = after ] && program=$after
  "$program" "$window_s" "$situation" |
    sed -n "s/^board $situation [^:]*: *\([0-9][0-9]*\) x real time best.*/\1/p" >>"$work/$tree-$situation"
}

situations="idle regulating"
for round in $(seq "$rounds"); do
  for situation in $situations; do
    if [ $((round % 2)) -eq 1 ]; then order="before after"; else order="after before"; fi
    for tree in $order; do run "$tree" "$situation"; done
  done
done

# best FILE / median FILE: over the runs' figures, one a line.
best() { sort -n "$1" | tail -1; }
median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo ""
echo "Virtual board, x real time: $rounds rounds, each run the best of its windows of ${window_s} s simulated"
printf '%-30s | %-19s | %-19s | %s\n' "" "before ($ref)" "after (this tree)" "change"
printf '%-30s | %8s %10s | %8s %10s | %s\n' "board" best median best median "of the medians"
for situation in $situations; do
  for tree in before after; do
    [ -s "$work/$tree-$situation" ] ||
      { echo "the $tree tree's benchmark printed no $situation figure" >&2; exit 1; }
  done
  case $situation in
    idle) label="idle (standby, heater off)" ;;
    regulating) label="regulating (set 300 C, load)" ;;
  esac
  b=$(median "$work/before-$situation")
  a=$(median "$work/after-$situation")
  printf '%-30s | %8s %10s | %8s %10s | %+.1f %%\n' "$label" "$(best "$work/before-$situation")" \
    "$b" "$(best "$work/after-$situation")" "$a" "$(awk -v a="$a" -v b="$b" 'BEGIN { print (a / b - 1) * 100 }')"
done
