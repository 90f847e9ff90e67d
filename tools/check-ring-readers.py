#!/usr/bin/env python3
"""Every reader of the sample ring says so at a work point before it reads.

  tools/check-ring-readers.py [ROOT...]   (default: the firmware folders Src, Inc, Drivers)

The DMA writes the ring `adc_measures` behind the firmware's back. On the PC the virtual board
writes the ring's words only when the firmware says it reads them
(`platform_readsSamples(CHANNEL)`, platform/hal/work_points.h), so a function that reads the ring
without saying so first reads stale words there, and nothing else would notice. This check reads
the C++ of the firmware and fails (exit status 1, one line per finding) when a function

  - names the ring without a `platform_readsSamples` before the first mention (the one statement
    that hands the ring to the DMA, HAL_ADCEx_MultiModeStart_DMA, writes nothing and is allowed);
  - reads a field of a sample set whose input it did not name: each field belongs to one DMA
    word, and the board brings the words of the channel named up to date, not the others;
  - begins a piece of work (`platform_workBegins`) between its `platform_readsSamples` and its
    last mention of the ring: the work moves the board's clock, and the ring would be read as it
    was before it.

It is a reader of tokens, not a compiler: a function is a brace block at namespace or class level
that follows a closing parenthesis; comments, strings and preprocessor lines are skipped.
"""
import pathlib
import re
import sys

RING = "adc_measures"
MARK_READ = "platform_readsSamples"
MARK_WORK = "platform_workBegins"
DMA_START = "HAL_ADCEx_MultiModeStart_DMA"
# A sample set's fields and the channel named before reading each: the two fields of one DMA word
# come with the channel that word converts on ADC1 (Drivers/generalIO/adc_global.h).
FIELD_CHANNELS = {
    "iron": "IRON_ADC_CHANNEL",
    "supply": "IRON_ADC_CHANNEL",
    "cold_junction": "COLD_JUNCTION_ADC_CHANNEL",
    "reference": "COLD_JUNCTION_ADC_CHANNEL",
}
FIRMWARE_DIRS = ("Src", "Inc", "Drivers")
SOURCE_SUFFIXES = {".cpp", ".h", ".hpp", ".cc"}
AFTER_PARAMETERS = {"const", "noexcept", "override", "final", "volatile"}

TOKEN = re.compile(
    r"""(?P<skip>//[^\n]*|/\*.*?\*/|^[ \t]*\#(?:\\\n|[^\n])*)
      | (?P<string>"(?:\\.|[^"\\\n])*"|'(?:\\.|[^'\\\n])*')
      | (?P<word>[A-Za-z_]\w*)
      | (?P<number>\d[\w.']*)
      | (?P<punct>->|::|[{}()\[\];,.:<>=&*+\-!~?%^|/])
      | (?P<space>\s+)
      | (?P<other>.)""",
    re.S | re.M | re.X,
)


class Token:
    __slots__ = ("text", "line")

    def __init__(self, text, line):
        self.text = text
        self.line = line


def tokens(source):
    """The tokens of a C++ source, with their line numbers; comments and directives left out."""
    out = []
    line = 1
    for m in TOKEN.finditer(source):
        text = m.group(0)
        if m.lastgroup == "string":
            out.append(Token('""', line))
        elif m.lastgroup not in ("skip", "space"):
            out.append(Token(text, line))
        line += text.count("\n")
    return out


def matching(toks, i, opening, closing):
    """Index of the token closing the bracket opened at toks[i]."""
    depth = 0
    for j in range(i, len(toks)):
        if toks[j].text == opening:
            depth += 1
        elif toks[j].text == closing:
            depth -= 1
            if depth == 0:
                return j
    return len(toks) - 1


def function_name(toks, brace):
    """The name of the function whose body opens at toks[brace], or None if it is no function."""
    j = brace - 1
    while j >= 0 and toks[j].text in AFTER_PARAMETERS:
        j -= 1
    if j < 0 or toks[j].text != ")":
        return None
    depth = 0
    while j >= 0:
        if toks[j].text == ")":
            depth += 1
        elif toks[j].text == "(":
            depth -= 1
            if depth == 0:
                break
        j -= 1
    name = toks[j - 1].text if j > 0 else "?"
    return name if re.match(r"[A-Za-z_]\w*$", name) else "?"


def opens_scope(toks, brace):
    """Whether the brace at toks[brace] opens a namespace, linkage block or class body."""
    for j in range(brace - 1, max(brace - 12, -1), -1):
        text = toks[j].text
        if text in ("namespace", "struct", "class", "union"):
            return True
        if text == '""' and j > 0 and toks[j - 1].text == "extern":
            return True
        if text in (";", "{", "}", "=", ")", "("):
            return False
    return False


def functions(toks):
    """(name, first token, last token) of every function body at namespace or class level."""
    found = []
    i = 0
    scopes = []  # closing indices of the scopes we are in
    while i < len(toks):
        while scopes and i > scopes[-1]:
            scopes.pop()
        if toks[i].text == "{":
            end = matching(toks, i, "{", "}")
            name = function_name(toks, i)
            if name is not None:
                found.append((name, i + 1, end))
                i = end + 1
                continue
            if opens_scope(toks, i):
                scopes.append(end)
            else:
                i = end + 1  # an initializer or enumeration: no code inside
                continue
        i += 1
    return found


def statement_around(toks, first, last, k):
    """The tokens of the statement (up to ';', '{' or '}') that holds toks[k]."""
    a = k
    while a > first and toks[a - 1].text not in (";", "{", "}"):
        a -= 1
    b = k
    while b < last and toks[b].text != ";":
        b += 1
    return [t.text for t in toks[a : b + 1]]


def marked_channels(toks, first, last):
    """(token index, channel) of each platform_readsSamples(...) call in a body."""
    marks = []
    for k in range(first, last):
        if toks[k].text == MARK_READ and k + 2 < last and toks[k + 1].text == "(":
            marks.append((k, toks[k + 2].text))
    return marks


def check_function(path, name, toks, first, last):
    mentions = [k for k in range(first, last) if toks[k].text == RING]
    reads = [k for k in mentions if DMA_START not in statement_around(toks, first, last, k)]
    if not reads:
        return []
    findings = []
    where = lambda k: f"{path}:{toks[k].line}"
    marks = marked_channels(toks, first, last)
    first_mark = marks[0][0] if marks else None
    if first_mark is None or first_mark > reads[0]:
        findings.append(
            f"{where(reads[0])}: {name}() reads the sample ring without {MARK_READ}() before it"
        )
    channels = {channel for _, channel in marks}
    for k in range(first, last - 1) if marks else ():
        field = toks[k + 1].text
        if toks[k].text in (".", "->") and field in FIELD_CHANNELS:
            if FIELD_CHANNELS[field] not in channels:
                findings.append(
                    f"{where(k)}: {name}() reads the ring's '{field}' without "
                    f"{MARK_READ}({FIELD_CHANNELS[field]})"
                )
    if first_mark is not None:
        for k in range(first_mark, reads[-1]):
            if toks[k].text == MARK_WORK:
                findings.append(
                    f"{where(k)}: {name}() begins work between {MARK_READ}() and its read of "
                    "the ring, which then reads the ring as it was before the work"
                )
    return findings


def check_file(path):
    toks = tokens(path.read_text(encoding="utf-8"))
    findings = []
    for name, first, last in functions(toks):
        findings += check_function(path, name, toks, first, last)
    return findings


def sources(roots):
    for root in roots:
        if root.is_file():
            yield root
        else:
            yield from sorted(p for p in root.rglob("*") if p.suffix in SOURCE_SUFFIXES)


def main(argv):
    here = pathlib.Path(__file__).resolve().parent.parent
    roots = [pathlib.Path(a) for a in argv] or [here / d for d in FIRMWARE_DIRS]
    missing = [r for r in roots if not r.exists()]
    if missing:
        print(f"no such file or folder: {missing[0]}", file=sys.stderr)
        return 2
    findings = []
    for path in sources(roots):
        findings += check_file(path)
    for f in findings:
        print(f)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
