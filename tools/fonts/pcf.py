"""Reads X11 PCF bitmap fonts (optionally gzip-compressed): metrics, bitmaps and encodings."""

import gzip
import struct

PCF_PROPERTIES = 1 << 0
PCF_ACCELERATORS = 1 << 1
PCF_METRICS = 1 << 2
PCF_BITMAPS = 1 << 3
PCF_BDF_ENCODINGS = 1 << 5
PCF_BDF_ACCELERATORS = 1 << 8

PCF_GLYPH_PAD_MASK = 3
PCF_BYTE_MASK = 1 << 2  # set: most significant byte first
PCF_BIT_MASK = 1 << 3  # set: most significant bit first
PCF_COMPRESSED_METRICS = 0x100

NO_GLYPH = 0xFFFF


class Glyph:
    """One glyph: its ink box relative to the origin on the baseline, and its rows of bits."""

    def __init__(self, left, right, advance, ascent, descent, rows):
        self.left = left
        self.right = right
        self.advance = advance
        self.ascent = ascent
        self.descent = descent
        self.rows = rows  # list of lists of 0/1, ascent + descent rows of right - left bits


class PcfFont:
    def __init__(self, path):
        opener = gzip.open if path.endswith(".gz") else open
        with opener(path, "rb") as f:
            self.data = f.read()
        if self.data[:4] != b"\x01fcp":
            raise ValueError(f"{path}: not a PCF font")
        (count,) = struct.unpack_from("<i", self.data, 4)
        self.tables = {}
        for i in range(count):
            kind, fmt, size, offset = struct.unpack_from("<iiii", self.data, 8 + 16 * i)
            self.tables[kind] = (fmt, offset)
        self.metrics = self._read_metrics()
        self.bitmaps = self._read_bitmaps()
        self.encoding = self._read_encodings()
        self.ascent, self.descent = self._read_font_extent()

    def _table(self, kind):
        if kind not in self.tables:
            raise ValueError(f"PCF table {kind} missing")
        _, offset = self.tables[kind]
        (fmt,) = struct.unpack_from("<i", self.data, offset)
        order = ">" if fmt & PCF_BYTE_MASK else "<"
        return fmt, order, offset + 4

    def _read_metrics(self):
        fmt, order, pos = self._table(PCF_METRICS)
        metrics = []
        if fmt & PCF_COMPRESSED_METRICS:
            (count,) = struct.unpack_from(order + "h", self.data, pos)
            pos += 2
            for _ in range(count):
                values = [b - 0x80 for b in self.data[pos:pos + 5]]
                metrics.append(tuple(values))
                pos += 5
        else:
            (count,) = struct.unpack_from(order + "i", self.data, pos)
            pos += 4
            for _ in range(count):
                metrics.append(struct.unpack_from(order + "hhhhh", self.data, pos))
                pos += 12
        return metrics  # (left, right, advance, ascent, descent)

    def _read_bitmaps(self):
        fmt, order, pos = self._table(PCF_BITMAPS)
        (count,) = struct.unpack_from(order + "i", self.data, pos)
        pos += 4
        offsets = struct.unpack_from(order + "%di" % count, self.data, pos)
        pos += 4 * count
        sizes = struct.unpack_from(order + "4i", self.data, pos)
        pos += 16
        pad = 1 << (fmt & PCF_GLYPH_PAD_MASK)
        msb_first = bool(fmt & PCF_BIT_MASK)
        base = pos
        bitmaps = []
        for index in range(count):
            left, right, _, ascent, descent = self.metrics[index]
            width = right - left
            height = ascent + descent
            row_bytes = ((width + 7) // 8 + pad - 1) // pad * pad
            start = base + offsets[index]
            rows = []
            for r in range(height):
                row = self.data[start + r * row_bytes:start + (r + 1) * row_bytes]
                bits = []
                for c in range(width):
                    byte = row[c // 8]
                    bit = (byte >> (7 - c % 8)) if msb_first else (byte >> (c % 8))
                    bits.append(bit & 1)
                rows.append(bits)
            bitmaps.append(rows)
        del sizes
        return bitmaps

    def _read_encodings(self):
        fmt, order, pos = self._table(PCF_BDF_ENCODINGS)
        min2, max2, min1, max1, default = struct.unpack_from(order + "5h", self.data, pos)
        pos += 10
        span2 = max2 - min2 + 1
        count = span2 * (max1 - min1 + 1)
        indices = struct.unpack_from(order + "%dH" % count, self.data, pos)
        encoding = {}
        for i, glyph in enumerate(indices):
            if glyph != NO_GLYPH:
                code = ((min1 + i // span2) << 8) | (min2 + i % span2)
                encoding[code] = glyph
        return encoding

    def _read_font_extent(self):
        kind = PCF_BDF_ACCELERATORS if PCF_BDF_ACCELERATORS in self.tables else PCF_ACCELERATORS
        fmt, order, pos = self._table(kind)
        ascent, descent = struct.unpack_from(order + "ii", self.data, pos + 8)
        return ascent, descent

    def glyph(self, code):
        """The glyph of a code point, or None when the font has none."""
        index = self.encoding.get(code)
        if index is None:
            return None
        left, right, advance, ascent, descent = self.metrics[index]
        return Glyph(left, right, advance, ascent, descent, self.bitmaps[index])
