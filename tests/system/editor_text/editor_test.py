#!/usr/bin/env python3
"""The text editor (edit) driven by typed keys: Shell.efi in the emulator
(script mode, virtual clock, leak check), one boot per editor session on the
same volume, the volume's files checked on the host after each session, and
the screen of a session that is left open compared cell by cell.

Cases live in *.edits files next to this script:

    ### name
    file: a.txt = hex 610d0a620a        (FS0: before the first session;
    file: b.txt = text abc\\r\\n           escapes \\r \\n \\t \\\\ \\xHH \\uHHHH; utf16:
    file: c.txt = repeat 61 3000000       the mark and the text; repeat HEX N;
    file: p.efi = image app_pointer       a test image of the build)
    volume: free = 100                  (a machine file: FS0: its [volume] with
    firmware: memory = 16M                 these keys, and its [firmware] keys)
    shell: attrib +r a.txt              (typed at the prompt before the next edit:)
    edit: a.txt                          (starts a session: "edit a.txt";
    command: app_pointer.efi edit a.txt    or any command line that edits)
    keys: <End>Z<C-s>\\n<C-q>             (typed in the editor; repeatable)
    after: echo %lasterror%              (typed at the prompt after it)
    cwd: none                            (no "fs0:" typed first: no current directory)
    expect: a.txt = hex 615a0d0a620a      (the file after the session)
    absent: NewFile0.txt
    output: edit: Directory Can Not Be Edited   (the transcript holds this)
    screen:                              (the session stays open: the run
    | UEFI EDIT  a.txt ...                 ends when the keys run out, and
    | ...                                  the screen's rows, trailing blanks
    cursor: 3,1                            removed, are these; cursor
    attr: 0 0 80 70                        COL,ROW and cell attributes ROW
    rc: 124                                COL COUNT AA are 0-based; the exit
                                           status, default 0, or 122 with a
                                           screen: keys ran out)

Each `edit:` line starts another session (boot) on the volume the previous
one left; the `shell:` lines before it, and `keys:`, `after:` and the checks
after it, belong to it.
Keys: <Up> <Down> <Left> <Right> <Home> <End> <Ins> <Del> <PgUp> <PgDn>
<F1>..<F12> <Esc> <Tab> <BS> <Enter> <C-a>..<C-z>, <Right*20> repeats.

usage: editor_test.py [--emu PATH] [--shell PATH] [-k NAME] [-v] [--keep]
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
for n, code in zip(range(1, 13), (11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24)):
    KEYS["F%d" % n] = "\x1b[%d~" % code
for c in "abcdefghijklmnopqrstuvwxyz":
    KEYS["C-" + c] = chr(ord(c) - ord("a") + 1)
SHELL_ARGS = ["-nomap", "-noversion", "-nostartup"]


def unescape(text):
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text):
            nxt = text[i + 1]
            if nxt in "xu":
                digits = 2 if nxt == "x" else 4
                out.append(chr(int(text[i + 2:i + 2 + digits], 16)))
                i += 2 + digits
                continue
            out.append({"r": "\r", "n": "\n", "t": "\t", "\\": "\\"}.get(nxt, "\\" + nxt))
            i += 2
            continue
        out.append(text[i])
        i += 1
    return "".join(out)


def typed(text):
    def key(m):
        name, _, count = m.group(1).partition("*")
        if name not in KEYS:
            raise ValueError("unknown key <%s>" % m.group(1))
        return KEYS[name] * int(count or 1)
    return re.sub(r"<([A-Za-z0-9-]+(?:\*\d+)?)>", key, unescape(text)).encode("utf-8")


def file_bytes(desc):
    kind, _, data = desc.partition(" ")
    if kind == "hex":
        return bytes.fromhex(data.replace(" ", ""))
    if kind == "text":
        return unescape(data).encode("latin-1")
    if kind == "repeat":
        unit, count = data.split()
        return bytes.fromhex(unit) * int(count)
    if kind == "image":
        with open(os.path.join(ROOT, "build", "x64", "tests", data.strip() + ".efi"), "rb") as f:
            return f.read()
    if kind == "utf16":
        return b"\xff\xfe" + unescape(data).encode("utf-16-le")
    raise ValueError("file kinds: hex, text, utf16, repeat, image (a test image of the build)")


class Session:
    def __init__(self, args):
        self.args, self.shell, self.keys, self.after = args, [], b"", []
        self.expect, self.absent, self.output = {}, [], []
        self.screen, self.cursor, self.attrs, self.rc = None, None, [], None
        self.cwd = True  # "fs0:" typed first
        self.screen_lines = None  # [first, end) of its rows in the file, for --regen
        self.got_screen = None


class Case:
    def __init__(self, name, source):
        self.name, self.source, self.files, self.sessions = name, source, {}, []
        self.pending_shell = []  # shell: lines for the next session
        self.machine = {}  # [volume] and [firmware] keys of a machine file


def load(path):
    cases, case, session = [], None, None
    for number, line in enumerate(open(path, encoding="utf-8").read().split("\n"), 1):
        if session is not None and session.screen_lines and len(session.screen_lines) == 1 and \
                not line.startswith("|"):
            session.screen_lines.append(number - 1)
        where = "%s:%d" % (os.path.basename(path), number)
        if line.startswith("### "):
            case, session = Case(line[4:].strip(), path), None
            cases.append(case)
            continue
        if case is None or not line.strip() or line.startswith("#"):
            continue
        if line.startswith("|"):
            if session is None or session.screen is None:
                raise ValueError("%s: screen row outside a screen" % where)
            session.screen.append(line[2:] if line.startswith("| ") else line[1:])
            continue
        key, _, value = line.partition(":")
        value = value[1:] if value.startswith(" ") else value
        if key == "file":
            name, _, desc = value.partition(" = ")
            case.files[name.strip()] = file_bytes(desc)
            continue
        if key in ("edit", "command"):
            session = Session(value if key == "command" else ("edit " + value).rstrip())
            session.shell, case.pending_shell = case.pending_shell, []
            case.sessions.append(session)
            continue
        if key == "shell":
            case.pending_shell.append(value)
            continue
        if key in ("volume", "firmware"):
            case.machine.setdefault(key, []).append(value.strip())
            continue
        if session is None:
            raise ValueError("%s: %r before the first edit:" % (where, line))
        if key == "keys":
            session.keys += typed(value)
        elif key == "after":
            session.after.append(value)
        elif key == "expect":
            name, _, desc = value.partition(" = ")
            session.expect[name.strip()] = file_bytes(desc)
        elif key == "absent":
            session.absent.append(value.strip())
        elif key == "output":
            session.output.append(value)
        elif key == "screen":
            session.screen = []
            session.screen_lines = [number]
        elif key == "cwd":
            session.cwd = value.strip() != "none"
        elif key == "rc":
            session.rc = int(value)
        elif key == "cursor":
            session.cursor = value.strip()
        elif key == "attr":
            row, col, count, attr = value.split()
            session.attrs.append((int(row), int(col), int(count), attr.upper()))
        else:
            raise ValueError("%s: unknown line %r" % (where, line))
    return cases


def check_screen(session, snapshot, problems):
    lines = open(snapshot, encoding="utf-8").read().split("\n")
    header = lines[0]
    size = re.match(r"screen (\d+)x(\d+) mode \d+ cursor (\d+),(\d+)", header)
    rows = int(size.group(2))
    text = [r.rstrip() for r in lines[1:1 + rows]]
    attrs = lines[2 + rows:2 + 2 * rows]
    want = list(session.screen)
    got = list(text)
    while got and not got[-1]:
        got.pop()
    session.got_screen = got
    while want and not want[-1].rstrip():
        want.pop()
    if [w.rstrip() for w in want] != got:
        problems.append("screen differs:\n--- expected\n%s\n--- got\n%s" % ("\n".join(want), "\n".join(got)))
    if session.cursor and session.cursor != "%s,%s" % (size.group(3), size.group(4)):
        problems.append("cursor at %s,%s, expected %s" % (size.group(3), size.group(4), session.cursor))
    for row, col, count, attr in session.attrs:
        cells = [attrs[row][2 * i:2 * i + 2] for i in range(col, col + count)]
        if any(c != attr for c in cells):
            problems.append("row %d columns %d-%d: attributes %s, expected %s" %
                            (row, col, col + count - 1, " ".join(cells), attr))


def run_session(session, index, work, emu, shell, problems, machine_keys):
    volume = os.path.join(work, "fs0")
    lines = (["fs0:"] if session.cwd else []) + session.shell + [session.args]
    data = ("\n".join(lines) + "\n").encode("utf-8") + session.keys
    if session.screen is None:
        data += ("\n".join(session.after + ["exit"]) + "\n").encode("utf-8")
    snapshot = os.path.join(work, "screen%d" % index)
    if machine_keys:
        machine = os.path.join(work, "machine.ini")
        with open(machine, "w") as f:
            f.write("[volume]\ndir = %s\n%s\n" % (volume, "\n".join(machine_keys.get("volume", []))))
            if "firmware" in machine_keys:
                f.write("[firmware]\n%s\n" % "\n".join(machine_keys["firmware"]))
        where = ["--machine", machine]
    else:
        where = ["--volume", volume]
    command = [emu, "--script", "--virtual-clock", "--fail-on-leak", "--screen", snapshot] + where + [
        "--vars", os.path.join(work, "variables"), shell] + SHELL_ARGS
    result = subprocess.run(command, input=data, capture_output=True, timeout=120)
    label = "session %d (%s)" % (index + 1, session.args)
    want_rc = session.rc if session.rc is not None else 0 if session.screen is None else 122
    if result.returncode != want_rc:
        problems.append("%s: exit status %d, expected %d\nstderr: %s" % (
            label, result.returncode, want_rc, result.stderr.decode("utf-8", "replace")[-2000:]))
    transcript = result.stdout.decode("utf-8", "replace")
    for text in session.output:
        if text not in transcript:
            problems.append("%s: transcript lacks %r\n--- transcript tail\n%s" % (label, text, transcript[-1500:]))
    for name, want in session.expect.items():
        path = os.path.join(volume, name)
        got = open(path, "rb").read() if os.path.exists(path) else None
        if got != want:
            problems.append("%s: %s holds %s, expected %s" % (
                label, name, "nothing (absent)" if got is None else got.hex(), want.hex()))
    for name in session.absent:
        if os.path.exists(os.path.join(volume, name)):
            problems.append("%s: %s exists" % (label, name))
    leftovers = [n for n in os.listdir(volume) if n.lower().startswith("editsave")]
    if leftovers:
        problems.append("%s: save copies left behind: %s" % (label, leftovers))
    if session.screen is not None:
        if os.path.exists(snapshot):
            check_screen(session, snapshot, problems)
        else:
            problems.append("%s: no screen snapshot" % label)


def run(case, emu, shell, keep):
    work = tempfile.mkdtemp(prefix="edittest-")
    problems = []
    try:
        volume = os.path.join(work, "fs0")
        os.mkdir(volume)
        for name, data in case.files.items():
            target = os.path.join(volume, name)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as f:
                f.write(data)
        for index, session in enumerate(case.sessions):
            run_session(session, index, work, emu, shell, problems, case.machine)
        return problems
    finally:
        if keep and problems:
            print("kept %s" % work)
        else:
            shutil.rmtree(work, ignore_errors=True)


def regenerate(cases):
    """Replaces the screen rows of every session that showed one (review
    the result with git diff: the point is the prescribed screen)."""
    by_file = {}
    for case in cases:
        for session in case.sessions:
            if session.got_screen is not None:
                by_file.setdefault(case.source, []).append(session)
    for path, sessions in by_file.items():
        lines = open(path, encoding="utf-8").read().split("\n")
        for session in sorted(sessions, key=lambda s: -s.screen_lines[0]):
            first = session.screen_lines[0]
            end = session.screen_lines[1] if len(session.screen_lines) > 1 else len(lines)
            lines[first:end] = [("| " + row).rstrip() for row in session.got_screen]
        open(path, "w", encoding="utf-8").write("\n".join(lines))


def main():
    ap = argparse.ArgumentParser(description="The text editor driven by typed keys.")
    ap.add_argument("--emu", default=os.path.join(ROOT, "build", "bin", "uefi-emu"))
    ap.add_argument("--shell", default=os.path.join(ROOT, "build", "x64", "Shell.efi"))
    ap.add_argument("-k", default="", help="run cases whose name contains this")
    ap.add_argument("-v", action="store_true")
    ap.add_argument("--keep", action="store_true", help="keep the work directory of failures")
    ap.add_argument("--regen", action="store_true", help="write the screens the runs showed into the case files")
    opts = ap.parse_args()
    for needed in (opts.emu, opts.shell):
        if not os.path.exists(needed):
            print("missing %s (run make)" % needed)
            return 2
    cases = [c for p in sorted(glob.glob(os.path.join(HERE, "*.edits"))) for c in load(p) if opts.k in c.name]
    if opts.regen:
        opts.keep = False
    from concurrent.futures import ThreadPoolExecutor
    with ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        results = list(pool.map(lambda c: run(c, opts.emu, opts.shell, opts.keep), cases))
    if opts.regen:
        regenerate(cases)
    failed = 0
    for case, problems in zip(cases, results):
        if problems:
            failed += 1
            print("FAIL %s (%s)\n%s" % (case.name, os.path.basename(case.source), "\n".join(problems)))
        elif opts.v:
            print("ok   %s" % case.name)
    print("%d of %d editor cases passed" % (len(cases) - failed, len(cases)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
