#!/usr/bin/env python3
"""tipctl-emu --gdb against hostile packets and clients on the real core: registers outside the
description (Unicorn's ids below r0 are wider registers), a bad checksum, writes that do not fit
whole, a watch that wraps, and other clients, refused at once with a word while the first is
attached and after it detached. The run then finishes as usual.
usage: gdb_hostile.py TIPCTL_EMU IMAGE SCENARIO OUTDIR"""
import socket, sys

from gdb_wire import ask, frame, reply, start_emulator

run, port, link = start_emulator(*sys.argv[1:5])
failures = []


def expect(what, got, wanted):
    if got != wanted:
        failures.append(f"{what}: {got!r}, expected {wanted!r}")


def refused_with(what, wanted):
    """A second client gets an error reply to its first packet, then the end of the link."""
    other = socket.create_connection(("127.0.0.1", port))
    other.sendall(b"+" + frame(b"qSupported:multiprocess+"))
    refusal = reply(other, timeout=10)
    if refusal is None or not refusal.startswith(b"E.") or wanted not in refusal:
        failures.append(f"{what}: {refusal!r}")
    other.settimeout(10)
    try:
        rest = other.recv(4096)
        if rest:
            failures.append(f"{what}: more came: {rest!r}")
    except socket.timeout:
        failures.append(f"{what}: left open")
    except ConnectionResetError:
        pass
    other.close()


xpsr = ask(link, b"p10")
for n in range(1, 0x11):
    expect(f"p-{n:x}", ask(link, b"p-%x" % n), b"E01")
expect("P-3f", ask(link, b"P-3f=00000000"), b"E01")
expect("xpsr after P-3f", ask(link, b"p10"), xpsr)

link.sendall(b"$m8000000,4#00")
link.settimeout(5)
expect("bad checksum", link.recv(1), b"-")

ram_end = ask(link, b"m20004ffc,4")
expect("M past the end of RAM", ask(link, b"M20004ffe,4:01020304"), b"E01")
expect("RAM after it", ask(link, b"m20004ffc,4"), ram_end)
ram_start = ask(link, b"m20000000,2")
expect("M shorter than its length", ask(link, b"M20000000,100:0102"), b"E01")
expect("RAM after it", ask(link, b"m20000000,2"), ram_start)
expect("Z2 that wraps", ask(link, b"Z2,ffffffff,2"), b"E01")


refused_with("a client while gdb is attached", b"another gdb is attached")
expect("the first client still served", ask(link, b"m20000000,2"), ram_start)

expect("D", ask(link, b"D"), b"OK")
link.close()
refused_with("a client after gdb detached", b"the gdb of this run has detached")

output, _ = run.communicate(timeout=120)
print(output)
if run.returncode != 0 or "0 failed" not in output:
    failures.append(f"the run ended with {run.returncode}")
for f in failures:
    print("FAILED:", f, file=sys.stderr)
sys.exit(1 if failures else 0)
