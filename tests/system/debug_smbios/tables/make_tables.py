#!/usr/bin/env python3
"""Writes the damaged and unusual SMBIOS tables of the smbiosview cases as
dmidecode --dump-bin files (entry point at 0, table at 0x20), each as
NAME/table.bin with the machine file that replays it. Run it again after
changing a table; the files are kept."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def structure(kind, handle, data=b"", strings=(), terminator=True):
    body = struct.pack("<BBH", kind, 4 + len(data), handle) + data
    text = b"".join(s.encode() + b"\0" for s in strings)
    if not terminator:
        return body + text
    return body + (text + b"\0" if strings else b"\0\0")


def fix_checksum(raw, start, end, at):
    raw[at] = 0
    raw[at] = (-sum(raw[start:end])) & 0xFF


def dump32(table, count, major=3, minor=3):
    ep = bytearray(struct.pack("<4sBBBBHB5s5sBHIHB", b"_SM_", 0, 0x1F, major, minor, 0x100, 0, b"\0" * 5, b"_DMI_", 0,
                               len(table), 0x20, count, (major << 4) | minor))
    fix_checksum(ep, 0x10, 0x1F, 0x15)
    fix_checksum(ep, 0, 0x1F, 4)
    return bytes(ep) + b"\0" * (0x20 - len(ep)) + table


def dump64(table, size=None, major=3, minor=3):
    ep = bytearray(struct.pack("<5sBBBBBBBIQ", b"_SM3_", 0, 0x18, major, minor, 0, 1, 0,
                               len(table) if size is None else size, 0x20))
    fix_checksum(ep, 0, 0x18, 5)
    return bytes(ep) + b"\0" * (0x20 - len(ep)) + table


BIOS = structure(0, 0, bytes([1, 2, 0, 0xE8, 3, 0]) + struct.pack("<Q", 0x80) + bytes([1, 0x18, 1, 2, 0xFF, 0xFF]),
                 ["Vendor A", "1.2", "02/03/2024"])
END = structure(127, 0xFEFF)


def system(handle, version=(2, 4)):
    data = bytes([1, 2, 3, 4]) + bytes(range(16)) + bytes([6])
    if version >= (2, 4):
        data += bytes([5, 6])
    return structure(1, handle, data, ["Maker", "Product", "V1", "SN-1", "SKU-1", "Family-1"][: 6 if version >= (2, 4) else 4])


tables = {
    # The second structure's string set runs to the table's end without
    # its double null: the walk shows the first structure only.
    "no_terminator": dump32(BIOS + structure(1, 1, bytes([1, 2, 0, 0]), ["Maker", "Product"], terminator=False), 2),
    # A formatted length below the header's 4 bytes.
    "short_length": dump32(BIOS + bytes([1, 2, 1, 0]) + b"\0\0" + END, 3),
    # A formatted length past the table's end.
    "length_past_end": dump32(BIOS + bytes([1, 0xF0, 1, 0]) + b"Maker\0\0", 2),
    # String indexes 0 and past the set, and a structure without strings.
    "string_index": dump32(structure(1, 1, bytes([0, 9, 1, 2]) + bytes(16) + bytes([6]), ["Only", "Second"]) +
                           structure(32, 2, bytes(6) + bytes([0])) + END, 3),
    # Two structures with the same handle.
    "duplicate_handle": dump32(structure(32, 0x20, bytes(7)) + structure(32, 0x20, bytes(6) + bytes([1])) + END, 3),
    # A 2.3 table: the fields 2.4 added are not shown.
    "version_2_3": dump32(BIOS + system(1, (2, 3)) + END, 3, 2, 3),
    # A 64-bit table of 90 KiB: offsets past 64 KiB.
    "large_64": dump64(b"".join(structure(11, 0x100 + i, bytes([200]), ["%03d" % n + "x" * 146 for n in range(200)])
                                for i in range(3)) + BIOS + END),
    # A 64-bit table without an end-of-table structure.
    "no_end_64": dump64(BIOS + system(1)),
}
for name, raw in tables.items():
    os.makedirs(os.path.join(HERE, name), exist_ok=True)
    with open(os.path.join(HERE, name, "table.bin"), "wb") as f:
        f.write(raw)
    with open(os.path.join(HERE, name, "machine.ini"), "w") as f:
        f.write("# Written by ../make_tables.py.\n[smbios]\ndump = table.bin\n")
