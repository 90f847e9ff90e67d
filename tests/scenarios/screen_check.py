#!/usr/bin/env python3
"""Checks of the interactive station's screen as `tmux capture-pane -p` gives it.

  screen_check.py frames CAPTURE
      every frame whole (corners and sides where they belong) and no two frames overlapping
      but for one wholly inside another; prints the frames found
  screen_check.py zoom CAPTURE PANEL.png TOP
      the zoomed compact panel (quadrant blocks inside the frame at the top left) shows exactly
      the pixels of rows TOP..TOP+31 of the panel screenshot PANEL.png (4 x scale)
"""
import struct
import sys
import zlib

QUADRANTS = " \u2598\u259d\u2580\u2596\u258c\u259e\u259b\u2597\u259a\u2590\u259c\u2584\u2599\u259f\u2588"


def read_capture(path):
    with open(path, encoding="utf-8") as f:
        return f.read().split("\n")


def at(rows, r, c):
    return rows[r][c] if 0 <= r < len(rows) and 0 <= c < len(rows[r]) else " "


def frames(rows):
    """The frames found, as (top, left, bottom, right), and what is wrong with the screen."""
    found, errors = [], []
    for r, row in enumerate(rows):
        for c, ch in enumerate(row):
            if ch != "┌":
                continue
            right = row.find("┐", c + 1)
            bottom = next((b for b in range(r + 1, len(rows)) if at(rows, b, c) != "│"), None)
            if right < 0 or bottom is None or at(rows, bottom, c) != "└":
                errors.append(f"a frame at row {r}, column {c} has no right or bottom corner")
                continue
            broken = [b for b in range(r + 1, bottom) if at(rows, b, right) != "│"]
            if at(rows, bottom, right) != "┘" or broken:
                errors.append(f"the frame at row {r}, column {c} is broken on its right side"
                              f" (rows {broken[:3]}...)" if broken else
                              f"the frame at row {r}, column {c} has no lower right corner")
                continue
            found.append((r, c, bottom, right))
    for i, a in enumerate(found):
        for b in found[i + 1:]:
            meet = a[0] <= b[2] and b[0] <= a[2] and a[1] <= b[3] and b[1] <= a[3]
            inside = lambda p, q: q[0] < p[0] and q[1] < p[1] and p[2] < q[2] and p[3] < q[3]
            if meet and not inside(a, b) and not inside(b, a):
                errors.append(f"frames {a} and {b} overlap")
    return found, errors


def read_png(path):
    data = open(path, "rb").read()
    pos, idat = 8, b""
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour == 2, "an 8-bit RGB picture"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw, stride, prev, pixels = zlib.decompress(idat), 3 * width, bytearray(3 * width), []
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a, b, c = line[x - 3] if x >= 3 else 0, prev[x], prev[x - 3] if x >= 3 else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                near = min((abs(p - a), 0, a), (abs(p - b), 1, b), (abs(p - c), 2, c))[2]
                line[x] = (line[x] + near) & 255
        pixels.append(line)
        prev = line
    return width, height, lambda x, y: sum(pixels[y][3 * x:3 * x + 3]) > 3 * 128


def zoom(rows, png, top):
    width, height, lit = read_png(png)
    scale = width // 128
    wrong, foreign = 0, set()
    for cy in range(16):
        for cx in range(64):
            ch = at(rows, 1 + cy, 1 + cx)
            if ch not in QUADRANTS:
                foreign.add(ch)
                continue
            bits = QUADRANTS.index(ch)
            for q, (dx, dy) in enumerate(((0, 0), (1, 0), (0, 1), (1, 1))):
                x, y = 2 * cx + dx, top + 2 * cy + dy
                wrong += bool(bits >> q & 1) != lit(scale * x + scale // 2, scale * y + scale // 2)
    errors = [f"cells that are not quadrant blocks: {''.join(sorted(foreign))!r}"] if foreign else []
    if wrong:
        errors.append(f"{wrong} of the 4096 pixels of rows {top}..{top + 31} differ from the panel")
    return errors


def main():
    what, capture = sys.argv[1], read_capture(sys.argv[2])
    if what == "frames":
        found, errors = frames(capture)
        print("frames (top, left, bottom, right):", found)
    else:
        errors = zoom(capture, sys.argv[3], int(sys.argv[4]))
    for error in errors:
        print("FAIL:", error)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
