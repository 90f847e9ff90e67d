#!/usr/bin/env python3
"""Ctrl-C over gdb's remote protocol, as gdb sends it while the core runs: tipctl-emu --gdb must
stop the core and answer with a SIGINT stop, after which the run detaches and finishes.
usage: gdb_interrupt.py TIPCTL_EMU IMAGE SCENARIO OUTDIR"""
import sys, time

from gdb_wire import ask, reply, send, start_emulator

run, _, link = start_emulator(*sys.argv[1:5])


def pc_of(registers):
    return int.from_bytes(bytes.fromhex(registers[15 * 8:16 * 8].decode()), "little")


at_reset = pc_of(ask(link, b"g"))
send(link, b"c")
time.sleep(0.3)
link.sendall(b"\x03")
stop = reply(link)
interrupted_at = pc_of(ask(link, b"g"))
ask(link, b"D")
link.close()
output, _ = run.communicate(timeout=120)
print(output)
failures = []
if stop[:3] != b"T02":
    failures.append(f"stop reply {stop!r}, not a SIGINT stop")
if interrupted_at == at_reset:
    failures.append("the core did not run before the interrupt")
if run.returncode != 0 or "0 failed" not in output:
    failures.append(f"the run after detach ended with {run.returncode}")
for f in failures:
    print("FAILED:", f, file=sys.stderr)
sys.exit(1 if failures else 0)
