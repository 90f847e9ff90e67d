#!/usr/bin/env bash
# The session of `make debug`: tipctl-emu halted at reset, serving gdb's remote protocol on
# 127.0.0.1:PORT with a scenario waiting to play, and gdb on the image's symbols in the
# foreground. Leaving gdb detaches it (the stub reports the core as attached, so gdb does not
# kill it): the scenario then runs on to its end and leaves its outputs in OUT.
# usage: tools/debug-session.sh EMU ELF PORT SCENARIO OUT [EMU_OPTION...]
# GDB: the debugger's command line (default: gdb-multiarch, else arm-none-eabi-gdb); its options
# follow the connection, so that a command file given there (-x FILE) runs once gdb is attached.
# GDB_SCRIPT: a gdb command file to run once gdb is connected, before its prompt.
set -u
emu=$1 elf=$2 port=$3 scenario=$4 out=$5
shift 5
read -ra gdb <<<"${GDB:-$(command -v gdb-multiarch || command -v arm-none-eabi-gdb)}"
if [ ${#gdb[@]} -eq 0 ]; then
  echo "no gdb-multiarch or arm-none-eabi-gdb (tools/install-deps.sh)" >&2
  exit 1
fi
script=()
if [ -n "${GDB_SCRIPT:-}" ]; then
  if [ ! -f "$GDB_SCRIPT" ] || [ ! -r "$GDB_SCRIPT" ]; then
    echo "GDB_SCRIPT=$GDB_SCRIPT: no such command file" >&2
    exit 2
  fi
  script=(-x "$GDB_SCRIPT")
fi
mkdir -p "$out"
log=$out/emu.log
running() { kill -0 "$emu_pid" 2>/dev/null; }
detached() { grep -q "gdb detached" "$log"; }

listening() { grep -q "waiting for gdb" "$log"; }

# A session of its own: Ctrl-C in gdb stops the core and never reaches the emulator.
setsid "$emu" --gdb "$port" --elf "$elf" "$@" run "$scenario" --out "$out" >"$log" 2>&1 &
emu_pid=$!
for _ in $(seq 300); do
  listening && break
  running || break
  sleep 0.1
done
echo "emulator log: $log"
# gdb starts only against this session's emulator, never against whatever else holds the port.
if ! listening; then
  running && kill "$emu_pid" 2>/dev/null
  wait "$emu_pid"
  status=$?
  echo "the emulator is not listening for gdb on 127.0.0.1:$port; gdb was not started:" >&2
  tail -n 5 "$log" >&2
  if grep -q "Address already in use" "$log"; then
    echo "port $port is in use (another debug session?): choose another one with GDB_PORT," \
      "e.g. make debug GDB_PORT=$((port == 65535 ? 3333 : port + 1))" >&2
  fi
  [ "$status" -ne 0 ] || status=1
  exit "$status"
fi
# On a terminal gdb runs as a job of its own, so that its Ctrl-C reaches gdb alone (not make).
# gdb loads the ELF file first and then runs -ex and -x in the order given: the connection first.
[ -t 0 ] && set -m
"${gdb[0]}" -q -ex "target remote 127.0.0.1:$port" "${gdb[@]:1}" "${script[@]}" "$elf"
set +m

# The stub notes the detach just after answering it.
for _ in $(seq 20); do
  detached && break
  running || break
  sleep 0.1
done
if ! detached; then
  kill "$emu_pid" 2>/dev/null
  wait "$emu_pid"
  echo "the emulator ended without gdb detaching from it:" >&2
  tail -n 5 "$log" >&2
  exit 1
fi
trap 'kill "$emu_pid" 2>/dev/null' INT TERM
echo "gdb detached: $scenario runs on to its end (Ctrl-C stops it)"
wait "$emu_pid"
status=$?
# A stop signal ends the wait before the emulator has ended.
if running; then
  wait "$emu_pid"
  status=$?
fi
tail -n 2 "$log"
exit "$status"
