#!/usr/bin/env python3
"""Flash and static RAM of the firmware images, read from their ELF files.

  tools/firmware-budget.py [--check] [--top N] IMAGE.elf...

Flash is every allocated section with contents (code, constants, vector table and the load
image of .data); static RAM is every allocated section placed in RAM (.data and .bss); the heap
room is what the linker script leaves between .bss and the stack reserve. With
--check the figures are held against the budgets and the exit status is 1 if one is exceeded;
--top N also lists the N largest symbols of each image.
"""
import argparse
import re
import subprocess
import sys

FLASH_BUDGET = 60 * 1024       # the image region is 63 KiB; the rest is headroom
FLASH_REGION = 63 * 1024       # below the settings page at 0x0800FC00
STATIC_RAM_BUDGET = 8 * 1024   # of 20 KiB: the rest is start-up heap and stack
RAM_START, RAM_END = 0x20000000, 0x20005000

SECTION = re.compile(
    r"^\s*\[\s*\d+\]\s+(?P<name>\S+)\s+(?P<type>\S+)\s+(?P<addr>[0-9a-f]+)\s+[0-9a-f]+\s+"
    r"(?P<size>[0-9a-f]+)\s+[0-9a-f]+\s+(?P<flags>[A-Za-z]*)\s")


def sections(elf):
    out = subprocess.run(["arm-none-eabi-readelf", "-S", "-W", elf],
                         check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        m = SECTION.match(line)
        if m and "A" in m["flags"]:
            yield m["name"], m["type"], int(m["addr"], 16), int(m["size"], 16)


def in_ram(addr):
    return RAM_START <= addr < RAM_END


def usage(elf):
    flash = ram = data = bss = 0
    for name, kind, addr, size in sections(elf):
        if kind != "NOBITS":
            flash += size
        if in_ram(addr):
            ram += size
            if kind == "NOBITS":
                bss += size
            else:
                data += size
    return flash, ram, data, bss


def symbol_addresses(elf, names):
    out = subprocess.run(["arm-none-eabi-nm", elf], check=True, capture_output=True, text=True).stdout
    found = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[2] in names:
            found[parts[2]] = int(parts[0], 16)
    return found


def largest_symbols(elf, count):
    out = subprocess.run(["arm-none-eabi-nm", "-S", "-C", "--size-sort", "-r", elf],
                         check=True, capture_output=True, text=True).stdout
    rows, seen = [], set()
    for line in out.splitlines():
        parts = line.split(None, 3)
        if len(parts) == 4 and (parts[0], parts[1]) not in seen:  # aliases share address and size
            addr, size, _, name = parts
            seen.add((addr, size))
            rows.append((int(size, 16), "RAM" if in_ram(int(addr, 16)) else "flash", name))
        if len(rows) == count:
            break
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="fail if a budget is exceeded")
    parser.add_argument("--top", type=int, default=0, metavar="N", help="list the N largest symbols")
    parser.add_argument("--markdown", action="store_true",
                        help="only a table row per image: flash, static RAM, heap room")
    parser.add_argument("images", nargs="+")
    args = parser.parse_args()

    if args.markdown:
        for elf in args.images:
            flash, ram, _, _ = usage(elf)
            heap = symbol_addresses(elf, {"__heap_start", "__heap_limit"})
            room = heap["__heap_limit"] - heap["__heap_start"] if len(heap) == 2 else 0
            name = elf.rsplit("/", 1)[-1].removesuffix(".elf")
            print(f"| `{name}` | {flash} B ({100 * flash / FLASH_BUDGET:.1f} % of {FLASH_BUDGET // 1024} KiB)"
                  f" | {ram} B ({100 * ram / STATIC_RAM_BUDGET:.1f} % of {STATIC_RAM_BUDGET // 1024} KiB)"
                  f" | {room} B |")
        return 0

    checks_passed = checks_failed = 0
    for elf in args.images:
        flash, ram, data, bss = usage(elf)
        print(f"{elf}")
        print(f"  flash       {flash:6d} B  budget {FLASH_BUDGET} B ({100 * flash / FLASH_BUDGET:.1f} %),"
              f" region {FLASH_REGION} B")
        print(f"  static RAM  {ram:6d} B  budget {STATIC_RAM_BUDGET} B ({100 * ram / STATIC_RAM_BUDGET:.1f} %),"
              f" .data {data} B + .bss {bss} B")
        heap = symbol_addresses(elf, {"__heap_start", "__heap_limit", "_estack"})
        if len(heap) == 3:
            print(f"  heap room   {heap['__heap_limit'] - heap['__heap_start']:6d} B  (start-up allocations),"
                  f" stack reserve {heap['_estack'] - heap['__heap_limit']} B")
        if args.check:
            for what, used, budget in (("flash", flash, FLASH_BUDGET),
                                       ("static RAM", ram, STATIC_RAM_BUDGET)):
                if used > budget:
                    print(f"  OVER BUDGET: {what} {used} B > {budget} B")
                    checks_failed += 1
                else:
                    checks_passed += 1
        if args.top:
            print(f"  largest symbols:")
            for size, where, name in largest_symbols(elf, args.top):
                print(f"    {size:6d} B  {where:5s}  {name}")
    if args.check:
        print(f"budget check: {checks_passed} passed, {checks_failed} failed")
    return 1 if checks_failed else 0


if __name__ == "__main__":
    sys.exit(main())
