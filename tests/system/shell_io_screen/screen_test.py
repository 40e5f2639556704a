#!/usr/bin/env python3
"""Line editor and console logger cases whose point is the screen's cell
layout: Shell.efi in the emulator (script mode, virtual clock, leak check)
with a screen snapshot at the end, compared with the expected screen.

Cases live in *.screens files next to this script:

    ### name
    args: -nomap -noversion -nostartup     (the shell's load options)
    file: mk.nsh = text alias z01 echo\\n   (a file of FS0:, escapes \\n \\t \\\\)
    keys: echo abc<Left>Z\\n                (typed; repeatable, joined)
    rc: 122                                (expected exit status, default 0)
    ---
    screen 80x25 mode 0 cursor 12,0 visible attribute 07
    Shell> echo abZc

Below "---": the snapshot's header line, then the screen's rows with their
trailing blanks removed; rows after the last one given must be blank. Keys:
<Up> <Down> <Left> <Right> <Home> <End> <Ins> <Del> <PgUp> <PgDn> <F7> <Esc>
<Tab> <BS> <C-s>, and <Left*20> repeats a key.

usage: screen_test.py [--emu PATH] [--shell PATH] [-k NAME] [-v]
"""
import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
KEYS = {"Up": "\x1b[A", "Down": "\x1b[B", "Right": "\x1b[C", "Left": "\x1b[D", "Home": "\x1b[H", "End": "\x1b[F",
        "Ins": "\x1b[2~", "Del": "\x1b[3~", "PgUp": "\x1b[5~", "PgDn": "\x1b[6~", "F7": "\x1b[18~", "Esc": "\x1b",
        "Tab": "\t", "BS": "\x7f", "C-s": "\x13"}


def unescape(text):
    return text.replace("\\\\", "\0").replace("\\n", "\n").replace("\\t", "\t").replace("\0", "\\")


def typed(text):
    def key(m):
        name, _, count = m.group(1).partition("*")
        if name not in KEYS:
            raise ValueError("unknown key <%s>" % m.group(1))
        return KEYS[name] * int(count or 1)
    return re.sub(r"<([A-Za-z0-9-]+(?:\*\d+)?)>", key, unescape(text)).encode("utf-8")


class Case:
    def __init__(self, name, source):
        self.name, self.source = name, source
        self.args, self.files, self.keys, self.rc, self.screen = [], {}, b"", 0, []


def load(path):
    cases, case, body = [], None, False
    for line in open(path, encoding="utf-8").read().split("\n"):
        if line.startswith("### "):
            case, body = Case(line[4:].strip(), path), False
            cases.append(case)
        elif case is None or (not body and (not line.strip() or line.startswith("#"))):
            continue
        elif body:
            case.screen.append(line)
        elif line == "---":
            body = True
        else:
            key, _, value = line.partition(": ")
            if key == "args":
                case.args = value.split()
            elif key == "file":
                name, _, desc = value.partition(" = ")
                kind, _, data = desc.partition(" ")
                if kind != "text":
                    raise ValueError("%s: file kinds: text" % path)
                case.files[name.strip()] = unescape(data).encode("utf-8")
            elif key == "keys":
                case.keys += typed(value)
            elif key == "rc":
                case.rc = int(value)
            else:
                raise ValueError("%s: unknown line %r" % (path, line))
    for c in cases:
        while c.screen and not c.screen[-1].strip():
            c.screen.pop()
    return cases


def run(case, emu, shell, verbose):
    work = tempfile.mkdtemp(prefix="screentest-")
    try:
        volume = os.path.join(work, "fs0")
        os.mkdir(volume)
        for name, data in case.files.items():
            target = os.path.join(volume, name)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as f:
                f.write(data)
        snapshot = os.path.join(work, "screen")
        command = [emu, "--script", "--virtual-clock", "--fail-on-leak", "--screen", snapshot, "--volume", volume,
                   "--vars", os.path.join(work, "variables"), shell] + case.args
        result = subprocess.run(command, input=case.keys, capture_output=True, timeout=60)
        problems = []
        if result.returncode != case.rc:
            problems.append("exit status %d, expected %d" % (result.returncode, case.rc))
        if not os.path.exists(snapshot):
            problems.append("no screen snapshot")
        else:
            lines = open(snapshot, encoding="utf-8").read().split("\n")
            header = lines[0]
            size = re.match(r"screen (\d+)x(\d+)", header)
            rows = [r.rstrip() for r in lines[1:1 + int(size.group(2))]] if size else []
            while rows and not rows[-1]:
                rows.pop()
            got = [header] + rows
            if got != case.screen:
                problems.append("screen differs:\n--- expected\n%s\n--- got\n%s" %
                                ("\n".join(case.screen), "\n".join(got)))
        if problems and verbose:
            problems.append("stderr:\n" + result.stderr.decode("utf-8", "replace"))
        return problems
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description="Screen-layout cases of the line editor and console logger.")
    ap.add_argument("--emu", default=os.path.join(ROOT, "build", "bin", "uefi-emu"))
    ap.add_argument("--shell", default=os.path.join(ROOT, "build", "x64", "Shell.efi"))
    ap.add_argument("-k", default="", help="run cases whose name contains this")
    ap.add_argument("-v", action="store_true")
    opts = ap.parse_args()
    for needed in (opts.emu, opts.shell):
        if not os.path.exists(needed):
            print("missing %s (run make)" % needed)
            return 2
    cases = [c for p in sorted(glob.glob(os.path.join(HERE, "*.screens"))) for c in load(p) if opts.k in c.name]
    failed = 0
    for case in cases:
        problems = run(case, opts.emu, opts.shell, opts.v)
        if problems:
            failed += 1
            print("FAIL %s (%s)\n%s" % (case.name, os.path.basename(case.source), "\n".join(problems)))
        elif opts.v:
            print("ok   %s" % case.name)
    print("%d of %d screen cases passed" % (len(cases) - failed, len(cases)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
