#!/usr/bin/env python3
"""edit in a real terminal: the emulator's terminal front end inside tmux
at two window sizes, typed with send-keys, the screen read back with
capture-pane (text, colours) and the cursor's cell, compared with what the
editor must show; the saved file checked on the host. Without tmux the
suite says so and passes."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
EMU = os.path.join(ROOT, "build", "bin", "uefi-emu")
SHELL = os.path.join(ROOT, "build", "x64", "Shell.efi")
WAIT_SECONDS = 60  # a loaded machine is slow; only a screen that never comes fails
SGR = re.compile(r"\x1b\[([0-9;]*)m")
# Console colours as the front end draws them (SGR colour numbers).
BLACK, LIGHTGRAY, YELLOW = 0, 7, 3
REVERSE = ("fg", BLACK, "bg", LIGHTGRAY)
NORMAL = ("fg", LIGHTGRAY, "bg", BLACK)


class Pane:
    def __init__(self, work, columns, rows):
        self.socket = "edit-%d-%d" % (os.getpid(), columns)
        self.columns, self.rows = columns, rows
        command = "cd %s && %s --fail-on-leak --volume fs0 --vars vars %s -nomap -noversion -nostartup; sleep 30" % (
            work, EMU, SHELL)
        self.tmux("new-session", "-d", "-x", str(columns), "-y", str(rows), command)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null"] + list(args), check=True,
                              capture_output=True, text=True).stdout

    def type(self, text):
        self.tmux("send-keys", "-l", text)

    def keys(self, *names):
        self.tmux("send-keys", *names)

    def text(self):
        return self.tmux("capture-pane", "-p").split("\n")[:self.rows]

    def cursor(self):
        return self.tmux("display", "-p", "#{cursor_x},#{cursor_y}").strip()

    def colours(self, row):
        """(character, fg, bg) of each cell the row's capture shows."""
        line = self.tmux("capture-pane", "-p", "-e", "-N", "-S", str(row), "-E", str(row)).split("\n")[0]
        cells, fg, bg, reverse, at = [], LIGHTGRAY, BLACK, False, 0
        for m in SGR.finditer(line + "\x1b[m"):
            for c in line[at:m.start()]:
                cells.append((c, bg, fg) if reverse else (c, fg, bg))
            at = m.end()
            for p in [int(x) if x else 0 for x in m.group(1).split(";")]:
                if p == 0:
                    fg, bg, reverse = LIGHTGRAY, BLACK, False
                elif p == 7:
                    reverse = True
                elif 30 <= p <= 37:
                    fg = p - 30
                elif 90 <= p <= 97:
                    fg = p - 90
                elif 40 <= p <= 47:
                    bg = p - 40
                elif 100 <= p <= 107:
                    bg = p - 100
                elif p == 39:
                    fg = LIGHTGRAY
                elif p == 49:
                    bg = BLACK
        return cells

    def wait_for(self, pattern, row=None):
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            screen = self.text()
            rows = screen if row is None else screen[row:row + 1]
            if any(pattern in r for r in rows):
                return screen
            time.sleep(0.05)
        raise AssertionError("never shown: %r; the screen:\n%s" % (pattern, "\n".join(self.text())))

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)


def expect_screen(pane, want, problems, label):
    got = [r.rstrip() for r in pane.text()]
    want = [r.rstrip() for r in want] + [""] * (pane.rows - len(want))
    if got != want:
        problems.append("%s: screen differs\n--- expected\n%s\n--- got\n%s" % (label, "\n".join(want), "\n".join(got)))


def expect_colours(pane, row, first, count, colour, problems, label):
    cells = pane.colours(row)[first:first + count]
    bad = [i + first for i, (c, fg, bg) in enumerate(cells) if ("fg", fg, "bg", bg) != colour]
    if bad or len(cells) < count:
        problems.append("%s: row %d cells %s are not %s" % (label, row, bad or "(missing)", colour))


def status_row(columns, left):
    """The status bar: the position and message, the mode field at column
    Columns - 20."""
    return left.ljust(columns - 21) + "|INS|   Help: Ctrl-E"


def session(work, columns, rows, problems):
    label = "%dx%d" % (columns, rows)
    pane = Pane(work, columns, rows)
    try:
        pane.wait_for("Shell>")
        pane.type("fs0:")
        pane.keys("Enter")
        pane.wait_for("FS0:\\>")
        pane.type("edit a.txt")
        pane.keys("Enter")
        pane.wait_for("3 Lines Read", rows - 1)
        blank = [""] * (rows - 5)
        expect_screen(pane, ["UEFI EDIT  a.txt                    ASCII", "first line", "second", ""] + blank +
                      [status_row(columns, " 1,1       3 Lines Read")], problems, label + " opened")
        expect_colours(pane, 0, 0, columns, REVERSE, problems, label + " title bar")
        expect_colours(pane, 1, 0, 10, NORMAL, problems, label + " text")
        expect_colours(pane, rows - 1, 0, columns - 1, REVERSE, problems, label + " status bar")
        if pane.cursor() != "0,1":
            problems.append("%s: cursor at %s after opening, expected 0,1" % (label, pane.cursor()))

        pane.keys("Down", "End")
        pane.type(" two")
        pane.keys("Enter")
        pane.type("x" * (columns + 5))
        pane.wait_for(" 3,%d " % (columns + 6), rows - 1)
        # The long line scrolls the view sideways: the cursor's column is the
        # last one; the other rows show their text from that column on.
        expect_screen(pane, ["UEFI EDIT  a.txt                    ASCII                Modified", "line", " two",
                             "x" * (columns - 1), ""] + blank[:-1] +
                      [status_row(columns, " 3,%d" % (columns + 6))], problems, label + " long line")
        if pane.cursor() != "%d,3" % (columns - 1):
            problems.append("%s: cursor at %s on the long line, expected %d,3" % (label, pane.cursor(), columns - 1))

        pane.keys("C-s")
        pane.wait_for("File to Save: [a.txt]", rows - 1)
        pane.keys("Enter")
        pane.wait_for("4 Lines Wrote", rows - 1)
        want = b"first line\r\nsecond two\r\n" + b"x" * (columns + 5) + b"\r\n"
        got = open(os.path.join(work, "fs0", "a.txt"), "rb").read()
        if got != want:
            problems.append("%s: a.txt holds %r, expected %r" % (label, got, want))

        pane.keys("C-e")
        pane.wait_for("Use Ctrl-W to exit this help")
        help_rows = pane.text()
        if help_rows[0].rstrip() != "Help" or help_rows[4].rstrip() != "Ctrl-G        F1             Go To Line":
            problems.append("%s: help screen:\n%s" % (label, "\n".join(help_rows)))
        expect_colours(pane, 4, 0, 20, ("fg", YELLOW, "bg", BLACK), problems, label + " help rows")
        pane.keys("C-w")
        pane.wait_for("UEFI EDIT", 0)
        pane.keys("C-q")
        pane.wait_for("FS0:\\>")
        pane.type("exit")
        pane.keys("Enter")
    except AssertionError as e:
        problems.append("%s: %s" % (label, e))
    finally:
        pane.close()


def main():
    if not shutil.which("tmux"):
        print("skip: tmux is not installed (make deps installs it)")
        return 0
    for needed in (EMU, SHELL):
        if not os.path.exists(needed):
            print("missing %s (run make)" % needed)
            return 2
    problems = []
    for columns, rows in ((80, 25), (100, 31)):
        work = tempfile.mkdtemp(prefix="edit-tmux-")
        try:
            os.mkdir(os.path.join(work, "fs0"))
            with open(os.path.join(work, "fs0", "a.txt"), "wb") as f:
                f.write(b"first line\r\nsecond\r\n")
            session(work, columns, rows, problems)
        finally:
            shutil.rmtree(work, ignore_errors=True)
    for p in problems:
        print("FAIL " + p)
    print("%s: edit under tmux at 80x25 and 100x31" % ("failed" if problems else "passed"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
