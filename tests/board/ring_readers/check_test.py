#!/usr/bin/env python3
"""The ring readers' check against planted faults: it reports every line of planted.cpp marked
"planted" and no other line, and passes the firmware as it is.
  check_test.py CHECKER FIXTURE FIRMWARE_ROOT"""
import pathlib
import re
import subprocess
import sys

checker, fixture, root = sys.argv[1:4]
planted = {
    n for n, line in enumerate(pathlib.Path(fixture).read_text().splitlines(), 1)
    if "// planted" in line
}
run = subprocess.run([sys.executable, checker, fixture], capture_output=True, text=True)
reported = {int(m.group(1)) for m in re.finditer(r"^[^\n]*:(\d+): ", run.stdout, re.M)}
failed = False
if run.returncode != 1:
    print(f"the check ended with {run.returncode} over the planted faults, not 1")
    failed = True
for n in sorted(planted - reported):
    print(f"planted fault at line {n} not reported")
    failed = True
for n in sorted(reported - planted):
    print(f"line {n} reported, but nothing is planted there")
    failed = True
clean = subprocess.run([sys.executable, checker] + [f"{root}/{d}" for d in ("Src", "Inc", "Drivers")],
                       capture_output=True, text=True)
if clean.returncode != 0:
    print("the firmware itself fails the check:\n" + clean.stdout + clean.stderr)
    failed = True
if failed:
    print(run.stdout + run.stderr)
sys.exit(1 if failed else 0)
