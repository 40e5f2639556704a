#!/usr/bin/env python3
"""Builds PCI option-ROM files for the loadpcirom tests.

make_rom.py OUT IMAGE [IMAGE ...]: each IMAGE is KIND[:FILE[:FLAGS]] with
KIND legacy (a 512-byte x86 image), efi (FILE: a PE32+ driver), cefi (FILE:
a UEFI-compressed driver) or app (FILE as an EFI image of subsystem 10).
FLAGS (comma-separated) damage the image: nosig (no 0xAA55), nopcir (no
"PCIR"), zerolen (image length 0), bigpcir (the pointer past the end),
notlast (the last image without the last-image bit)."""
import struct
import sys


def image(kind, payload, flags):
    efi = kind in ("efi", "cefi", "app")
    header_size = 0x40 if efi else 0x20
    pcir_at = header_size
    body_at = pcir_at + 24
    body_at = (body_at + 15) // 16 * 16
    total = (body_at + len(payload) + 511) // 512 * 512
    rom = bytearray(total)
    rom[0:2] = b"\x00\x00" if "nosig" in flags else b"\x55\xAA"
    struct.pack_into("<H", rom, 2, total // 512)  # initialization size
    if efi:
        struct.pack_into("<I", rom, 4, 0x0EF1)
        struct.pack_into("<H", rom, 8, 10 if kind == "app" else 11)
        struct.pack_into("<H", rom, 0x0A, 0x8664)
        struct.pack_into("<H", rom, 0x0C, 1 if kind == "cefi" else 0)
        struct.pack_into("<H", rom, 0x16, body_at)
    struct.pack_into("<H", rom, 0x18, 0xFFF0 if "bigpcir" in flags else pcir_at)
    pcir = bytearray(24)
    pcir[0:4] = b"XXXX" if "nopcir" in flags else b"PCIR"
    struct.pack_into("<HH", pcir, 4, 0x8086, 0x10D3)
    struct.pack_into("<H", pcir, 0x0A, 24)
    pcir[0x0C] = 3
    pcir[0x0D:0x10] = bytes([0x00, 0x00, 0x02])
    struct.pack_into("<H", pcir, 0x10, 0 if "zerolen" in flags else total // 512)
    pcir[0x14] = 3 if efi else 0
    rom[pcir_at:pcir_at + 24] = pcir
    rom[body_at:body_at + len(payload)] = payload
    return rom


def main():
    out, specs = sys.argv[1], sys.argv[2:]
    images = []
    for spec in specs:
        parts = spec.split(":")
        kind = parts[0]
        payload = open(parts[1], "rb").read() if len(parts) > 1 and parts[1] else b"\xCB" * 16
        flags = parts[2].split(",") if len(parts) > 2 else []
        images.append((image(kind, payload, flags), flags))
    last = len(images) - 1
    data = bytearray()
    for i, (rom, flags) in enumerate(images):
        pcir_at = struct.unpack_from("<H", rom, 0x18)[0]
        if i == last and "notlast" not in flags and pcir_at + 24 <= len(rom):
            rom[pcir_at + 0x15] |= 0x80
        data += rom
    open(out, "wb").write(data)


main()
