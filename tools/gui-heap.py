#!/usr/bin/env python3
"""Heap that guiInit takes on the chip: the blocks it asks for, counted on the host by
screens_gui_heap_probe, priced at the chip's record sizes (compiled with arm-none-eabi-g++ from
the firmware headers) and newlib-nano's block rule (payload rounded up to 4 bytes, a 4-byte head,
the whole kept 8-byte aligned).

  tools/gui-heap.py [build/host/tests/screens/screens_gui_heap_probe]
"""
import pathlib
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
INCLUDES = ["Inc", "platform/hal", "Src", "Drivers/generalIO", "Drivers/graphics",
            "Drivers/graphics/gui"]
KINDS = ["screen_t", "widget_t", "comboBox_item_t", "setTemperatureReachedCallbackStruct_t"]
PROBE = """
#include "iron.h"
#include "screen.h"
#include "settings.h"
#include "widgets.h"
extern "C" __attribute__((used, section(".tipctl_sizes")))
const unsigned tipctl_sizes[] = {%s, TIP_NAME_SIZE};
""" % ", ".join(f"sizeof({k})" for k in KINDS)


def chip_sizes():
    with tempfile.TemporaryDirectory() as tmp:
        src = pathlib.Path(tmp) / "sizes.cpp"
        obj = pathlib.Path(tmp) / "sizes.o"
        src.write_text(PROBE)
        subprocess.run(["arm-none-eabi-g++", "-std=c++20", "-mcpu=cortex-m3", "-mthumb",
                        "-fno-exceptions", "-fno-rtti", "-DTIPCTL_FACTORY_PROFILE=1", "-c",
                        *[f"-I{ROOT / i}" for i in INCLUDES], str(src), "-o", str(obj)],
                       check=True)
        dump = subprocess.run(["arm-none-eabi-objdump", "-s", "-j", ".tipctl_sizes", str(obj)],
                              check=True, capture_output=True, text=True).stdout
    data = b""
    hexdigits = set("0123456789abcdef")
    for line in dump.splitlines():
        if not line.startswith(" "):
            continue  # only the " offset word word ... ascii" lines carry contents
        for group in line.split()[1:5]:
            if len(group) <= 8 and set(group) <= hexdigits:
                data += bytes.fromhex(group)
    words = [int.from_bytes(data[i:i + 4], "little") for i in range(0, 4 * (len(KINDS) + 1), 4)]
    return dict(zip(KINDS + ["tip_name_text"], words))


def block(size):
    payload = (size + 3) // 4 * 4
    return (payload + 4 + 7) // 8 * 8


def main():
    probe = sys.argv[1] if len(sys.argv) > 1 else str(
        ROOT / "build/host/tests/screens/screens_gui_heap_probe")
    out = subprocess.run([probe], check=True, capture_output=True, text=True).stdout
    counts = {name: int(n) for name, n in (line.split() for line in out.splitlines())}
    sizes = chip_sizes()
    total_payload = total_blocks = 0
    for name, count in sorted(counts.items()):
        size = sizes[name]
        print(f"  {name:40s} {count:3d} x {size:4d} B  (blocks of {block(size)} B)")
        total_payload += count * size
        total_blocks += count * block(size)
    print(f"guiInit heap: {sum(counts.values())} blocks, {total_payload} B asked, "
          f"{total_blocks} B taken with the allocator's heads")


if __name__ == "__main__":
    main()
