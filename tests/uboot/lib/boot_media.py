"""Boot media for U-Boot under qemu-system-aarch64: the disk's MBR, the
U-Boot environment in pflash bank 1, and a check that an image is an AArch64
PE32+ EFI image.

  boot_media.py mbr DISK PART_START_LBA PART_SECTORS [START SECTORS]...
      writes DISK (sparse) holding an MBR with these partitions, type 0xEF
  boot_media.py env OUT [LOAD_OPTIONS] [BOOT_PARTITION]
      writes the 64 MiB pflash image holding the fast-boot environment;
      U-Boot hands LOAD_OPTIONS (its "bootargs") to the image, which it loads
      from partition BOOT_PARTITION (default 1)
  boot_media.py check-image IMAGE
      exits 1 with a message unless IMAGE is an AArch64 PE32+ EFI image
"""
import struct
import sys
import zlib

SECTOR = 512
FLASH_BANK_SIZE = 64 << 20
# Size of U-Boot's environment area at offset 0 of bank 1 (qemu_arm64 build).
ENV_SIZE = 0x40000
# Printed by the boot command when the image returns to U-Boot.
RETURN_MARKER = "@@uboot-run: image returned@@"

def environment(boot_partition=1):
    return [
        "bootdelay=-2",
        "kernel_addr_r=0x40400000",
        "bootcmd=virtio scan; "
        "load virtio 0:%d ${kernel_addr_r} /EFI/BOOT/BOOTAA64.EFI && "
        "bootefi ${kernel_addr_r} ${fdtcontroladdr}; "
        "echo; echo %s; poweroff" % (boot_partition, RETURN_MARKER),
    ]


def write_mbr(disk, start_lba, sectors, *more):
    """more: further (start, sectors) pairs, up to four partitions."""
    parts = [(start_lba, sectors)] + list(more)
    if len(parts) > 4:
        raise SystemExit("boot_media: an MBR holds four partitions")
    mbr = bytearray(SECTOR)
    for i, (start, count) in enumerate(parts):
        # CHS fields hold the "beyond CHS" marker; firmware reads the LBA fields.
        entry = struct.pack("<B3sB3sII", 0x00, b"\xfe\xff\xff", 0xEF,
                            b"\xfe\xff\xff", start, count)
        mbr[446 + 16 * i:446 + 16 * (i + 1)] = entry
    mbr[510:512] = b"\x55\xaa"
    with open(disk, "wb") as f:
        f.write(mbr)
        f.truncate(max(start + count for start, count in parts) * SECTOR)


def write_env(out, load_options=None, boot_partition=1):
    pairs = environment(boot_partition)
    if load_options:
        if "\0" in load_options:
            raise SystemExit("boot_media: load options hold a NUL")
        pairs.append("bootargs=" + load_options)
    data = ("\0".join(pairs) + "\0\0").encode()
    if len(data) > ENV_SIZE - 4:
        raise SystemExit("boot_media: environment too large")
    data = data.ljust(ENV_SIZE - 4, b"\0")
    with open(out, "wb") as f:
        f.write(struct.pack("<I", zlib.crc32(data)) + data)
        f.truncate(FLASH_BANK_SIZE)


def check_image(path):
    try:
        with open(path, "rb") as f:
            head = f.read(4096)
    except OSError as e:
        return "cannot read %s: %s" % (path, e.strerror)
    if len(head) < 0x40 or head[:2] != b"MZ":
        return "%s: not a PE image" % path
    pe = struct.unpack_from("<I", head, 0x3C)[0]
    if pe + 26 > len(head) or head[pe:pe + 4] != b"PE\0\0":
        return "%s: not a PE image" % path
    machine = struct.unpack_from("<H", head, pe + 4)[0]
    magic = struct.unpack_from("<H", head, pe + 24)[0]
    if machine != 0xAA64 or magic != 0x20B:
        return "%s: not an AArch64 PE32+ image (machine 0x%04x)" % (path, machine)
    return None


def main(argv):
    if len(argv) >= 5 and len(argv) % 2 == 1 and argv[1] == "mbr":
        numbers = [int(a) for a in argv[3:]]
        write_mbr(argv[2], *numbers[:2], *zip(numbers[2::2], numbers[3::2]))
    elif len(argv) in (3, 4, 5) and argv[1] == "env":
        write_env(argv[2], argv[3] if len(argv) >= 4 and argv[3] else None,
                  int(argv[4]) if len(argv) == 5 else 1)
    elif len(argv) == 3 and argv[1] == "check-image":
        problem = check_image(argv[2])
        if problem:
            print("uboot: " + problem, file=sys.stderr)
            return 1
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
