#!/usr/bin/env python3
"""The terminal front end of uefi-emu under a pseudo-terminal: raw mode while
the image runs, keys decoded to scan codes and shift states, ANSI colours,
and the terminal's settings restored at the normal end, on SIGTERM and after a
crashing image.

Usage: terminal_front_end.py EMULATOR PROBE_IMAGE"""
import fcntl
import os
import pty
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

failures = 0


def check(what, ok, detail=""):
    global failures
    print(("ok: " if ok else "FAILED: ") + what + ("" if ok else "\n  " + detail))
    failures += 0 if ok else 1


class Run:
    """The emulator on a fresh pty (stdin, stdout and stderr the slave)."""

    def __init__(self, emu, image, *options, size=None):
        self.master, self.slave = pty.openpty()
        if size:  # (columns, rows) of the terminal window
            fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", size[1], size[0], 0, 0))
        self.cooked = termios.tcgetattr(self.slave)
        self.out = b""
        self.proc = subprocess.Popen([emu, image, *options], stdin=self.slave, stdout=self.slave,
                                     stderr=self.slave, close_fds=True, start_new_session=True)

    def read_until(self, text, seconds=10.0, start=0):
        """Reads until text shows at or after offset start of the output."""
        end = time.monotonic() + seconds
        while text not in self.out[start:] and time.monotonic() < end:
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if ready:
                try:
                    self.out += os.read(self.master, 65536)
                except OSError:
                    break
        return text in self.out[start:]

    def type(self, keys, settle=0.15):
        os.write(self.master, keys)
        time.sleep(settle)  # a lone ESC is a key only after its pause

    def finish(self, seconds=10.0):
        try:
            status = self.proc.wait(seconds)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            status = self.proc.wait()
        self.read_until(b"\x00never", 0.2)
        restored = termios.tcgetattr(self.slave) == self.cooked
        os.close(self.master)
        os.close(self.slave)
        return status, restored

    def is_raw(self):
        lflag = termios.tcgetattr(self.slave)[3]
        return not (lflag & (termios.ECHO | termios.ICANON | termios.ISIG))


def keys_and_colours(emu, image):
    r = Run(emu, image, "keys")
    check("keys mode started", r.read_until(b"keys: ready"), repr(r.out[-200:]))
    check("raw mode while the image runs", r.is_raw())
    # key bytes -> (scan code, char, shift state) the image reads
    cases = [
        (b"a", "0x0 char 0x61 shift 0x80000000"),
        (b"\x1b[A", "0x1 char 0x0 shift 0x80000000"),          # Up
        (b"\x1b[1;5C", "0x3 char 0x0 shift 0x80000008"),       # Ctrl-Right
        (b"\x1b[1;2H", "0x5 char 0x0 shift 0x80000002"),       # Shift-Home
        (b"\x1b[2~", "0x7 char 0x0 shift 0x80000000"),         # Insert
        (b"\x1b[3~", "0x8 char 0x0 shift 0x80000000"),         # Delete
        (b"\x1b[6~", "0xA char 0x0 shift 0x80000000"),         # PgDn
        (b"\x1bOP", "0xB char 0x0 shift 0x80000000"),          # F1
        (b"\x1b[24~", "0x16 char 0x0 shift 0x80000000"),       # F12
        (b"\x01", "0x0 char 0x1 shift 0x80000008"),            # Ctrl-A
        (b"\x1b", "0x17 char 0x0 shift 0x80000000"),           # Esc alone
    ]
    for keys, _ in cases:
        r.type(keys)
    r.type(b"q")
    status, restored = r.finish()
    for keys, line in cases:
        check("key %r" % keys, b"key scan " + line.encode() in r.out, repr(r.out[-600:]))
    check("yellow on blue drawn with ANSI colours", b"\x1b[0;93;44mkey scan" in r.out, repr(r.out[-600:]))
    check("exit status 0", status == 0, "got %s" % status)
    check("terminal restored at the normal end", restored)
    check("colours, scroll region and cursor reset at the end", r.out.rstrip().endswith(b"\x1b[r\x1b[0m\x1b[?25h"),
          repr(r.out[-80:]))


def sigterm(emu, image):
    r = Run(emu, image, "keys")
    started = r.read_until(b"keys: ready")
    check("raw mode before SIGTERM", started and r.is_raw())
    r.proc.send_signal(signal.SIGTERM)
    status, restored = r.finish()
    check("ended by SIGTERM", status == -signal.SIGTERM, "got %s" % status)
    check("terminal restored after SIGTERM", restored)


def crash(emu, image):
    r = Run(emu, image, "crash")
    r.read_until(b"probe: crashing")
    status, restored = r.finish()
    if b"Sanitizer" in r.out:
        print("skip: crash report (sanitizer build)")
        return
    check("crash: what the image drew is shown", b"probe: crashing" in r.out, repr(r.out[-300:]))
    check("crash: exit status 126", status == 126, "got %s" % status)
    check("terminal restored after a crash", restored)
    check("crash line after the terminal is reset", r.out.find(b"\x1b[?25h") < r.out.find(b"uefi-emu: crash: signal"),
          repr(r.out[-300:]))


def terminal_size_mode(emu, image):
    """A 200x50 window gives a 200x50 console: its size is one more mode, set
    at start; a window of a mode the machine has picks that mode."""
    devices = os.path.join(os.path.dirname(image), "app_devices.efi")
    if not os.path.exists(devices):
        print("skip: terminal size mode (app_devices.efi not built)")
        return
    for size, line in (((200, 50), b"console: 200x50 mode 4 of 5"), ((100, 31), b"console: 100x31 mode 2 of 4")):
        r = Run(emu, devices, "console", size=size)
        r.read_until(line)
        status, _ = r.finish()
        check("a %dx%d terminal: %s" % (size[0], size[1], line.decode()), line in r.out, repr(r.out[-300:]))
        check("exit status 0 at %dx%d" % size, status == 0, "got %s" % status)
    r = Run(emu, devices, "console")  # a terminal that does not tell its size
    r.read_until(b"console: ")
    r.finish()
    check("a terminal without a size: mode 0", b"console: 80x25 mode 0 of 4" in r.out, repr(r.out[-300:]))


def countdown(emu, image):
    """At a terminal the shell's start-up countdown takes the first key: ESC
    skips startup.nsh, another key runs it at once (script mode holds typed
    keys back for the prompt instead)."""
    shell = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(image))), "Shell.efi")
    if not os.path.exists(shell):
        print("skip: start-up countdown (no %s)" % shell)
        return
    for key, what, runs in ((b"\x1b", "ESC", False), (b"x", "another key", True)):
        with tempfile.TemporaryDirectory() as volume:
            with open(os.path.join(volume, "startup.nsh"), "wb") as f:
                f.write(b"echo from startup\r\n")
            r = Run(emu, "--volume", volume, shell, "-nomap", "-noversion", "-delay", "60")
            started = r.read_until(b"in 60 seconds to skip")
            check("countdown shown at a terminal", started, repr(r.out[-300:]))
            typed_at = len(r.out)
            r.type(key)
            # The script's echoed line looks like a prompt: the prompt that
            # reads the next line comes after the script's own output.
            after = typed_at
            if runs:
                ran = r.read_until(b"from startup", 20.0, typed_at) and \
                    r.read_until(b"from startup", 20.0, r.out.index(b"from startup", typed_at) + 1)
                check("%s ends the countdown and runs startup.nsh" % what, ran, repr(r.out[-300:]))
                after = r.out.rindex(b"from startup")
            prompt = r.read_until(b"Shell> ", 20.0, after)
            check("%s ends the countdown" % what, prompt, repr(r.out[-300:]))
            if not runs:
                check("%s skips startup.nsh" % what, b"from startup" not in r.out, repr(r.out[-300:]))
            r.type(b"exit\r")
            status, _ = r.finish()
            check("%s: exit status 0" % what, status == 0, "got %s" % status)


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    keys_and_colours(sys.argv[1], sys.argv[2])
    sigterm(sys.argv[1], sys.argv[2])
    crash(sys.argv[1], sys.argv[2])
    terminal_size_mode(sys.argv[1], sys.argv[2])
    countdown(sys.argv[1], sys.argv[2])
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
