#!/usr/bin/env python3
"""hexedit cases: Shell.efi in the emulator (script mode, virtual clock, leak
check) driven by typed keys, then the screen at the end and the bytes the
run left on the host (volume files, the disk image) compared with what the
case expects.

Cases live in *.hexcases files next to this script:

    ### name
    file: a.bin = hex 48656c6c6f         (a file of FS0:; also "text abc\\n",
                                         "pattern N": N bytes i*7 mod 256,
                                         "empty")
    volume: free = 100                   (a key of FS0:'s [volume] section)
    disk: pattern 65536                  (a [disk] over an image of N bytes
                                         i*7 mod 256, blocks of 512)
    disk-key: read-only = yes            (a key of its [disk] section)
    keys: fs0:\\nhexedit a.bin\\n41<C-s>\\n (typed; repeatable, joined)
    rc: 122                              (expected exit status, default 0;
                                         122: the input ended in the editor)
    expect: a.bin = hex 41656c6c6f       (the file after the run; kinds as
                                         for file:, "same" for unchanged)
    absent: b.bin                        (no such file after the run)
    files: a.bin b.bin                   (exactly these files on FS0:)
    disk-expect: 0x400 = hex 4142        (the disk equals its first contents
                                         with these bytes put in; repeatable;
                                         "disk-expect: same" for unchanged)
    attr: 3 10 2 70                      (row 3, column 10 (1-based), 2 cells
                                         of attribute 70 at the end)
    shows: No Block is Selected          (text the transcript holds: what was
                                         on screen on the way; repeatable)
    ---
    screen 80x25 mode 0 cursor 9,1 visible attribute 07
    UEFI HEXEDIT  a.bin

Below "---": the snapshot's header line, then the screen's rows with their
trailing blanks removed; rows after the last one given must be blank. Keys:
<Up> <Down> <Left> <Right> <Home> <End> <Ins> <Del> <PgUp> <PgDn> <F1>..<F12>
<Esc> <Tab> <BS> <Enter> <C-a>..<C-z>, and <Right*20> repeats a key.

usage: hex_test.py [--emu PATH] [--shell PATH] [-k NAME] [-v] [--regen]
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
        "Ins": "\x1b[2~", "Del": "\x1b[3~", "PgUp": "\x1b[5~", "PgDn": "\x1b[6~", "Esc": "\x1b", "Tab": "\t",
        "BS": "\x7f", "Enter": "\r"}
FKEYS = [11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24]
KEYS.update({"F%d" % (i + 1): "\x1b[%d~" % n for i, n in enumerate(FKEYS)})
KEYS.update({"C-%s" % c: chr(ord(c) - 96) for c in "abcdefghijklmnopqrstuvwxyz"})
ARGS = ["-nomap", "-noversion", "-nostartup"]


def unescape(text):
    return text.replace("\\\\", "\0").replace("\\n", "\n").replace("\\t", "\t").replace("\0", "\\")


def typed(text):
    def key(m):
        name, _, count = m.group(1).partition("*")
        if name not in KEYS:
            raise ValueError("unknown key <%s>" % m.group(1))
        return KEYS[name] * int(count or 1)
    return re.sub(r"<([A-Za-z0-9-]+(?:\*\d+)?)>", key, unescape(text)).encode("utf-8")


def pattern(size):
    return bytes((i * 7) & 0xFF for i in range(size))


def contents(desc):
    kind, _, data = desc.strip().partition(" ")
    if kind == "hex":
        return bytes.fromhex(data)
    if kind == "text":
        return unescape(data).encode("utf-8")
    if kind == "pattern":
        return pattern(int(data, 0))
    if kind == "empty":
        return b""
    raise ValueError("file kinds: hex, text, pattern, empty (%r)" % desc)


class Case:
    def __init__(self, name, source):
        self.name, self.source = name, source
        self.files, self.volume_keys, self.disk, self.disk_keys = {}, [], None, []
        self.keys, self.rc, self.screen = b"", 0, []
        self.expect, self.absent, self.only, self.disk_expect, self.attrs = {}, [], None, None, []
        self.shows = []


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
            if key == "file":
                name, _, desc = value.partition(" = ")
                case.files[name.strip()] = contents(desc)
            elif key == "volume":
                case.volume_keys.append(value)
            elif key == "disk":
                kind, _, size = value.partition(" ")
                if kind != "pattern":
                    raise ValueError("%s: disk kinds: pattern" % path)
                case.disk = pattern(int(size, 0))
            elif key == "disk-key":
                case.disk_keys.append(value)
            elif key == "keys":
                case.keys += typed(value)
            elif key == "rc":
                case.rc = int(value)
            elif key == "expect":
                name, _, desc = value.partition(" = ")
                case.expect[name.strip()] = None if desc.strip() == "same" else contents(desc)
            elif key == "absent":
                case.absent.append(value.strip())
            elif key == "files":
                case.only = sorted(value.split())
            elif key == "disk-expect":
                if case.disk_expect is None:
                    case.disk_expect = []
                if value.strip() != "same":
                    offset, _, desc = value.partition(" = ")
                    case.disk_expect.append((int(offset, 0), contents(desc)))
            elif key == "shows":
                case.shows.append(value)
            elif key == "attr":
                row, column, count, attribute = value.split()
                case.attrs.append((int(row), int(column), int(count), attribute.upper()))
            else:
                raise ValueError("%s: unknown line %r" % (path, line))
    for c in cases:
        while c.screen and not c.screen[-1].strip():
            c.screen.pop()
    return cases


def write_machine(case, work):
    lines = ["[volume]", "dir = fs0"] + case.volume_keys
    if case.disk is not None:
        with open(os.path.join(work, "disk.img"), "wb") as f:
            f.write(case.disk)
        lines += ["[disk]", "image = disk.img"] + case.disk_keys
    path = os.path.join(work, "machine.ini")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return path


def check_host(case, work, volume):
    problems = []
    for name, want in case.expect.items():
        path = os.path.join(volume, name)
        if not os.path.exists(path):
            problems.append("%s: missing" % name)
            continue
        got = open(path, "rb").read()
        want = case.files.get(name, b"") if want is None else want
        if got != want:
            problems.append("%s: %s, expected %s" % (name, got.hex(), want.hex()))
    for name in case.absent:
        if os.path.exists(os.path.join(volume, name)):
            problems.append("%s: should not exist" % name)
    if case.only is not None:
        got = sorted(n for n in os.listdir(volume) if not n.startswith(".uefi-emu"))
        if got != case.only:
            problems.append("files %s, expected %s" % (got, case.only))
    if case.disk_expect is not None:
        want = bytearray(case.disk)
        for offset, data in case.disk_expect:
            want[offset:offset + len(data)] = data
        got = open(os.path.join(work, "disk.img"), "rb").read()
        if got != bytes(want):
            diff = [i for i in range(min(len(got), len(want))) if got[i] != want[i]]
            problems.append("disk differs at %d bytes, first at 0x%x" % (len(diff) or abs(len(got) - len(want)),
                                                                       diff[0] if diff else min(len(got), len(want))))
    return problems


def run(case, emu, shell, verbose, regen):
    work = tempfile.mkdtemp(prefix="hextest-")
    try:
        volume = os.path.join(work, "fs0")
        os.mkdir(volume)
        for name, data in case.files.items():
            target = os.path.join(volume, name)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as f:
                f.write(data)
        snapshot = os.path.join(work, "screen")
        command = [emu, "--script", "--virtual-clock", "--fail-on-leak", "--screen", snapshot,
                   "--machine", write_machine(case, work), "--vars", os.path.join(work, "variables"), shell] + ARGS
        result = subprocess.run(command, input=case.keys, capture_output=True, timeout=60, cwd=work)
        problems = []
        if result.returncode != case.rc:
            problems.append("exit status %d, expected %d" % (result.returncode, case.rc))
        if not os.path.exists(snapshot):
            problems.append("no screen snapshot")
        else:
            lines = open(snapshot, encoding="utf-8").read().split("\n")
            size = re.match(r"screen (\d+)x(\d+)", lines[0])
            rows_count = int(size.group(2)) if size else 0
            rows = [r.rstrip() for r in lines[1:1 + rows_count]]
            attributes = lines[2 + rows_count:2 + 2 * rows_count]
            while rows and not rows[-1]:
                rows.pop()
            got = [lines[0]] + rows
            if regen:
                case.screen = got
            elif got != case.screen:
                problems.append("screen differs:\n--- expected\n%s\n--- got\n%s" %
                                ("\n".join(case.screen), "\n".join(got)))
            for row, column, count, attribute in case.attrs:
                cells = attributes[row - 1][2 * (column - 1):2 * (column - 1 + count)] if row <= len(attributes) else ""
                if cells != attribute * count:
                    problems.append("attributes at row %d column %d: %s, expected %s" %
                                    (row, column, cells, attribute * count))
        transcript = result.stdout.decode("utf-8", "replace")
        problems += ["the transcript never shows %r" % text for text in case.shows if text not in transcript]
        problems += check_host(case, work, volume)
        if problems and verbose:
            problems.append("stderr:\n" + result.stderr.decode("utf-8", "replace"))
        return problems
    finally:
        shutil.rmtree(work, ignore_errors=True)


def rewrite(path, cases):
    """--regen: the screens of path's cases replaced by what the runs showed."""
    out, lines, i = [], open(path, encoding="utf-8").read().split("\n"), 0
    by_name = {c.name: c for c in cases}
    current = None
    while i < len(lines):
        line = lines[i]
        if line.startswith("### "):
            current = by_name.get(line[4:].strip())
        if line == "---" and current is not None:
            out.append(line)
            out += current.screen
            out.append("")
            i += 1
            while i < len(lines) and not lines[i].startswith("### "):
                i += 1
            continue
        out.append(line)
        i += 1
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(out).rstrip("\n") + "\n")


def main():
    ap = argparse.ArgumentParser(description="hexedit cases driven by keys.")
    ap.add_argument("--emu", default=os.path.join(ROOT, "build", "bin", "uefi-emu"))
    ap.add_argument("--shell", default=os.path.join(ROOT, "build", "x64", "Shell.efi"))
    ap.add_argument("-k", default="", help="run cases whose name contains this")
    ap.add_argument("-v", action="store_true")
    ap.add_argument("--regen", action="store_true", help="write the screens the runs show into the case files")
    opts = ap.parse_args()
    opts.emu, opts.shell = os.path.abspath(opts.emu), os.path.abspath(opts.shell)
    for needed in (opts.emu, opts.shell):
        if not os.path.exists(needed):
            print("missing %s (run make)" % needed)
            return 2
    failed = total = 0
    for path in sorted(glob.glob(os.path.join(HERE, "*.hexcases"))):
        cases = [c for c in load(path) if opts.k in c.name]
        for case in cases:
            total += 1
            problems = run(case, opts.emu, opts.shell, opts.v, opts.regen)
            if problems:
                failed += 1
                print("FAIL %s (%s)\n%s" % (case.name, os.path.basename(case.source), "\n".join(problems)))
            elif opts.v:
                print("ok   %s" % case.name)
        if opts.regen and cases:
            rewrite(path, cases)
    print("%d of %d hexedit cases passed" % (total - failed, total))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
