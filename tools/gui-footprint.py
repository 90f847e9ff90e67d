#!/usr/bin/env python3
"""Flash and RAM of the display and GUI framework in a firmware image, per source file, read from
the linker map (only sections kept by the link count).

    tools/gui-footprint.py build/firmware-p1/tipctl-p1.map
"""

import collections
import re
import sys

FRAMEWORK = ["ugui", "ugui_fonts", "ssd1306", "oled", "screen", "widgets", "combo_box"]
SECTION = re.compile(r"^ (\.(?:text|rodata|data|bss)\S*)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S+)$",
                     re.M)


def footprint(map_text):
    body = map_text[map_text.index("Linker script and memory map"):]
    # A long section name puts its address on the next line; join those lines first.
    body = re.sub(r"^ (\.\S+)\n\s+(0x)", r" \1 \2", body, flags=re.M)
    flash = collections.Counter()
    ram = collections.Counter()
    for section, _, size, obj in SECTION.findall(body):
        name = obj.rsplit("/", 1)[-1].split(".cpp", 1)[0]
        size = int(size, 16)
        if name not in FRAMEWORK or size == 0:
            continue
        if section.startswith((".text", ".rodata", ".data")):
            flash[name] += size  # .data is stored in flash and copied to RAM
        if section.startswith((".data", ".bss")):
            ram[name] += size
    return flash, ram


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    flash, ram = footprint(open(sys.argv[1]).read())
    for name in FRAMEWORK:
        print(f"{name:12s} flash {flash[name]:6d} B   RAM {ram[name]:5d} B")
    code = sum(v for k, v in flash.items() if k != "ugui_fonts")
    print(f"{'framework':12s} flash {code:6d} B without the fonts, {code + flash['ugui_fonts']} B with them")


if __name__ == "__main__":
    main()
