#!/usr/bin/env python3
"""hexedit in the emulator's terminal front end under tmux, at two window
sizes: keys typed with send-keys, the screen read with capture-pane (text,
colours) and the cursor's cell, compared with terminal_COLSxROWS.expected.
The file is checked on the host after the session ends. Without tmux the
test says so and passes.

usage: terminal_hex.py [--emu PATH] [--shell PATH] [--regen]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
SIZES = [(80, 25), (120, 40)]
DATA = bytes((i * 7) & 0xFF for i in range(40))


class Tmux:
    def __init__(self, socket):
        self.socket = socket

    def __call__(self, *args, check=True):
        result = subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null"] + list(args),
                                capture_output=True, text=True)
        if check and result.returncode != 0:
            raise RuntimeError("tmux %s: %s" % (" ".join(args), result.stderr.strip()))
        return result.stdout

    def screen(self, colours=False):
        return self("capture-pane", "-p", *(["-e"] if colours else []), "-t", "hex")

    def wait_for(self, text, seconds=30.0):
        """Polls the pane until text shows (the emulator draws when it gets to it)."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if text in self.screen():
                return True
            time.sleep(0.05)
        return False


def session(emu, shell, columns, rows):
    """One session; returns (problems, what was seen)."""
    work = tempfile.mkdtemp(prefix="hexterm-")
    tmux = Tmux("hexedit-test-%d-%dx%d" % (os.getpid(), columns, rows))
    problems, seen = [], ""
    try:
        volume = os.path.join(work, "fs0")
        os.mkdir(volume)
        with open(os.path.join(volume, "data.bin"), "wb") as f:
            f.write(DATA)
        command = "%s --virtual-clock --volume %s --vars %s %s -nomap -noversion -nostartup; sleep 30" % (
            emu, volume, os.path.join(work, "vars"), shell)
        tmux("new-session", "-d", "-s", "hex", "-x", str(columns), "-y", str(rows), command)
        if not tmux.wait_for("Shell>"):
            return ["no shell prompt:\n" + tmux.screen()], seen
        tmux("send-keys", "-t", "hex", "fs0:", "Enter", "hexedit data.bin", "Enter")
        if not tmux.wait_for("3 Lines Read"):
            return ["the editor did not open:\n" + tmux.screen()], seen
        tmux("send-keys", "-t", "hex", "4", "1", "Right", "Right", "C-t", "Down", "C-d")
        if not tmux.wait_for(" 2,4 "):
            return ["the keys did not arrive:\n" + tmux.screen()], seen
        cursor = tmux("display-message", "-p", "-t", "hex", "#{cursor_x},#{cursor_y}").strip()
        seen = tmux.screen(colours=True).rstrip("\n") + "\ncursor " + cursor + "\n"
        tmux("send-keys", "-t", "hex", "C-q", "n")
        if not tmux.wait_for("FS0:\\>"):
            problems.append("the editor did not end:\n" + tmux.screen())
        tmux("send-keys", "-t", "hex", "exit", "Enter")
        with open(os.path.join(volume, "data.bin"), "rb") as f:
            if f.read() != DATA:
                problems.append("data.bin changed although the answer was No")
        return problems, seen
    finally:
        tmux("kill-server", check=False)
        shutil.rmtree(work, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description="hexedit under tmux in the terminal front end.")
    ap.add_argument("--emu", default=os.path.join(ROOT, "build", "bin", "uefi-emu"))
    ap.add_argument("--shell", default=os.path.join(ROOT, "build", "x64", "Shell.efi"))
    ap.add_argument("--regen", action="store_true")
    opts = ap.parse_args()
    if not shutil.which("tmux"):
        print("skip: no tmux")
        return 0
    emu, shell = os.path.abspath(opts.emu), os.path.abspath(opts.shell)
    failed = 0
    for columns, rows in SIZES:
        problems, seen = session(emu, shell, columns, rows)
        expected_path = os.path.join(HERE, "terminal_%dx%d.expected" % (columns, rows))
        if seen and opts.regen and not problems:
            with open(expected_path, "w", encoding="utf-8") as f:
                f.write(seen)
        elif seen:
            want = open(expected_path, encoding="utf-8").read() if os.path.exists(expected_path) else ""
            if seen != want:
                problems.append("the screen differs from %s:\n%s" % (os.path.basename(expected_path), seen))
        if problems:
            failed += 1
            print("FAIL %dx%d\n%s" % (columns, rows, "\n".join(problems)))
        else:
            print("ok   %dx%d" % (columns, rows))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
