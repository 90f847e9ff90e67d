#!/usr/bin/env bash
# Interactive sessions keep their outputs apart: without --out each one writes into a numbered
# folder of its own under out/interactive/ (its trace, plot and screenshots), a later session
# leaves an earlier one's files as they were, and q names the folder and what is in it; --out DIR
# writes into DIR itself.
set -u
sim=$1 work=$2 here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work" && mkdir -p "$work"
export XDG_STATE_HOME="$work/state"
cd "$work"
socket="tipctl-sessions-$$" session=s
. "$here/tmux_screen.sh"
trap 'tmux_ kill-server 2>/dev/null' EXIT
fail() { echo "FAIL: $*"; echo "--- screen:"; cat "$work/screen.txt" 2>/dev/null; exit 1; }

# session ARGS...: a detent, a screenshot, q; the pane as it ends is left in screen.txt.
session() {
  rm -f exit.txt
  tmux_ new-session -d -s s -x 80 -y 24 "LANG=C.UTF-8 '$sim' --fresh $*; echo \$? >exit.txt; sleep 30"
  wait_for "time         00:02" || fail "session $*: simulated time does not run"
  tmux_ send-keys -t s Up
  wait_for "mode         set" || fail "session $*: the detent did not wake the iron"
  tmux_ send-keys -t s p
  wait_for "saved screenshot-001.png" || fail "session $*: no screenshot message"
  tmux_ send-keys -t s q
  for _ in $(seq 100); do [ -e exit.txt ] && break; sleep 0.1; done
  tmux_ capture-pane -p -J -t s >screen.txt
  tmux_ kill-session -t s 2>/dev/null
  [ "$(cat exit.txt 2>/dev/null)" = 0 ] || fail "session $*: exit $(cat exit.txt 2>/dev/null)"
}
# said_and_kept FOLDER: q named FOLDER with the files of the session, and they are there.
said_and_kept() {
  grep -qE "^outputs in $1/: trace.csv, plot.png, screenshot-001.png(, screenshot-001-status.png)?$" \
    screen.txt || fail "q did not name $1 and its files"
  for file in trace.csv plot.png screenshot-001.png; do
    [ -s "$1/$file" ] || fail "no $1/$file"
  done
  grep -q ',turn +1$' "$1/trace.csv" || fail "$1/trace.csv has no row with the detent"
}

session
said_and_kept out/interactive/001
first=$(md5sum out/interactive/001/trace.csv out/interactive/001/plot.png)
session
said_and_kept out/interactive/002
[ "$(md5sum out/interactive/001/trace.csv out/interactive/001/plot.png)" = "$first" ] ||
  fail "the second session changed the first one's outputs"

session --out mine
said_and_kept mine
[ -e out/interactive/003 ] && fail "--out mine also made a session folder"
echo "every session keeps its outputs"
