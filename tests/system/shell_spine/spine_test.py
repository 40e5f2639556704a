#!/usr/bin/env python3
"""The shell spine end to end: Shell.efi booted in the emulator in script
mode, each case's transcript compared with the one it prescribes. (The
cases that need only typed lines are in lines.cases, for tests/system/run.py;
run_spine.sh runs both.)

Cases live in *.spine files next to this script:

    ### name
    args: -nostartup -noversion -nomap     (the shell's load options)
    emu: --mark-attributes                 (extra emulator options; {tests} is
                                            the build's test-image directory)
    rc: 3                                  (expected exit status, default 0)
    file: a.txt = hex fffe6100             (volume file before the run)
    file: b.txt = text abc\\r\\n             (escapes: \\r \\n \\t \\\\)
    file: efi/tools/p.efi = image app_probe  (a test image of the build)
    expect: a.txt = hex fffe6100           (volume file after the run)
    absent: c.txt                          (volume file that must not exist)
    cell: 1 0 0F set                       (screen at exit: text from row 1,
                                            column 0, every cell attribute 0F)
    stdin: raw text\\n                      (extra input typed before the lines)
    ---
    Shell> echo a
    a
    Shell> exit

Below "---" is the expected transcript. The text typed is taken from the
prompt lines ("Shell> " or "FS0:\\> "); a line "<<< text" is input typed
without a prompt (a key for pause, say) and does not appear in the
transcript; a line "| text" is output that only looks like a prompt (a
script's echoed line) and is expected as "text". Every run uses the virtual clock and fails on leaks.

usage: spine_test.py [--emu PATH] [--shell PATH] [-k NAME] [-v]
"""
import argparse
import glob
import random
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
MARKER = re.compile(r"\{a=[0-9A-Fa-f]{2}\}")
PROMPT = re.compile(r"^(Shell> |[A-Za-z0-9]+:[^>]*\\> )(.*)$")


def unescape(text):
    return text.encode("latin-1").decode("unicode_escape").encode("latin-1")


def parse_bytes(desc, images=None):
    kind, _, value = desc.strip().partition(" ")
    if kind == "image":
        return ("image", value.strip())
    if kind == "hex":
        return bytes.fromhex(value.replace(" ", ""))
    if kind == "text":
        return unescape(value)
    if kind == "utf16":
        return b"\xff\xfe" + unescape(value).decode("latin-1").encode("utf-16-le")
    raise ValueError("bad byte description: " + desc)


class Case:
    def __init__(self, name, source):
        self.name, self.source = name, source
        self.args, self.emu, self.rc = [], [], 0
        self.files, self.expect, self.absent = {}, {}, []
        self.stdin, self.transcript = b"", []
        self.boot = None
        self.cells = []
        self.machine = []


def load_cases(path):
    cases, case, body = [], None, False
    for number, line in enumerate(open(path, encoding="utf-8").read().split("\n"), 1):
        if line.startswith("### "):
            case, body = Case(line[4:].strip(), "%s:%d" % (os.path.basename(path), number)), False
            cases.append(case)
            continue
        if case is None:
            continue
        if body:
            case.transcript.append(line)
            continue
        if line.strip() == "---":
            body = True
        elif line.strip() and not line.startswith("#"):
            key, _, value = line.partition(":")
            key = key.strip()
            if key == "args":
                case.args = shlex.split(value)
            elif key == "emu":
                case.emu = value.split()
            elif key == "rc":
                case.rc = int(value)
            elif key in ("file", "expect"):
                name, _, desc = value.partition("=")
                (case.files if key == "file" else case.expect)[name.strip()] = parse_bytes(desc)
            elif key == "absent":
                case.absent.append(value.strip())
            elif key == "machine":
                case.machine.append(value.strip())
            elif key == "cell":
                row, column, attribute, text = value.strip().split(" ", 3)
                case.cells.append((int(row), int(column), attribute.upper(), text))
            elif key == "boot":
                case.boot = value.strip()
            elif key == "stdin":
                case.stdin += unescape(value.strip())
            else:
                raise ValueError("%s: unknown key %s" % (case.source, key))
    for c in cases:
        while c.transcript and c.transcript[-1] == "":
            c.transcript.pop()
    return cases


def split_transcript(case):
    """The input to type and the transcript expected."""
    typed, expected = [case.stdin], []
    for line in case.transcript:
        if line.startswith("<<< "):
            typed.append(unescape(line[4:]))
            continue
        if line.startswith("| "):
            expected.append(line[2:])
            continue
        m = PROMPT.match(MARKER.sub("", line))
        if m:
            typed.append(m.group(2).encode("utf-8") + b"\n")
        expected.append(line)
    return b"".join(typed), "\n".join(expected)


def check_cells(cells, path):
    """Text and attributes of screen cells in the snapshot at exit."""
    lines = open(path, encoding="utf-8").read().split("\n")
    rows = int(lines[0].split()[1].split("x")[1])
    text, attributes = lines[1:1 + rows], lines[2 + rows:2 + 2 * rows]
    problems = []
    for row, column, attribute, wanted in cells:
        got = text[row][column:column + len(wanted)]
        got_attributes = attributes[row][2 * column:2 * (column + len(wanted))]
        if got != wanted or got_attributes != attribute * len(wanted):
            problems.append("screen %d,%d holds %r in %s, expected %r in %s" %
                            (row, column, got, got_attributes, wanted, attribute))
    return problems


def machine_options(case, work):
    """The emulator options that boot the case's machine file (written into
    work), or none for the default machine."""
    if not case.machine:
        return []
    path = os.path.join(work, "machine")
    with open(path, "w") as f:
        f.write("\n".join(case.machine) + "\n")
    return ["--machine", path]


def run_case(case, emu, shell, verbose):
    work = tempfile.mkdtemp(prefix="spine-")
    volume = os.path.join(work, "volume")
    os.mkdir(volume)
    try:
        for name, data in case.files.items():
            target = os.path.join(volume, name)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            if isinstance(data, tuple):
                shutil.copy(os.path.join(os.path.dirname(shell), "tests", data[1] + ".efi"), target)
                continue
            with open(target, "wb") as f:
                f.write(data)
        typed, expected = split_transcript(case)
        image = shell
        if case.boot:
            shutil.copy(shell, os.path.join(volume, "Shell.efi"))
            image = os.path.join(os.path.dirname(shell), "tests", case.boot + ".efi")
        screen = os.path.join(work, "screen")
        extra = machine_options(case, work)
        command = [emu, "--virtual-clock", "--fail-on-leak", "--screen", screen] + extra + ["--volume", volume,
                   "--vars", os.path.join(work, "variables")] + \
            [a.replace("{volume}", volume).replace("{tests}", os.path.join(os.path.dirname(shell), "tests"))
                    for a in case.emu] + [image] + case.args
        result = subprocess.run(command, input=typed, capture_output=True, timeout=60)
        got = result.stdout.decode("utf-8", "replace").rstrip("\n")
        problems = []
        if got != expected:
            problems.append("transcript differs:\n--- expected\n%s\n--- got\n%s" % (expected, got))
        if result.returncode != case.rc:
            problems.append("exit status %d, expected %d" % (result.returncode, case.rc))
        for name, data in case.expect.items():
            path = os.path.join(volume, name)
            actual = open(path, "rb").read() if os.path.exists(path) else None
            if actual != data:
                problems.append("%s holds %s, expected %s" % (name, actual.hex() if actual is not None else "nothing",
                                                              data.hex()))
        if case.cells:
            problems += check_cells(case.cells, screen)
        for name in case.absent:
            if os.path.exists(os.path.join(volume, name)):
                problems.append("%s should not exist" % name)
        if problems and verbose:
            problems.append("stderr:\n" + result.stderr.decode("utf-8", "replace"))
        return problems
    finally:
        shutil.rmtree(work, ignore_errors=True)


def bulk_case(name, typed, must_contain, machine=()):
    """A generated case: its input, a text its transcript must end with, and
    the lines of a machine file to boot with (none: the default machine)."""
    case = Case(name, "generated")
    case.stdin = typed + b"exit\n"
    case.must_contain = must_contain
    case.machine = list(machine)
    return case


def generated_cases():
    rng = random.Random(4)
    junk = bytes(rng.choice([b for b in range(256) if b not in (0x0d, 0x0a)]) for _ in range(3000))
    lines = [junk[i:i + 100] for i in range(0, len(junk), 100)]
    return [
        bulk_case("over-long line", b"echo " + b"x" * 5000 + b"\n", "Shell> exit"),
        # More than a 64 KiB volatile store holds: the sets beyond it fail
        # with a message, the ones before stay usable, and a failed update
        # keeps the old value.
        bulk_case("thousands of variables",
                  b"".join(b"set -v v%d %d\n" % (i, i) for i in range(3000)) + b"set -v v5 " + b"y" * 1900 +
                  b"\necho [%v5%] [%v999%]\n",
                  "set: Unable to set v5\nShell> echo [%v5%] [%v999%]\n[5] [999]",
                  machine=["[variables]", "volatile-size = 64K"]),
        bulk_case("thousands of aliases",
                  b"".join(b"alias -v a%d \"echo %d\"\n" % (i, i) for i in range(1000)) + b"a999 said\n",
                  "999 said"),
        bulk_case("binary junk typed", b"\n".join(lines) + b"\n", "Shell> exit"),
    ]


def run_generated(case, emu, shell):
    work = tempfile.mkdtemp(prefix="spine-")
    try:
        command = [emu, "--virtual-clock", "--fail-on-leak", "--vars", os.path.join(work, "variables")] + \
            machine_options(case, work) + [shell, "-nostartup", "-noversion", "-nomap"]
        result = subprocess.run(command, input=case.stdin, capture_output=True, timeout=120)
        got = result.stdout.decode("utf-8", "replace")
        problems = []
        if result.returncode != 0:
            problems.append("exit status %d" % result.returncode)
        if case.must_contain not in got[-2000:]:
            problems.append("transcript does not end with %r: ...%s" % (case.must_contain, got[-300:]))
        return problems
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--emu", default=os.path.join(ROOT, "build", "bin", "uefi-emu"))
    parser.add_argument("--shell", default=os.path.join(ROOT, "build", "x64", "Shell.efi"))
    parser.add_argument("-k", dest="only", help="run the cases whose name contains this")
    parser.add_argument("-v", action="store_true")
    args = parser.parse_args()
    failed = total = 0
    for path in sorted(glob.glob(os.path.join(HERE, "*.spine"))):
        for case in load_cases(path):
            if args.only and args.only not in case.name:
                continue
            total += 1
            problems = run_case(case, args.emu, args.shell, args.v)
            if problems:
                failed += 1
                print("FAIL %s (%s)" % (case.name, case.source))
                for p in problems:
                    print("  " + p.replace("\n", "\n  "))
            elif args.v:
                print("ok   %s" % case.name)
    for case in generated_cases():
        if args.only and args.only not in case.name:
            continue
        total += 1
        problems = run_generated(case, args.emu, args.shell)
        if problems:
            failed += 1
            print("FAIL %s (generated)" % case.name)
            for p in problems:
                print("  " + p)
        elif args.v:
            print("ok   %s" % case.name)
    print("%d of %d spine cases passed" % (total - failed, total))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
