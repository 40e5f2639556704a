#!/usr/bin/env python3
"""dmpstore and setvar judged from the host: the emulator's store file and
the save files the shell writes are read here, independently of the shell.

- Every data form and attribute set that setvar writes is in the store with
  the bytes and attributes asked for.
- `dmpstore -all -s` writes one record per variable, in the reverse of the
  enumeration order, each with a right CRC-32, the file's size the sum of
  NameSize + DataSize + 32.
- Delete everything, `dmpstore -all -l`: the store holds the same variables
  with the same bytes; a second save, delete and load puts them back in
  their first order, and the store file is then the same byte for byte.
- A save file with any one byte flipped (in every field of a record) is
  refused, and the store file is not touched.
Usage: store_checks.py EMULATOR IMAGE"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(here))
from run import read_store  # noqa: E402  (the system tests' store reader)

EMU, IMAGE = sys.argv[1], sys.argv[2]
G = "11111111-2222-3333-4455-66778899AABB"
GLOBAL = "8BE4DF61-93CA-11D2-AA0D-00E098032B8C"
failures = []
# Global variables only the firmware sets: a load cannot set them again.
FIRMWARE_ONLY = {"PlatformLangCodes", "LangCodes", "BootCurrent", "OsIndicationsSupported", "ConInDev",
                 "ConOutDev", "ErrOutDev"}


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAILED: " + what)


def boot(work, lines):
    """One boot on the work directory's store and FS0:; the transcript."""
    text = "".join(l + "\n" for l in lines + ["exit"])
    r = subprocess.run([EMU, "--script", "--virtual-clock", "--fail-on-leak", "--vars",
                        os.path.join(work, "store.vars"), "--volume", os.path.join(work, "fs0"),
                        IMAGE, "-nomap", "-noversion", "-nostartup"],
                       input=text.encode(), stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    out = r.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
    if r.returncode != 0:
        check(False, "emulator exit status %d: %s" % (r.returncode, r.stderr.decode()[-2000:]))
    return out


def guid_text(g):
    d1, d2, d3 = struct.unpack_from("<IHH", g)
    return "%08X-%04X-%04X-%s-%s" % (d1, d2, d3, g[8:10].hex().upper(), g[10:].hex().upper())


def read_save(data):
    """Records of a save file: [(guid text, name, attributes, bytes)]; raises on a bad one."""
    records, pos = [], 0
    while pos < len(data):
        name_size, data_size = struct.unpack_from("<II", data, pos)
        end = pos + name_size + data_size + 32
        if end > len(data):
            raise ValueError("record at %d runs past the end" % pos)
        crc = struct.unpack_from("<I", data, end - 4)[0]
        if zlib.crc32(data[pos:end - 4]) & 0xFFFFFFFF != crc:
            raise ValueError("bad CRC in the record at %d" % pos)
        name = data[pos + 8:pos + 8 + name_size].decode("utf-16-le")
        if not name.endswith("\0") or "\0" in name[:-1]:
            raise ValueError("bad name in the record at %d" % pos)
        at = pos + 8 + name_size
        attrs = struct.unpack_from("<I", data, at + 16)[0]
        records.append((guid_text(data[at:at + 16]), name[:-1], attrs, data[at + 20:at + 20 + data_size]))
        pos = end
    return records


def main():
    work = tempfile.mkdtemp(prefix="debug-variables-")
    try:
        os.mkdir(os.path.join(work, "fs0"))
        store = os.path.join(work, "store.vars")
        fs0 = os.path.join(work, "fs0")
        # Every data form, every attribute set setvar gives a new variable.
        forms = [
            ("Hex", "-nv -bs", "=0A0b0C", 3, bytes.fromhex("0a0b0c")),
            ("Ascii", "-nv -rt", '=^"text^"', 7, b"text"),
            ("Ucs2", "-nv -bs -rt", '=L^"wide^"', 7, "wide".encode("utf-16-le")),
            ("Path", "-nv -rt", "=--PciRoot(0)/Pci(2,1)", 7,
             bytes.fromhex("02010c00d041030a00000000010106000102") + bytes.fromhex("7fff0400")),
            ("VolBs", "-bs", "=01", 2, b"\x01"),
            ("VolRt", "-rt", "=02", 6, b"\x02"),
            ("Default", "", "=03", 2, b"\x03"),
        ]
        lines = ["setvar %s -guid %s %s %s" % (n, G, f, d) for n, f, d, _, _ in forms]
        lines += ["setvar GlobalNv -nv -bs =FFEE", "dmpstore -all -s fs0:\\all.bin", "echo %lasterror%"]
        out = boot(work, lines)
        check(out.rstrip().endswith("Shell> echo %lasterror%\n0x0\nShell> exit"), "first save: " + out[-300:])
        nv = read_store(store)
        for name, _, _, attrs, data in forms:
            if attrs & 1:
                check(nv.get((G, name)) == (attrs, data), "%s in the store: %r" % (name, nv.get((G, name))))
            else:
                check((G, name) not in nv, "%s is volatile, not in the store file" % name)
        check(nv.get((GLOBAL, "GlobalNv")) == (3, b"\xff\xee"), "GlobalNv in the store")
        saved = open(os.path.join(fs0, "all.bin"), "rb").read()
        records = read_save(saved)
        check(len(saved) == sum(len(n) * 2 + 2 + len(d) + 32 for _, n, _, d in records), "save file size")
        by_key = {(g, n): (a, d) for g, n, a, d in records}
        for name, _, _, attrs, data in forms:
            check(by_key.get((G, name)) == (attrs, data), "%s in the save file: %r" % (name, by_key.get((G, name))))
        # The store file lists the non-volatile variables in enumeration
        # order; the save file holds them in the reverse order.
        nv_order = [k for k in nv]
        saved_nv = [(g, n) for g, n, _, _ in records if (g, n) in nv]
        check(saved_nv == nv_order[::-1], "save order is the reverse of the enumeration order")
        for key, value in nv.items():
            check(by_key.get(key) == value, "%s/%s saved as it is stored" % key)
        first = open(store, "rb").read()
        print("saved %d records (%d non-volatile), %d bytes" % (len(records), len(nv), len(saved)))

        # Delete everything, load it back.
        out = boot(work, ["dmpstore -all -d", "dmpstore -all -l fs0:\\all.bin", "echo %lasterror%"])
        refused = set(re.findall(r"Failed to set variable (\S+):", out))
        check(refused <= FIRMWARE_ONLY, "only the firmware's own variables are refused on load: %s" % sorted(refused))
        check(read_store(store) == nv, "the store after delete and load holds what it held")
        check(len(open(store, "rb").read()) == len(first), "store file size after the load")
        # A second round reverses the order again: the very same file.
        boot(work, ["dmpstore -all -s fs0:\\again.bin", "dmpstore -all -d", "dmpstore -all -l fs0:\\again.bin"])
        check(open(store, "rb").read() == first, "store file byte for byte after two save, delete, load rounds")

        # One flipped byte anywhere in a record (sizes, name, GUID,
        # attributes, data, CRC): refused, nothing set.
        at = saved.index("Hex".encode("utf-16-le"))
        start = at - 8
        name_size, data_size = struct.unpack_from("<II", saved, start)
        end = start + name_size + data_size + 32
        positions = sorted({start, start + 4, at, at + name_size - 1, at + name_size, at + name_size + 16,
                            at + name_size + 20, end - 5, end - 1, len(saved) - 1, 0})
        lines = []
        for i, p in enumerate(positions):
            flipped = bytearray(saved)
            flipped[p] ^= 0x40
            open(os.path.join(fs0, "flip%d.bin" % i), "wb").write(flipped)
            lines += ["dmpstore -all -l fs0:\\flip%d.bin" % i, "echo %lasterror%"]
        lines.append("setvar Hex -guid %s =99" % G)
        before = open(store, "rb").read()
        out = boot(work, lines[:-1])
        check(open(store, "rb").read() == before, "store file unchanged by the flipped save files")
        check(out.count("dmpstore: Incorrect file format.") == len(positions), "every flipped file refused")
        check(out.count("\n0xE\n") == len(positions), "every flipped file gives status 14")
        check("\nVariable " not in out, "no variable set from a flipped file")
    finally:
        shutil.rmtree(work)
    if failures:
        sys.exit(1)
    print("debug_variables store checks passed")


main()
