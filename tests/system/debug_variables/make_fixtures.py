#!/usr/bin/env python3
"""Writes the save files of fs0/ that dmpstore.cases loads: good ones and
hostile ones (truncated, lengths past the end or wrapping 32 bits, bad CRC,
names that are odd, empty or not terminated, records that would delete).
Run it again after changing it; the files are committed."""
import os
import struct
import zlib

GLOBAL = bytes.fromhex("61dfe48bca93d211aa0d00e098032b8c")
OTHER = struct.pack("<IHH", 0x11111111, 0x2222, 0x3333) + bytes.fromhex("445566778899aabb")
NV_BS, BS, BS_RT = 3, 2, 6


def record(name, guid, attrs, data, name_bytes=None, name_size=None, data_size=None):
    """One record; the sizes may lie, the CRC is always right for the bytes."""
    n = name_bytes if name_bytes is not None else name.encode("utf-16-le") + b"\0\0"
    body = struct.pack("<II", len(n) if name_size is None else name_size,
                       len(data) if data_size is None else data_size) + n + guid + struct.pack("<I", attrs) + data
    return body + struct.pack("<I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fs0")
    os.makedirs(out, exist_ok=True)
    mixed = (record("Alpha", GLOBAL, NV_BS, b"\x01\x02") + record("Beta", OTHER, BS, b"xyz") +
             record("Gamma", GLOBAL, BS_RT, "hi".encode("utf-16-le")))
    flipped = bytearray(mixed)
    flipped[len(mixed) - 10] ^= 0x01  # a data byte of the last record
    files = {
        "mixed.bin": mixed,
        "empty.bin": b"",
        # Masks the emulator refuses but dmpstore names: HR (with NV, BS and
        # RT it is taken), AT, AW, RT without BS.
        "attributes.bin": (record("Hr", OTHER, 0x0F, b"\x01") + record("At", OTHER, 0x27, b"\x02") +
                           record("Aw", OTHER, 0x13, b"\x03") + record("RtOnly", OTHER, 0x04, b"\x04")),
        "crc.bin": bytes(flipped),
        "truncated.bin": mixed[:-3],
        "trailing.bin": mixed + b"\0\0\0",
        "header.bin": mixed[:5],
        "pastend.bin": record("Alpha", GLOBAL, NV_BS, b"\x01\x02", data_size=100),
        "huge.bin": struct.pack("<II", 0xFFFFFFFF, 0xFFFFFFFF) + b"\0" * 40,
        # 0xFFFFFFF0 + 0x10 + 32 is 32 in 32-bit arithmetic: a record of 32
        # bytes whose CRC at offset 28 is right for that reading.
        "wrap.bin": record("", GLOBAL, BS, b"", name_bytes=b"", name_size=0xFFFFFFF0, data_size=0x10)[:28],
        "oddname.bin": record("", GLOBAL, BS, b"\x01", name_bytes=b"A\0B"),
        "emptyname.bin": record("", GLOBAL, BS, b"\x01"),
        "unterminated.bin": record("", GLOBAL, BS, b"\x01", name_bytes="AB".encode("utf-16-le")),
        "embedded.bin": record("", GLOBAL, BS, b"\x01", name_bytes="A\0B\0".encode("utf-16-le")),
        "nodata.bin": record("Alpha", GLOBAL, NV_BS, b""),
        "noattributes.bin": record("Alpha", GLOBAL, 0, b"\x01"),
    }
    wrap = bytearray(files["wrap.bin"])
    files["wrap.bin"] = bytes(wrap) + struct.pack("<I", zlib.crc32(bytes(wrap)) & 0xFFFFFFFF)
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


main()
