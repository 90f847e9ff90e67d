#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora (corpus/*/) from the station's own factory pages and
the hostile inputs that issues found, so that every such input stays in the replayed corpus.

  tests/fuzz/seeds.py TIPCTL_SIM

TIPCTL_SIM boots each profile once over a fresh page (its factory page); the rest is derived
here: records with one field made hostile (committed with a correct checksum, so that the
firmware takes them), foreign bytes, wrong sizes, and bad stored texts of the web page.
"""
import base64
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parents[1]
PAGE = 1024
RECORD = 664
MAGIC = 0x5E77C0DE
TIPS = 16            # offset of the tip slots
TIP = 64             # bytes of a slot
PID = 16             # offset of a slot's PID tuning
CURRENT_TIP = 657


def factory_page(sim, profile):
    with tempfile.TemporaryDirectory() as work:
        scenario = Path(work, 'boot.scn')
        scenario.write_text('at 1s end\n')
        flash = Path(work, 'flash.bin')
        subprocess.run([sim, 'run', str(scenario), '--profile', str(profile), '--fresh',
                        '--flash', str(flash), '--out', str(Path(work, 'out'))],
                       check=True, stdout=subprocess.DEVNULL)
        return flash.read_bytes()


def committed(record):
    """Both pages holding this record with its commit mark."""
    page = bytearray(b'\xff' * PAGE)
    page[:RECORD] = record
    page[RECORD:RECORD + 8] = struct.pack('<II', MAGIC, zlib.crc32(bytes(record)))
    return bytes(page) * 2


def with_field(factory, offset, fmt, *values):
    record = bytearray(factory[:RECORD])
    struct.pack_into(fmt, record, offset, *values)
    return committed(record)


def current_tip_field(factory, field, fmt, *values):
    tip = factory[CURRENT_TIP]
    return with_field(factory, TIPS + TIP * tip + field, fmt, *values)


def write(folder, files):
    path = HERE / 'corpus' / folder
    shutil.rmtree(path, ignore_errors=True)
    path.mkdir(parents=True)
    for name, data in files.items():
        (path / name).write_bytes(data if isinstance(data, bytes) else data.encode())


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sim = sys.argv[1]
    p1, p2 = factory_page(sim, 1), factory_page(sim, 2)
    erased = b'\xff' * (2 * PAGE)
    foreign = random.Random(23).randbytes(2 * PAGE)  # a 2 KiB file that is not a settings page
    aaaa = base64.b64decode('AAAA')                   # the stored text "AAAA": three bytes
    damaged = bytearray(p1)
    damaged[100] ^= 1

    pages = {
        'erased.bin': erased,
        'factory-p1.bin': p1,
        'factory-p2.bin': p2,
        'factory-p1-settings-page-only.bin': p1[:PAGE],
        'foreign-2k.bin': foreign,
        'stored-aaaa.bin': aaaa,
        'zeros-2k.bin': bytes(2 * PAGE),
        'settings-page-damaged.bin': bytes(damaged),
    }
    nan = float('nan')
    restore = dict(pages)
    restore.update({
        'kp-nan.bin': current_tip_field(p1, PID + 16, '<d', nan),
        'ki-inf.bin': current_tip_field(p1, PID + 24, '<d', float('inf')),
        'max-inf.bin': current_tip_field(p1, PID + 0, '<d', float('inf')),
        'min-above-max.bin': current_tip_field(p1, PID + 8, '<d', 5.0),
        'max-i-below-min-i.bin': current_tip_field(p1, PID + 40, '<h', -32768),
        'calibration-reversed.bin': current_tip_field(p1, 0, '<HHH', 4095, 10, 0),
        'current-tip-255.bin': with_field(p1, CURRENT_TIP, '<B', 255),
        'tip-count-255.bin': with_field(p1, 656, '<B', 255),
        'tip-count-0.bin': with_field(p1, 656, '<B', 0),
        'set-temperature-65535.bin': with_field(p1, 658, '<H', 65535),
        'sleep-times-0xffff.bin': with_field(p1, 6, '<HHH', 65535, 65535, 65535),
        'name-unterminated.bin': with_field(p1, TIPS + TIP * p1[CURRENT_TIP] + 6, '<5s', b'\x7f' * 5),
        # A person's use after the page: every action, both directions, one to four detents.
        'factory-p1-used.bin': p1 + bytes(range(0, 64, 2)),
    })
    write('settings_restore', restore)
    pages.update({'empty.bin': b'', 'one-past-2k.bin': erased + b'\xff', 'erased-1k.bin': erased[:PAGE]})
    write('page_file', pages)

    write('stored_page', {
        'not-base64.txt': '!!!',
        'three-bytes.txt': 'AAAA',
        'empty.txt': '',
        'factory-p1.txt': base64.b64encode(p1).decode(),
        'factory-p1-settings-page-only.txt': base64.b64encode(p1[:PAGE]).decode(),
        'zeros-2k.txt': base64.b64encode(bytes(2 * PAGE)).decode(),
        'foreign-2k.txt': base64.b64encode(foreign).decode(),
        'stray-bits.txt': 'AB==',
    })

    scenarios = {
        'after-93-lines.scn': 'after 1666666min click\n' * 93,
        'turn-every-1666666min.scn': 'at 1s turn +1000 every 1666666min\n',
        'zeros.scn': bytes(4096),  # what `run /dev/zero` reads, cut short
        'longest.scn': 'at 100000000s click\nafter 1ms click\n',
        'within-past-the-end.scn': 'at 1666666min expect set 320 within 1min\n',
        'every-action.scn': ''.join(line + '\n' for line in [
            'at 0s turn +3', 'after 250ms turn -2 over 1s', 'after 1s turn +4 every 120ms',
            'after 1s press-turn 1', 'after 1s click', 'after 1s long-click', 'after 1s stand lift',
            'after 1s stand rest', 'after 1s load on', 'after 1s load off', 'after 1s tip remove',
            'after 1s tip insert', 'after 1s tip select B', 'after 1s fault thermocouple-short',
            'after 1s fault amp-stuck 4095', 'after 1s fault heater-open', 'after 1s fault clear',
            'after 1s power-cycle', 'after 1s screenshot shots/a.png',
            'after 1s expect mode set within 2s', 'after 1s expect screen main',
            'after 1s expect reading 318..322', 'after 1s expect tip-temp 320+-3',
            'after 1s expect set 320', 'after 1s expect duty 0..100', 'after 1s expect buzzer off',
            'after 1s expect panel matches golden/x.png', 'end']),
    }
    for path in sorted((REPO / 'tests' / 'scenarios').glob('*.scn')) + [REPO / 'apps/tipctl-sim/demo.scn']:
        scenarios[path.name] = path.read_bytes()
    write('scenario', scenarios)


if __name__ == '__main__':
    main()
