#!/usr/bin/env python3
"""Rebuilds an SMBIOS table from a transcript of a plain `smbiosview` run
(the 32-bit entry point's fields and each structure's hex dump) as a
dmidecode --dump-bin file: how captured/*.bin were taken from firmware that
has no other way to hand its table out.

usage: from_smbiosview.py TRANSCRIPT OUT.bin"""
import re
import struct
import sys

text = open(sys.argv[1], encoding="utf-8", errors="replace").read().replace("\r", "")
first = text.split("SMBIOS 3.0 (64-bit) Entry Point Structure:")[0]


def field(name):
    return re.search(r"^" + re.escape(name) + r":\s+(\S+)", first, re.M).group(1)


major, minor = (int(x) for x in field("Version").split("."))
table = b""
for block in first.split("Dump Structure as:")[1:]:
    for line in block.splitlines()[2:]:  # after "Index=...,Addr=..."
        m = re.match(r"^[0-9A-F]{8}: ((?:[0-9A-F]{2}[ -]){1,16})", line + " ")
        if not m:
            break
        table += bytes.fromhex(m.group(1).replace("-", " "))
count = int(field("Number of Structures"))
ep = bytearray(struct.pack("<4sBBBBHB5s5sBHIHB", b"_SM_", 0, 0x1F, major, minor, int(field("Max Struct size")),
                           int(field("Entry Point revision"), 16), b"\0" * 5, b"_DMI_", 0, len(table), 0x20, count,
                           int(field("SMBIOS BCD Revision"), 16)))
ep[0x15] = (-sum(ep[0x10:0x1F])) & 0xFF
ep[4] = (-sum(ep[0:0x1F])) & 0xFF
open(sys.argv[2], "wb").write(bytes(ep) + b"\0" * (0x20 - len(ep)) + table)
