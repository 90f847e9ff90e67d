#!/usr/bin/env python3
"""tools/pane-png.py on a small capture: the colours SGR asks for, reverse video, half blocks,
braille and frame lines filling their cells, short lines padded to the pane.

  pane_png_test.py TOOLS_DIR/pane-png.py
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

W, H = 10, 20  # the tool's cell
CYAN, FG, BG = (0x00, 0xCD, 0xCD), (0xD4, 0xD4, 0xD4), (0x16, 0x18, 0x1C)


def read_png(path):
    data = open(path, "rb").read()
    pos, idat, size = 8, b"", None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            size = struct.unpack(">II", body[:8])
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height = size
    raw = zlib.decompress(idat)
    stride = 1 + 3 * width
    assert all(raw[r * stride] == 0 for r in range(height)), "rows are written unfiltered"
    return width, height, lambda x, y: tuple(raw[y * stride + 1 + 3 * x:y * stride + 4 + 3 * x])


def main():
    tool = sys.argv[1]
    failures = []

    def check(ok, what):
        print(("ok   " if ok else "FAIL ") + what)
        if not ok:
            failures.append(what)

    # Row 0: a cyan upper half block, a reversed cyan "A", then in the default colours a full
    # braille cell and a frame line. Row 1: one cell, padded to the pane's six columns.
    capture = "\x1b[36m\u2580\x1b[7mA\x1b[27m\x1b[39m\u28ff\u2500\u2500\n\x1b[1m#\x1b[0m\n"
    with tempfile.TemporaryDirectory() as work:
        source, out = os.path.join(work, "pane.ansi"), os.path.join(work, "pane.png")
        with open(source, "w", encoding="utf-8") as f:
            f.write(capture)
        subprocess.run([sys.executable, tool, source, out, "--size", "6x2"], check=True)
        width, height, pixel = read_png(out)

    check((width, height) == (6 * W, 2 * H), "the pane's size in cells of 10 x 20")
    check(all(pixel(x, y) == CYAN for x in range(W) for y in range(H // 2)) and
          all(pixel(x, y) == BG for x in range(W) for y in range(H // 2, H)),
          "an upper half block fills the top half of its cell in its colour")
    check(pixel(W, 0) == CYAN and BG in {pixel(W + x, y) for x in range(W) for y in range(H)},
          "reverse video: the cell in the foreground colour, the letter in the background's")
    braille = {pixel(2 * W + x, y) for x in range(W) for y in range(H)}
    check(braille == {FG, BG}, "reverse and colour end: the braille dots in the default colour")
    check(all(pixel(x, H // 2) == FG for x in range(3 * W, 5 * W)),
          "a frame line runs through its cells without a gap")
    check(all(pixel(x, y) == BG for x in range(W, 6 * W) for y in range(H, 2 * H)),
          "a short line is padded with the background")
    print(f"pane-png: {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
