#!/usr/bin/env python3
"""Draws a terminal pane, as `tmux capture-pane -e -p` gives it, into a PNG: what a terminal
shows, cell by cell.

  tools/pane-png.py CAPTURE OUT.png [--size COLSxROWS] [--fonts DIR]

Text takes the glyphs of the X11 misc-fixed font 10x20 (Debian's xfonts-base, read with
tools/fonts/pcf.py), one 10 x 20 pixel cell per character; bold is drawn twice, one pixel
apart, as terminals do with a font that has no bold face. Block elements (the half blocks of the
full panel), braille (the compact panel) and light box-drawing lines (frames) are drawn as
shapes that fill their cells exactly, as terminals draw them themselves, so that neighbouring
cells join without seams. Colours follow SGR: bold, reverse, the 8 + 8 colours, 256 colours and
24-bit colour, in xterm's palette on a dark background. Lines shorter than the pane are padded
with the background; --size gives the pane (default: the capture's widest line and its lines).
"""

import argparse
import os
import re
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "fonts"))
import pcf  # noqa: E402

CELL_W, CELL_H = 10, 20
FONT = "10x20"
DEFAULT_FG = (0xD4, 0xD4, 0xD4)
DEFAULT_BG = (0x16, 0x18, 0x1C)
# xterm's 16 colours.
PALETTE = [
    (0x00, 0x00, 0x00), (0xCD, 0x00, 0x00), (0x00, 0xCD, 0x00), (0xCD, 0xCD, 0x00),
    (0x00, 0x00, 0xEE), (0xCD, 0x00, 0xCD), (0x00, 0xCD, 0xCD), (0xE5, 0xE5, 0xE5),
    (0x7F, 0x7F, 0x7F), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x5C, 0x5C, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]

ESCAPE = re.compile(r"\x1b(?:\[([0-9;:?]*)([@-~])|\][^\x07\x1b]*(?:\x07|\x1b\\)|.)")


def colour_256(n):
    if n < 16:
        return PALETTE[n]
    if n < 232:
        n -= 16
        level = [0, 95, 135, 175, 215, 255]
        return (level[n // 36], level[n // 6 % 6], level[n % 6])
    grey = 8 + 10 * (n - 232)
    return (grey, grey, grey)


class Style:
    def __init__(self):
        self.fg = None  # None: the default colour
        self.bg = None
        self.bold = False
        self.reverse = False

    def copy(self):
        other = Style()
        other.__dict__.update(self.__dict__)
        return other

    def apply(self, params):
        codes = [int(p) if p else 0 for p in re.split("[;:]", params)] if params else [0]
        i = 0
        while i < len(codes):
            c = codes[i]
            if c == 0:
                self.__init__()
            elif c == 1:
                self.bold = True
            elif c == 22:
                self.bold = False
            elif c == 7:
                self.reverse = True
            elif c == 27:
                self.reverse = False
            elif 30 <= c <= 37 or 90 <= c <= 97:
                self.fg = PALETTE[c - 30 if c < 90 else c - 90 + 8]
            elif 40 <= c <= 47 or 100 <= c <= 107:
                self.bg = PALETTE[c - 40 if c < 100 else c - 100 + 8]
            elif c == 39:
                self.fg = None
            elif c == 49:
                self.bg = None
            elif c in (38, 48) and i + 1 < len(codes):
                if codes[i + 1] == 5 and i + 2 < len(codes):
                    colour, i = colour_256(codes[i + 2]), i + 2
                elif codes[i + 1] == 2 and i + 4 < len(codes):
                    colour, i = tuple(codes[i + 2:i + 5]), i + 4
                else:
                    colour = None
                if c == 38:
                    self.fg = colour
                else:
                    self.bg = colour
            i += 1

    def colours(self):
        fg = self.fg or DEFAULT_FG
        if self.bold and self.fg in PALETTE[:8]:
            fg = PALETTE[PALETTE.index(self.fg) + 8]  # bold brightens the 8 colours, as xterm
        bg = self.bg or DEFAULT_BG
        return (bg, fg) if self.reverse else (fg, bg)


def parse(text):
    """The capture as rows of (character, Style) cells."""
    rows = []
    style = Style()
    for line in text.split("\n"):
        cells = []
        pos = 0
        for m in ESCAPE.finditer(line):
            cells.extend((ch, style.copy()) for ch in line[pos:m.start()])
            if m.group(2) == "m":
                style.apply(m.group(1))
            pos = m.end()
        cells.extend((ch, style.copy()) for ch in line[pos:])
        rows.append(cells)
    if rows and not rows[-1]:
        rows.pop()  # the newline that ends the last line
    return rows


# Light box drawing: which arms of the cell each character has (up, down, left, right).
BOX_ARMS = {
    "─": "lr", "│": "ud", "┌": "dr", "┐": "dl", "└": "ur", "┘": "ul",
    "├": "udr", "┤": "udl", "┬": "dlr", "┴": "ulr", "┼": "udlr",
}
# Braille dots: bit -> (column, row) of the 2 x 4 grid.
BRAILLE_DOTS = [(0, 0), (0, 1), (0, 2), (1, 0), (1, 1), (1, 2), (0, 3), (1, 3)]


def shape(ch):
    """The lit pixels of a character drawn as a shape, as a set of (x, y); None for text."""
    code = ord(ch)
    lit = set()
    if code == 0x2580:  # upper half block
        lit = {(x, y) for x in range(CELL_W) for y in range(CELL_H // 2)}
    elif code == 0x2584:  # lower half block
        lit = {(x, y) for x in range(CELL_W) for y in range(CELL_H // 2, CELL_H)}
    elif code == 0x2588:  # full block
        lit = {(x, y) for x in range(CELL_W) for y in range(CELL_H)}
    elif 0x2800 <= code <= 0x28FF:
        dot_w, dot_h = CELL_W // 2, CELL_H // 4
        for bit, (col, row) in enumerate(BRAILLE_DOTS):
            if code & (1 << bit):
                x0, y0 = col * dot_w + dot_w // 2 - 1, row * dot_h + dot_h // 2 - 1
                lit |= {(x0 + dx, y0 + dy) for dx in range(2) for dy in range(2)}
    elif ch in BOX_ARMS:
        cx, cy = CELL_W // 2, CELL_H // 2
        arms = BOX_ARMS[ch]
        if "u" in arms:
            lit |= {(cx, y) for y in range(cy + 1)}
        if "d" in arms:
            lit |= {(cx, y) for y in range(cy, CELL_H)}
        if "l" in arms:
            lit |= {(x, cy) for x in range(cx + 1)}
        if "r" in arms:
            lit |= {(x, cy) for x in range(cx, CELL_W)}
    else:
        return None
    return lit


class GlyphSource:
    def __init__(self, fonts_dir):
        self.font = pcf.PcfFont(os.path.join(fonts_dir, FONT + ".pcf.gz"))
        self.cache = {}

    def lit(self, ch):
        """The lit pixels of a character's cell: its shape, its glyph, or a box when the font has
        none."""
        if ch not in self.cache:
            pixels = shape(ch)
            if pixels is None:
                pixels = self._from_font(ch)
            self.cache[ch] = pixels
        return self.cache[ch]

    def _from_font(self, ch):
        if ch == " ":
            return set()
        glyph = self.font.glyph(ord(ch))
        if glyph is None:
            return {(x, y) for x in range(1, CELL_W - 1) for y in (2, CELL_H - 3)} | \
                   {(x, y) for y in range(2, CELL_H - 2) for x in (1, CELL_W - 2)}
        baseline = self.font.ascent
        pixels = set()
        for r, row in enumerate(glyph.rows):
            for c, bit in enumerate(row):
                x, y = glyph.left + c, baseline - glyph.ascent + r
                if bit and 0 <= x < CELL_W and 0 <= y < CELL_H:
                    pixels.add((x, y))
        return pixels


def render(rows, cols, lines, glyphs):
    width, height = cols * CELL_W, lines * CELL_H
    picture = [bytearray(bytes(DEFAULT_BG) * width) for _ in range(height)]
    for r, cells in enumerate(rows[:lines]):
        for c, (ch, style) in enumerate(cells[:cols]):
            fg, bg = style.colours()
            lit = glyphs.lit(ch)
            if style.bold and shape(ch) is None:
                lit = lit | {(x + 1, y) for x, y in lit if x + 1 < CELL_W}
            for y in range(CELL_H):
                row = picture[r * CELL_H + y]
                for x in range(CELL_W):
                    at = 3 * (c * CELL_W + x)
                    row[at:at + 3] = bytes(fg if (x, y) in lit else bg)
    return width, height, picture


def write_png(path, width, height, picture):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(row) for row in picture)
    data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    temporary = path + ".part"
    with open(temporary, "wb") as f:
        f.write(data)
    os.replace(temporary, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("capture")
    parser.add_argument("out")
    parser.add_argument("--size", metavar="COLSxROWS", help="the pane's size")
    parser.add_argument("--fonts", default="/usr/share/fonts/X11/misc")
    args = parser.parse_args()
    with open(args.capture, encoding="utf-8", errors="replace") as f:
        rows = parse(f.read())
    if args.size:
        m = re.fullmatch(r"(\d+)x(\d+)", args.size)
        if not m:
            parser.error(f"--size {args.size}: expected COLSxROWS, for example 180x45")
        cols, lines = int(m[1]), int(m[2])
    else:
        cols, lines = max((len(r) for r in rows), default=1), max(len(rows), 1)
    write_png(args.out, *render(rows, cols, lines, GlyphSource(args.fonts)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
