#!/usr/bin/env python3
"""Writes the script-read benchmark's scripts into DIR: big.nsh (about 60 KB
of ASCII lines, CRLF), big16.nsh (the same lines in UCS-2 with the byte-order
mark) and small.nsh (only the lines that run), and for dash big.sh and
small.sh with the same lines (LF line ends, no shell-only lines). The shell
drops the comment lines when it loads the script, dash as it reads them, so
the difference between big and small is the reading on either side.
Also lines.nsh and lines.sh: 100,000 straight-line lines that run, half of
them setting a variable and half expanding it into a command that writes
nothing (echo to nul; dash's `:`)."""
import sys

def main():
    out = sys.argv[1]
    head = ["@echo -off"]
    tail = ["echo done", "reset -s"]
    body = []
    size = 0
    while size < 60 * 1024:
        line = "# line %05d of a long script, read one line at a time" % len(body)
        body.append(line)
        size += len(line) + 2
    def text(lines):
        return "".join(l + "\r\n" for l in lines)
    with open(out + "/big.nsh", "wb") as f:
        f.write(text(head + body + tail).encode("ascii"))
    with open(out + "/big16.nsh", "wb") as f:
        f.write(b"\xff\xfe" + text(head + body + tail).encode("utf-16-le"))
    with open(out + "/small.nsh", "wb") as f:
        f.write(text(head + tail).encode("ascii"))
    for name, lines in (("big.sh", body + ["echo done"]), ("small.sh", ["echo done"])):
        with open(out + "/" + name, "wb") as f:
            f.write("".join(l + "\n" for l in lines).encode("ascii"))
    n = 50000
    nsh = ["@echo -off"]
    sh = []
    for i in range(n):
        nsh += ["set -v v %d" % i, "echo %v% > nul"]
        sh += ["v=%d" % i, ': "$v"']
    with open(out + "/lines.nsh", "wb") as f:
        f.write(text(nsh + tail).encode("ascii"))
    with open(out + "/lines.sh", "wb") as f:
        f.write("".join(l + "\n" for l in sh + ["echo done"]).encode("ascii"))

main()
