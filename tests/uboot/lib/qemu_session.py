"""Runs one image on U-Boot under qemu-system-aarch64 and drives its serial
console: types the input lines (each one only once the image's prompt is at
the end of its output), and prints the image's transcript when the run ends.

U-Boot's cursor-position query (ESC[6n, sent once per boot as its UEFI console
starts) is never answered. U-Boot reads the reply one byte at a time, giving
up after 100 ms without a byte, and whatever comes later is read by the image
as typed keys; on a loaded machine qemu may hand a reply on that late, so any
answer could leak into the image. Unanswered, U-Boot keeps its 80x25 mode 0,
the emulator's default console too, and nothing reaches the serial line
before the image's prompt.

Exit status: 0 the run ended by itself (shutdown, reset, or the image returned
to U-Boot); 124 timeout; 3 the image was never started; 4 qemu failed;
5 the image crashed (U-Boot's exception handler ran); 6 the image waited at
its prompt with every line typed (with --stop-at-prompt).
"""
import argparse
import os
import re
import select
import signal
import subprocess
import sys
import time

import transcript

DEFAULT_PROMPT = r"(?:Shell|[A-Za-z][A-Za-z0-9]*:\\[^\n]*)> "
CRASH = re.compile(r'"(?:Synchronous Abort|IRQ|FIQ|Error)" handler, esr')

EXIT_TIMEOUT, EXIT_NOT_STARTED, EXIT_QEMU, EXIT_CRASH, EXIT_AT_PROMPT = 124, 3, 4, 5, 6


def unescape(line):
    """Expands \\e \\r \\n \\t \\\\ \\xHH; a final \\c means "no Enter" (the
    keys go out with the next line's)."""
    enter = True
    if line.endswith("\\c"):
        line, enter = line[:-2], False
    out, i = [], 0
    simple = {"e": "\x1b", "r": "\r", "n": "\n", "t": "\t", "\\": "\\"}
    while i < len(line):
        c = line[i]
        if c == "\\" and i + 1 < len(line):
            n = line[i + 1]
            if n in simple:
                out.append(simple[n])
                i += 2
                continue
            if n == "x" and re.fullmatch(r"[0-9A-Fa-f]{2}", line[i + 2:i + 4]):
                out.append(chr(int(line[i + 2:i + 4], 16)))
                i += 4
                continue
        out.append(c)
        i += 1
    return "".join(out), enter


def read_input(path, escapes):
    """The keystrokes to send, one entry per prompt."""
    if not path:
        return []
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    keys, held = [], ""
    for line in lines:
        text, enter = unescape(line) if escapes else (line, True)
        if not enter:  # typed together with the next line
            held += text
            continue
        keys.append((held + text + "\r").encode("utf-8"))
        held = ""
    if held:
        keys.append(held.encode("utf-8"))
    return keys


def qemu_command(args):
    cmd = [args.qemu, "-machine", "virt", "-cpu", "cortex-a57",
           "-m", str(args.memory), "-display", "none", "-no-reboot",
           "-bios", args.bios,
           "-drive", "if=pflash,format=raw,unit=1,file=" + args.env,
           "-drive", "if=none,file=%s,format=raw,id=d0" % args.disk,
           "-device", "virtio-blk-device,drive=d0",
           "-serial", "stdio", "-monitor", "none"]
    if args.netdev:
        ident = re.search(r"(?:^|,)id=([^,]+)", args.netdev)
        netdev = args.netdev if ident else args.netdev + ",id=n0"
        cmd += ["-netdev", netdev, "-device",
                "virtio-net-device,netdev=" + (ident.group(1) if ident else "n0")]
    else:
        cmd += ["-nic", "none"]
    return cmd


def stop(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(2)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def type_keys(proc, keys, verbose, when):
    proc.stdin.write(keys)
    proc.stdin.flush()
    if verbose:  # shown among the serial output copied to stderr
        sys.stderr.write("\n[typed %s: %r]\n" % (when, keys))
        sys.stderr.flush()


def drive(proc, keys, prompt, timeout, verbose, idle_type=None, stop_at_prompt=None,
          settle=0.0):
    """Collects the serial output; returns (raw bytes, how it ended: None,
    "timeout" or "at prompt", number of lines typed without a prompt).

    A line is typed once the prompt ends the output and, with settle, nothing
    more has come for that many seconds (a script's echoed command line shows
    a prompt too, followed at once by its text). With idle_type, a line is
    also typed once the image has printed nothing for that many seconds (a
    key read outside the prompt, such as pause's); the silence counts from the
    last output or the last keys typed, whichever came later. With
    stop_at_prompt, a run whose every line is typed ends once a prompt shown
    after the last line has waited that long: nothing more would come (the
    prompt the last line was typed at does not count, however long a loaded
    machine takes to echo it)."""
    fd = proc.stdout.fileno()
    raw = bytearray()
    typed_upto = 0  # offset in the readable transcript when keys were last typed
    typed_unprompted = 0
    deadline = time.monotonic() + timeout
    last_output = time.monotonic()
    prompt_at = None  # when the prompt ended the output, not yet answered

    def body():
        run = transcript.split(raw.decode("utf-8", "replace"))
        return transcript.readable(run.body) if run.started and not run.ending else None

    while True:
        now = time.monotonic()
        remaining = deadline - now
        if remaining <= 0:
            return bytes(raw), "timeout", typed_unprompted
        wait = remaining
        quiet = idle_type if keys else stop_at_prompt
        if quiet:
            wait = min(wait, max(0.0, last_output + quiet - now))
        if prompt_at is not None:
            wait = min(wait, max(0.0, prompt_at + settle - now))
        ready, _, _ = select.select([fd], [], [], wait)
        if not ready:
            now = time.monotonic()
            if prompt_at is not None and now - prompt_at >= settle:
                text = body()
                if text is not None:
                    type_keys(proc, keys.pop(0), verbose, "at the prompt")
                    typed_upto = len(text)
                    last_output = time.monotonic()
                prompt_at = None
                continue
            if not quiet or now - last_output < quiet:
                continue
            text = body()
            if text is None:
                continue
            if keys:
                type_keys(proc, keys.pop(0), verbose, "after silence")
                typed_unprompted += 1
                typed_upto = len(text)
                last_output = time.monotonic()
            elif prompt.search(text, typed_upto):
                return bytes(raw), "at prompt", typed_unprompted
            else:
                last_output = now
            continue
        chunk = os.read(fd, 65536)
        if not chunk:
            return bytes(raw), None, typed_unprompted
        raw += chunk
        last_output = time.monotonic()
        if verbose:
            sys.stderr.buffer.write(chunk)
            sys.stderr.buffer.flush()
        prompt_at = None
        if not keys:
            continue
        text = body()
        if text is not None and prompt.search(text, typed_upto):
            prompt_at = last_output
            if settle <= 0:
                type_keys(proc, keys.pop(0), verbose, "at the prompt")
                typed_upto = len(text)
                last_output = time.monotonic()
                prompt_at = None


def main(argv):
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--disk", required=True)
    p.add_argument("--env", required=True)
    p.add_argument("--bios", required=True)
    p.add_argument("--qemu", default="qemu-system-aarch64")
    p.add_argument("--memory", type=int, default=512)
    p.add_argument("--input")
    p.add_argument("--input-escapes", action="store_true")
    p.add_argument("--prompt", default=DEFAULT_PROMPT)
    p.add_argument("--timeout", type=float, default=30)
    p.add_argument("--netdev")
    p.add_argument("--escapes", choices=("strip", "show", "raw"), default="strip")
    p.add_argument("--time-file")
    p.add_argument("--verbose", action="store_true")
    p.add_argument("--idle-type", type=float)
    p.add_argument("--stop-at-prompt", type=float)
    p.add_argument("--settle", type=float, default=0.0)
    args = p.parse_args(argv)

    keys = read_input(args.input, args.input_escapes)
    prompt = re.compile("(?:%s)\\Z" % args.prompt)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    qemu_errors = open(args.disk + ".qemu-stderr", "w+b")
    began = time.monotonic()
    proc = subprocess.Popen(qemu_command(args), stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=qemu_errors,
                            start_new_session=True)
    try:
        raw, stopped, unprompted = drive(proc, keys, prompt, args.timeout, args.verbose,
                                         args.idle_type, args.stop_at_prompt, args.settle)
    finally:
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        stop(proc)
    elapsed = time.monotonic() - began
    if args.time_file:
        with open(args.time_file, "w") as f:
            f.write("%.3f\n" % elapsed)

    decoded = raw.decode("utf-8", "replace")
    run = transcript.split(decoded)
    if args.escapes == "raw":
        sys.stdout.buffer.write(raw)
    else:
        sys.stdout.write(transcript.readable(run.body, args.escapes))
    sys.stdout.flush()

    def note(text):
        print("uboot: " + text, file=sys.stderr)

    if stopped == "at prompt":
        note("the image waited at its prompt for %g s after the last input line"
             % args.stop_at_prompt)
        return EXIT_AT_PROMPT
    if stopped == "timeout":
        note("timed out after %g s%s" % (args.timeout, "" if run.started else
                                         " before the image started"))
        if keys:
            note("%d input line(s) not typed: the prompt did not appear" % len(keys))
        return EXIT_TIMEOUT
    if not run.started:
        note("U-Boot did not start the image; its output:")
        sys.stderr.write(transcript.readable(decoded))
        qemu_errors.seek(0)
        sys.stderr.write(qemu_errors.read().decode("utf-8", "replace"))
        return EXIT_NOT_STARTED if proc.returncode == 0 else EXIT_QEMU
    if CRASH.search(run.body):
        note("the image crashed")
        return EXIT_CRASH
    if run.ending is None:
        note("qemu stopped (status %d) before the image ended" % proc.returncode)
        qemu_errors.seek(0)
        sys.stderr.write(qemu_errors.read().decode("utf-8", "replace"))
        return EXIT_QEMU
    if run.ending == "returned":
        note("the image returned to U-Boot" +
             (" (r = %s)" % run.status if run.status else ""))
    elif run.ending == "reset":
        note("the machine was reset (by the image or the watchdog)")
    if unprompted:
        note("%d input line(s) typed after %g s without output, not at a prompt"
             % (unprompted, args.idle_type))
    if keys:
        note("%d input line(s) not typed: the image ended first" % len(keys))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
