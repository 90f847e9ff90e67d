#!/usr/bin/env bash
# Runs do not change each other: with a kept interactive page whose set temperature a person
# changed, the demo and scenario runs (also with --fresh) still start from factory settings and
# leave that page as it was; an interactive session with --fresh leaves it too, and one without
# finds the person's setting again.
set -u
sim=$1 work=$2 here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work" && mkdir -p "$work/state/tipctl"
export XDG_STATE_HOME="$work/state"
kept="$work/state/tipctl/settings-p1.bin"
cd "$work"
fail() { echo "FAIL: $*"; exit 1; }

# The person's page: set temperature raised to 340 and saved (5 s after the last change).
printf 'at 2s turn +1\nat 3s turn +3\nat 4s turn +3\nat 5s expect set 340\nat 11s end\n' >raise.scn
"$sim" run raise.scn --fresh --flash "$kept" >raise.out 2>&1 || fail "could not make the page: $(cat raise.out)"
before=$(md5sum <"$kept")

printf 'at 2s turn +1\nat 2.5s expect set 320\nend\n' >factory.scn
for args in "run factory.scn" "--fresh run factory.scn"; do
  "$sim" $args >run.out 2>&1 || fail "'$args' did not start from factory settings: $(cat run.out)"
  [ "$(md5sum <"$kept")" = "$before" ] || fail "'$args' changed the kept page"
done
[ -s out/factory/settings-p1.bin ] || fail "the run's own page is not in its output folder"

"$sim" </dev/null >demo.out 2>&1 || fail "the demo failed: $(cat demo.out)"
[ "$(md5sum <"$kept")" = "$before" ] || fail "the demo changed the kept page"

socket="tipctl-separate-$$" session=s
. "$here/tmux_screen.sh"
trap 'tmux_ kill-server 2>/dev/null' EXIT
# interactive ARGS...: wakes the iron, leaves the status pane in screen.txt, quits.
interactive() {
  rm -f exit.txt
  tmux_ new-session -d -s s -x 180 -y 45 "LANG=C.UTF-8 '$sim' $*; echo \$? >exit.txt; sleep 30"
  wait_for "mode         standby" || fail "interactive $*: no status pane"
  wait_for "time         00:02" || fail "interactive $*: simulated time does not run"
  tmux_ send-keys -t s Up  # after the splash screen
  wait_for "mode         set" || fail "interactive $*: the detent did not wake the iron"
  tmux_ send-keys -t s q
  for _ in $(seq 100); do [ -e exit.txt ] && break; sleep 0.1; done
  tmux_ kill-session -t s 2>/dev/null
  [ "$(cat exit.txt 2>/dev/null)" = 0 ] || fail "interactive $*: exit $(cat exit.txt 2>/dev/null)"
}
interactive --fresh
grep -q "set           320" "$work/screen.txt" || fail "interactive --fresh did not start from factory settings"
[ "$(md5sum <"$kept")" = "$before" ] || fail "interactive --fresh changed the kept page"
interactive
grep -q "set           340" "$work/screen.txt" || fail "the interactive session lost the kept page"
echo "runs kept apart"
