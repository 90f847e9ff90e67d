#!/usr/bin/env bash
# The 1 ms tick started just before its 32-bit wrap: every trace equal to the run from tick 0.
# usage: tick_wrap.sh BUILD short|long
build=$1 form=$2
here=$(cd "$(dirname "$0")/.." && pwd)
[ "$form" = short ] && exec "$here/tick_wrap.sh" --quick "$build"
exec "$here/tick_wrap.sh" "$build"
