#!/usr/bin/env python3
"""Flash and static RAM of the firmware images, read from their ELF files.

  tools/firmware-budget.py [--check] [--top N] [--markdown | --summary] IMAGE.elf...

Flash used is what the image occupies from 0x08000000 to the end of its load image: vector
table, code, constants, the load image of .data and the alignment gaps between them, byte for
byte the .bin file that `make flash` writes. Static RAM is every allocated section placed in RAM
(.data and .bss); the heap room is what the linker script leaves between .bss and the stack
reserve. Each figure is given against its budget (60 KiB of flash, 8 KiB of static RAM); the
linker script's image region (62 KiB, up to the settings pages) is the hard limit beyond the
budget. With --check the figures are held against the budgets and the exit status is 1 if one
is exceeded; --top N also lists the N largest symbols of each image; --summary prints one line
per image (the build prints it after each link).
"""
import argparse
import pathlib
import re
import subprocess
import sys

FLASH_BUDGET = 60 * 1024       # the image region is 62 KiB; the rest is headroom
FLASH_START = 0x08000000
FLASH_REGION = 62 * 1024       # below the backup settings page at 0x0800F800
STATIC_RAM_BUDGET = 8 * 1024   # of 20 KiB: the rest is start-up heap and stack
RAM_START, RAM_END = 0x20000000, 0x20005000

SECTION = re.compile(
    r"^\s*\[\s*\d+\]\s+(?P<name>\S+)\s+(?P<type>\S+)\s+(?P<addr>[0-9a-f]+)\s+[0-9a-f]+\s+"
    r"(?P<size>[0-9a-f]+)\s+[0-9a-f]+\s+(?P<flags>[A-Za-z]*)\s")
SEGMENT = re.compile(
    r"^\s*LOAD\s+0x[0-9a-f]+\s+0x[0-9a-f]+\s+0x(?P<paddr>[0-9a-f]+)\s+0x(?P<filesz>[0-9a-f]+)\s")


def sections(elf):
    out = subprocess.run(["arm-none-eabi-readelf", "-S", "-W", elf],
                         check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        m = SECTION.match(line)
        if m and "A" in m["flags"]:
            yield m["name"], m["type"], int(m["addr"], 16), int(m["size"], 16)


def in_ram(addr):
    return RAM_START <= addr < RAM_END


def load_end(elf):
    """The end of the image's load image in flash: the highest load address + size of a segment."""
    out = subprocess.run(["arm-none-eabi-readelf", "-l", "-W", elf],
                         check=True, capture_output=True, text=True).stdout
    end = FLASH_START
    for line in out.splitlines():
        m = SEGMENT.match(line)
        if m and FLASH_START <= int(m["paddr"], 16) < FLASH_START + FLASH_REGION:
            end = max(end, int(m["paddr"], 16) + int(m["filesz"], 16))
    return end


def usage(elf):
    flash = load_end(elf) - FLASH_START
    ram = data = bss = 0
    for name, kind, addr, size in sections(elf):
        if in_ram(addr):
            ram += size
            if kind == "NOBITS":
                bss += size
            else:
                data += size
    return flash, ram, data, bss


def of_budget(used, budget):
    """'48428 B (78.8 % of the 60 KiB budget)': the words every output of this tool uses."""
    return f"{used} B ({100 * used / budget:.1f} % of the {budget // 1024} KiB budget)"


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
    parser.add_argument("--summary", action="store_true",
                        help="only a line per image: flash and static RAM against their budgets")
    parser.add_argument("images", nargs="+")
    args = parser.parse_args()

    if args.markdown or args.summary:
        for elf in args.images:
            flash, ram, _, _ = usage(elf)
            name = elf.rsplit("/", 1)[-1].removesuffix(".elf")
            if args.summary:
                print(f"{name}: flash {of_budget(flash, FLASH_BUDGET)},"
                      f" static RAM {of_budget(ram, STATIC_RAM_BUDGET)}")
                continue
            heap = symbol_addresses(elf, {"__heap_start", "__heap_limit"})
            room = heap["__heap_limit"] - heap["__heap_start"] if len(heap) == 2 else 0
            print(f"| `{name}` | {of_budget(flash, FLASH_BUDGET)} | {of_budget(ram, STATIC_RAM_BUDGET)}"
                  f" | {room} B |")
        return 0

    checks_passed = checks_failed = 0
    for elf in args.images:
        flash, ram, data, bss = usage(elf)
        print(f"{elf}")
        print(f"  flash       {of_budget(flash, FLASH_BUDGET)};"
              f" the linker refuses more than the {FLASH_REGION // 1024} KiB image region")
        print(f"  static RAM  {of_budget(ram, STATIC_RAM_BUDGET)}: .data {data} B + .bss {bss} B")
        heap = symbol_addresses(elf, {"__heap_start", "__heap_limit", "_estack"})
        if len(heap) == 3:
            print(f"  heap room   {heap['__heap_limit'] - heap['__heap_start']} B (start-up allocations),"
                  f" stack reserve {heap['_estack'] - heap['__heap_limit']} B")
        if args.check:
            for what, used, budget in (("flash", flash, FLASH_BUDGET),
                                       ("static RAM", ram, STATIC_RAM_BUDGET)):
                if used > budget:
                    print(f"  OVER BUDGET: {what} {used} B > {budget} B")
                    checks_failed += 1
                else:
                    checks_passed += 1
            # The flash figure is the file that gets flashed, when the build made it.
            binary = pathlib.Path(elf).with_suffix(".bin")
            if binary.exists():
                if binary.stat().st_size != flash:
                    print(f"  MISMATCH: flash {flash} B, but {binary.name} has {binary.stat().st_size} B")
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
