#!/usr/bin/env bash
# The files a run takes and leaves: a settings page file that is missing, or that holds no
# record, is said so and used; one that is not a settings page is written over only with
# --fresh; an output folder that cannot be made is reported with the real cause (a path under a
# file; a folder the user may not write, with privileges dropped when run as root), headless
# and interactive; on a full disk the summary lists only what was written.
set -u
sim=$1 work=$2
umount "$work/full" 2>/dev/null
rm -rf "$work" && mkdir -p "$work"
scenario=$work/short.scn
printf 'at 1s click\nat 2s screenshot shot.png\n' >"$scenario"
fail() { echo "FAIL: $*"; exit 1; }
mounted=""
trap '[ -n "$mounted" ] && umount "$mounted"' EXIT

run() {  # run NAME ARGS...: a headless run of the scenario, its output in NAME.out/NAME.err
  local name=$1; shift
  "$sim" run "$scenario" "$@" >"$work/$name.out" 2>"$work/$name.err"
  echo $?
}
said() { grep -qF -- "$2" "$work/$1.err" || fail "$1: no '$2' in:"$'\n'"$(cat "$work/$1.err")"; }

code=$(run missing --flash "$work/new.bin" --out "$work/o1")
[ "$code" = 0 ] || fail "missing: exit $code"
said missing "--flash $work/new.bin: no such file: the station starts over an erased page and saves it there"
[ "$(stat -c %s "$work/new.bin")" = 2048 ] || fail "missing: no page saved"

# The record and its mark damaged on both pages: the store's pages, but no record in them.
python3 - "$work/new.bin" "$work/damaged.bin" <<'PY'
import sys
page = bytearray(open(sys.argv[1], 'rb').read())
page[100] ^= 1
page[1024 + 100] ^= 1
open(sys.argv[2], 'wb').write(page)
PY
code=$(run damaged --flash "$work/damaged.bin" --out "$work/o2")
[ "$code" = 0 ] || fail "damaged: exit $code"
said damaged "holds settings pages without a record the firmware takes: the station starts with factory settings and saves them there"

code=$(run kept --flash "$work/new.bin" --out "$work/o3")
[ "$code" = 0 ] && [ ! -s "$work/kept.err" ] || fail "a good page: exit $code, $(cat "$work/kept.err")"

head -c 2048 /dev/urandom >"$work/foreign.bin"
code=$(run foreign --fresh --flash "$work/foreign.bin" --out "$work/o4")
[ "$code" = 0 ] || fail "--fresh over a foreign file: exit $code"
cmp -s "$work/foreign.bin" "$work/new.bin" || fail "--fresh did not write the factory page"

touch "$work/plain"
code=$(run under-file --fresh --flash "$work/f.bin" --out "$work/plain/out")
[ "$code" = 3 ] || fail "output under a file: exit $code"
said under-file "cannot make the output folder $work/plain/out: Not a directory"

interactive() {  # interactive NAME PREFIX... -- ARGS...: a session on a pseudo-terminal
  local name=$1; shift
  local prefix=()
  while [ "$1" != "--" ]; do prefix+=("$1"); shift; done
  shift
  script -qec "$(printf '%q ' "${prefix[@]}" "$sim" "$@")" /dev/null >"$work/$name.err" 2>&1
  echo $?
}
code=$(interactive i-under-file -- --fresh --flash "$work/f.bin" --out "$work/plain/out")
[ "$code" = 3 ] || fail "interactive, output under a file: exit $code"
said i-under-file "cannot make the output folder $work/plain/out: Not a directory"

as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
mkdir -p "$work/locked"
chmod 755 "$work/locked"
# Root may write anywhere: the user nobody may not write into root's folder, if it may reach it.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null &&
   "${as_nobody[@]}" sh -c "test -x '$sim' && test -x '$work/locked'"; then
  code=$(interactive i-locked "${as_nobody[@]}" -- --fresh --flash "$work/f.bin" --out "$work/locked/out")
  [ "$code" = 3 ] || fail "interactive, folder not writable: exit $code: $(cat "$work/i-locked.err")"
  said i-locked "cannot make the output folder $work/locked/out: Permission denied"
else
  echo "not root, or nobody cannot reach the program: the unwritable folder is left untried"
fi

# A full disk: a small file system of our own, filled up.
mkdir -p "$work/full"
if mount -t tmpfs -o size=64k tmpfs "$work/full" 2>/dev/null; then
  mounted="$work/full"
  mkdir "$work/full/out"
  head -c 65536 /dev/zero >"$work/full/filler" 2>/dev/null
  code=$(run full --fresh --flash "$work/g.bin" --out "$work/full/out")
  [ "$code" = 3 ] || fail "full disk: exit $code"
  said full "cannot write $work/full/out/trace.csv: No space left on device"
  grep -q "trace.csv" "$work/full.out" && fail "full disk: the summary lists trace.csv: $(cat "$work/full.out")"
  grep -qF "nothing was written to $work/full/out/" "$work/full.out" || fail "full disk: $(cat "$work/full.out")"
else
  echo "cannot mount a tmpfs here: the full disk is left untried"
fi
echo "settings page files and output folders answered as expected"
