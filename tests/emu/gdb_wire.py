"""gdb's remote protocol as the emulator tests speak it: starting tipctl-emu --gdb on a free port
and exchanging packets with it over a socket."""
import os, shutil, socket, subprocess, sys


def start_emulator(emu, image, scenario, out):
    """tipctl-emu waiting for gdb on a free port, and a connection to it; exits 77 (skipped)
    without the image, unless TIPCTL_REQUIRE_IMAGES is set."""
    if not os.path.exists(image):
        if os.environ.get("TIPCTL_REQUIRE_IMAGES"):
            sys.exit(f"no image at {image}")
        print(f"no image at {image} (make firmware)")
        sys.exit(77)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    # The connection is made once this emulator says it listens, so never to another program on
    # the port; a port taken by another program before the emulator could bind it, once picked
    # here, is picked again.
    for _ in range(5):
        probe = socket.socket()
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
        probe.close()
        run = subprocess.Popen([emu, "--gdb", str(port), "--elf", image, "run", scenario,
                                "--fresh", "--flash", f"{out}/page.bin", "--out", f"{out}/run"],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        said = ""
        for line in run.stdout:
            said += line
            if "waiting for gdb" in line:
                return run, port, socket.create_connection(("127.0.0.1", port))
        run.wait()
        if "Address already in use" not in said:
            break
    sys.exit(f"the emulator did not listen:\n{said}")


def frame(body):
    return b"$%s#%02x" % (body, sum(body) % 256)


def send(link, body):
    link.sendall(frame(body))


def reply(link, timeout=30):
    """The body of the next packet (acknowledged); None if none comes in time or the link
    closes."""
    link.settimeout(timeout)
    data = b""
    try:
        while b"$" not in data or b"#" not in data[data.index(b"$"):] or \
                len(data) - data.index(b"#", data.index(b"$")) < 3:
            more = link.recv(4096)
            if not more:
                return None
            data += more
    except socket.timeout:
        return None
    start = data.index(b"$")
    body = data[start + 1:data.index(b"#", start)]
    link.sendall(b"+")
    return body


def ask(link, body):
    send(link, body)
    return reply(link)
