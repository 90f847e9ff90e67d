#!/usr/bin/env python3
"""Ctrl-C over gdb's remote protocol, as gdb sends it while the core runs: tipctl-emu --gdb must
stop the core and answer with a SIGINT stop, after which the run detaches and finishes.
usage: gdb_interrupt.py TIPCTL_EMU IMAGE SCENARIO OUTDIR"""
import os, shutil, socket, subprocess, sys, time

emu, image, scenario, out = sys.argv[1:5]
if not os.path.exists(image):
    if os.environ.get("TIPCTL_REQUIRE_IMAGES"):
        sys.exit(f"no image at {image}")
    print(f"no image at {image} (make firmware)")
    sys.exit(77)
shutil.rmtree(out, ignore_errors=True)
os.makedirs(out)
probe = socket.socket()
probe.bind(("127.0.0.1", 0))
port = probe.getsockname()[1]
probe.close()
run = subprocess.Popen([emu, "--gdb", str(port), "--elf", image, "run", scenario, "--fresh",
                        "--flash", f"{out}/page.bin", "--out", f"{out}/run"],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
for _ in range(100):
    try:
        link = socket.create_connection(("127.0.0.1", port))
        break
    except OSError:
        time.sleep(0.05)
else:
    sys.exit("the emulator did not listen")


def send(body):
    link.sendall(b"$%s#%02x" % (body, sum(body) % 256))


def reply():
    data = b""
    while b"#" not in data.lstrip(b"+") or len(data) - data.rindex(b"#") < 3:
        data += link.recv(4096)
    body = data[data.index(b"$") + 1:data.rindex(b"#")]
    link.sendall(b"+")
    return body


def pc_of(registers):
    return int.from_bytes(bytes.fromhex(registers[15 * 8:16 * 8].decode()), "little")


send(b"g")
at_reset = pc_of(reply())
send(b"c")
time.sleep(0.3)
link.sendall(b"\x03")
stop = reply()
send(b"g")
interrupted_at = pc_of(reply())
send(b"D")
reply()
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
