#!/usr/bin/env python3
"""Runs the stages of `make test` side by side and prints only what matters.

  tools/test-stages.py [--queue 'TARGET...'] STAGE...

A STAGE is NAME=CHECK[@BUILD,...]: CHECK and each BUILD are make targets. Every BUILD runs once,
before the checks that need it, however many stages name it; its output goes to the log of the
first stage that names it. NAME/REGEX=CHECK[@BUILD,...] shares the run of CHECK with the stage
that names CHECK first: the tests of that CTest run whose names match REGEX are this stage's.

The builds and the targets named in --queue (the CTest runs) go one at a time, in the order of
--queue and then in the order the stages name them, each with all the jobs (JOBS=N on its make
command line). The other checks are light (one process each, or mostly waiting, and over in
seconds): each starts with one job as soon as its builds are done, beside whatever else runs. A
light check thus takes a core from the heavy step for a while; leaving the heavy step fewer jobs
instead would leave those cores idle for the rest of its run, since CTest and ninja keep the job
count they start with. JOBS in the environment is the number of jobs (default: the processors
this process may use); MAKE is the make command (default: make).

Prints a line as each stage starts, a stage's own output when something in it failed (as soon as
it is done), then one summary line per stage in the order given, a failed stage's naming its log,
and, as the very last line, the total "N passed, M failed". Exits 1 if anything failed. A check or build that stops before
reporting counts as one failure of each stage that needed it. Each stage's output is in
build/test-logs/NAME.log.
"""
import argparse
import os
import re
import shlex
import subprocess
import sys
from dataclasses import dataclass, field

LOGS = "build/test-logs"

# CTest's lines: "    Start 12: name", "  3/99 Test  #12: name ....***Failed    0.52 sec" and the
# closing count "97% tests passed, 3 tests failed out of 99".
CTEST_START = re.compile(r"^\s*Start\s+\d+: (.+?)\s*$")
CTEST_RESULT = re.compile(r"^\s*\d+/\d+ Test\s+#\d+: (.+?) \.+ *(?:\*\*\*)?(\S.*?)\s+[0-9.]+ sec\s*$")
CTEST_TOTAL = re.compile(r"^\d+% tests passed, \d+ tests? failed out of \d+")
CTEST_LISTED = re.compile(r"^\s+\d+ - (.+) \(")
# The other checks end with "WHAT: N passed, M failed" (the budget check, the web page, the format
# check).
CHECK_TOTAL = re.compile(r"^[a-z][a-z ]*: (\d+) passed, (\d+) failed")
# What a failed stage's shown log leaves out: build progress and passing tests.
NOISE = re.compile(r"^ *Start +\d+:|Test +#\d+: .* Passed +[0-9.]+ sec$|^\[\d+/\d+\] ")


@dataclass
class Step:
    """One make target, run once."""
    target: str
    heavy: bool
    needs: list = field(default_factory=list)
    log: str = ""
    process: subprocess.Popen = None
    status: int = None       # make's exit status once done; -1: not run
    skipped_for: str = ""    # the build that failed, when not run

    @property
    def done(self):
        return self.status is not None


@dataclass
class Stage:
    name: str
    check: str
    regex: re.Pattern = None   # this stage's share of another stage's CTest run
    builds: list = field(default_factory=list)
    started: bool = False
    reported: bool = False
    passed: int = 0
    failed: int = 0
    skipped: int = 0
    note: str = ""


def parse_stage(text):
    match = re.fullmatch(r"([A-Za-z0-9_-]+)(?:/([^=]+))?=([^@\s]+)(?:@(\S+))?", text)
    if not match:
        sys.exit(f"test-stages: not NAME[/REGEX]=CHECK[@BUILD,...]: {text}")
    name, regex, check, builds = match.groups()
    return Stage(name, check, re.compile(regex) if regex else None,
                 builds.split(",") if builds else [])


def default_jobs():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


class Runner:
    def __init__(self, stages, queue, jobs, make):
        self.stages, self.jobs, self.make = stages, jobs, make
        self.steps = {}   # target -> Step
        self.owner = {}   # target -> the stage whose log has its output
        for stage in stages:
            for target in stage.builds:
                self.add_step(target, True, [], stage)
        for stage in stages:
            step = self.add_step(stage.check, stage.check in queue, [], stage)
            step.needs += [b for b in stage.builds if b not in step.needs]
        # The one-at-a-time line: the queue's order first, then the builds as the stages name them.
        heavy = [t for t in queue if t in self.steps]
        heavy += [t for t, s in self.steps.items() if s.heavy and t not in heavy]
        self.heavy_order = heavy
        os.makedirs(f"{LOGS}/steps", exist_ok=True)

    def add_step(self, target, heavy, needs, stage):
        if target not in self.steps:
            self.steps[target] = Step(target, heavy, needs, f"{LOGS}/steps/{target}.log")
            self.owner[target] = stage
        return self.steps[target]

    # ---- scheduling

    def ready(self, step):
        for need in step.needs:
            build = self.steps[need]
            if not build.done:
                return False
            if build.status != 0 and not step.done:
                step.status, step.skipped_for = -1, need
                return False
        return not step.done and step.process is None

    def start(self, step, jobs):
        for stage in self.stages:
            if not stage.started and (step.target == stage.check or step.target in stage.builds):
                stage.started = True
                steps = " ".join(stage.builds + [stage.check])
                share = f" (its tests {stage.regex.pattern})" if stage.regex else ""
                print(f"{stage.name}: make {steps}{share} (log: {LOGS}/{stage.name}.log)", flush=True)
        with open(step.log, "w") as out:
            step.process = subprocess.Popen(
                shlex.split(self.make) + ["--no-print-directory", step.target, f"JOBS={jobs}"],
                stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)

    def start_what_can_start(self):
        for step in self.steps.values():
            if not step.heavy and self.ready(step):
                self.start(step, 1)
        if any(s.heavy and s.process for s in self.steps.values()):
            return
        # The first in line that can start: a check waiting for its builds lets them go first.
        for target in self.heavy_order:
            step = self.steps[target]
            if self.ready(step):
                self.start(step, self.jobs)
                return

    def run(self):
        while True:
            self.start_what_can_start()
            self.report_finished_stages()
            running = [s for s in self.steps.values() if s.process]
            if not running:
                break
            pid, code = os.waitpid(-1, 0)
            for step in running:
                if step.process.pid == pid:
                    step.status = step.process.returncode = os.waitstatus_to_exitcode(code)
                    step.process = None
        for step in self.steps.values():   # a check left waiting for a build that failed
            if not step.done:
                self.ready(step)
        self.report_finished_stages()
        for stage in self.stages:
            extra = f" ({stage.skipped} skipped)" if stage.skipped else ""
            log = f" (log: {LOGS}/{stage.name}.log)" if stage.failed else ""
            print(f"{stage.name}: {stage.passed} passed, {stage.failed} failed{stage.note}{extra}{log}")
        passed = sum(s.passed for s in self.stages)
        failed = sum(s.failed for s in self.stages)
        print(f"{passed} passed, {failed} failed", flush=True)
        return 1 if failed else 0

    # ---- results

    def report_finished_stages(self):
        done = [stage for stage in self.stages if not stage.reported and
                all(self.steps[t].done for t in stage.builds + [stage.check])]
        logs = {}
        for stage in done:
            stage.reported = True
            logs[stage.name] = self.stage_log(stage)
            with open(f"{LOGS}/{stage.name}.log", "w") as out:
                out.writelines(logs[stage.name])
            self.count(stage, logs[stage.name])
        # A run that failed with no failed test in any stage sharing it: its owner's failure.
        for stage in done:
            check = self.steps[stage.check]
            sharers = [s for s in self.stages if s.check == stage.check]
            if self.owner[check.target] is stage and check.status not in (0, -1) and \
                    all(s.failed == 0 for s in sharers):
                stage.failed = 1
                stage.note = (f" (make {check.target} stopped with status {check.status} "
                              "before its checks finished)")
        for stage in done:
            if stage.failed:
                print(f"---- {stage.name} failed; {LOGS}/{stage.name}.log without build progress and "
                      "passing tests:")
                shown = [l for l in logs[stage.name] if not NOISE.search(l)]
                sys.stdout.writelines(shown[-150:])
                print("----", flush=True)

    def stage_log(self, stage):
        lines = []
        for target in stage.builds + [stage.check]:
            step = self.steps[target]
            if self.owner[target] is not stage and target != stage.check:
                continue
            if step.status == -1:
                lines.append(f"make {target}: not run, make {step.skipped_for} failed\n")
                continue
            with open(step.log, errors="replace") as log:
                output = log.readlines()
            if target == stage.check:
                output = self.share(stage, output)
            lines += output
        return lines

    def share(self, stage, lines):
        """The lines of a shared CTest run that are this stage's: its tests' lines and output,
        and the run's own lines (its header, its closing lines, make's)."""
        sharers = [s for s in self.stages if s.check == stage.check]
        if len(sharers) == 1:
            return lines

        def belongs(name):
            mine = [s for s in sharers if s.regex and s.regex.search(name)]
            return mine[0] is stage if mine else stage.regex is None

        kept, current, closing = [], None, False
        for line in lines:
            test = CTEST_START.match(line) or CTEST_RESULT.match(line)
            if test:
                current = test.group(1)
            elif CTEST_TOTAL.match(line):
                current, closing = None, True
            listed = CTEST_LISTED.match(line) if closing else None
            if listed:
                if belongs(listed.group(1)):
                    kept.append(line)
            elif current is None or belongs(current):
                kept.append(line)
        return kept

    def count(self, stage, lines):
        check = self.steps[stage.check]
        for target in stage.builds + [stage.check]:
            step = self.steps[target]
            if step.status != -1:
                continue
            build = self.steps[step.skipped_for]
            stage.failed = 1
            if self.owner[build.target] is stage:
                stage.note = f" (make {build.target} stopped with status {build.status})"
            else:
                stage.note = (f" (not run: make {build.target} failed, see "
                              f"{LOGS}/{self.owner[build.target].name}.log)")
            return
        results = [m.group(2) for m in map(CTEST_RESULT.match, lines) if m]
        if results:
            stage.passed = sum(r == "Passed" for r in results)
            stage.skipped = sum(r in ("Skipped", "Not Run (Disabled)") for r in results)
            stage.failed = len(results) - stage.passed - stage.skipped
        else:
            totals = [m for m in map(CHECK_TOTAL.match, lines) if m]
            if totals:
                stage.passed, stage.failed = int(totals[-1].group(1)), int(totals[-1].group(2))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--queue", default="", help="CTest runs, one at a time in this order")
    parser.add_argument("stages", nargs="+")
    args = parser.parse_args()
    jobs = int(os.environ.get("JOBS") or default_jobs())
    runner = Runner([parse_stage(s) for s in args.stages], args.queue.split(), max(1, jobs),
                    os.environ.get("MAKE", "make"))
    sys.exit(runner.run())


if __name__ == "__main__":
    main()
