"""Checks of the harness's own logic that need no qemu: where the image's
transcript starts and ends in U-Boot's serial output, how it is made readable,
how input lines become keystrokes, and the boot media's layout.

    python3 tests/uboot/lib/test_harness.py
"""
import os
import struct
import sys
import tempfile
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import boot_media  # noqa: E402
import qemu_session  # noqa: E402
import transcript  # noqa: E402

PREAMBLE = ("\r\nU-Boot 2023.01\r\n3072 bytes read in 5 ms (599.6 KiB/s)\r\n"
            "\x1b7\x1b[r\x1b[999;999H\x1b[6n\x1b8** Unable to read file ubootefi.var **\r\n"
            "Booting /\\EFI\\BOOT\\BOOTAA64.EFI\r\n")
IMAGE_OUTPUT = "banner\r\r\n\x1b[1;33;40mShell> \x1b[0;37;40mret\r\r\n"
RETURN_TAIL = "\r\n" + boot_media.RETURN_MARKER + "\r\npoweroff ...\r\n"


class SplitTest(unittest.TestCase):
    CASES = [
        # (serial output after the preamble, body, ending, status)
        (IMAGE_OUTPUT + "poweroff ...\r\n", IMAGE_OUTPUT, "shutdown", None),
        (IMAGE_OUTPUT + "resetting ...\r\n", IMAGE_OUTPUT, "reset", None),
        (IMAGE_OUTPUT + RETURN_TAIL, IMAGE_OUTPUT, "returned", None),
        (IMAGE_OUTPUT + "## Application failed, r = 3\r\n" + RETURN_TAIL,
         IMAGE_OUTPUT, "returned", "3"),
        # No end yet (still running, or timed out).
        (IMAGE_OUTPUT, IMAGE_OUTPUT, None, None),
        # A last line without its newline keeps its text.
        ("no newline" + "poweroff ...\r\n", "no newline", "shutdown", None),
    ]

    def test_cases(self):
        for tail, body, ending, status in self.CASES:
            with self.subTest(tail=tail):
                run = transcript.split(PREAMBLE + tail)
                self.assertTrue(run.started)
                self.assertEqual((run.body, run.ending, run.status), (body, ending, status))

    def test_image_never_started(self):
        run = transcript.split("\r\nU-Boot 2023.01\r\n** No partition table - virtio 0 **\r\n"
                               + RETURN_TAIL)
        self.assertFalse(run.started)
        self.assertEqual(run.ending, "returned")


class ReadableTest(unittest.TestCase):
    CASES = [
        # (raw, strip, show)
        ("a\r\r\nb\r\n", "a\nb\n", "a\nb\n"),
        ("\x1b[1;33;40mShell> \x1b[0;37;40m", "Shell> ", "\\e[1;33;40mShell> \\e[0;37;40m"),
        ("\x1b[2J\x1b[1;1Hx\x1b7y\x1b8", "xy", "\\e[2J\\e[1;1Hx\\e7y\\e8"),
        # An escape cut off at the end of what has arrived so far.
        ("Shell> \x1b[0;3", "Shell> ", "Shell> "),
        ("Shell> \x1b", "Shell> ", "Shell> "),
        ("x\ry", "xy", "x\\ry"),
        ("a\x08 \x08\x7f\x00", "a^H ^H^?^@", "a^H ^H^?^@"),
        ("tab\there", "tab\there", "tab\there"),
    ]

    def test_cases(self):
        for raw, strip, show in self.CASES:
            with self.subTest(raw=raw):
                self.assertEqual(transcript.readable(raw), strip)
                self.assertEqual(transcript.readable(raw, "show"), show)

    def test_prefix_is_stable(self):
        # Prompt detection relies on a prefix of the output reading the same
        # once more output has arrived.
        raw = "x\r\r\n\x1b[1;33mFS0:\\> \x1b[0m\x08ok\r\n"
        full = transcript.readable(raw)
        for cut in range(len(raw)):
            part = transcript.readable(raw[:cut])
            self.assertTrue(full.startswith(part), (cut, part, full))


class InputTest(unittest.TestCase):
    def keys(self, text, escapes):
        with tempfile.NamedTemporaryFile("w", suffix=".input", delete=False) as f:
            f.write(text)
        try:
            return qemu_session.read_input(f.name, escapes)
        finally:
            os.unlink(f.name)

    def test_lines_are_typed_literally(self):
        self.assertEqual(self.keys("cd \\dir\\e\nexit\n", False), [b"cd \\dir\\e\r", b"exit\r"])

    def test_escapes(self):
        self.assertEqual(self.keys("a\\e[A\\x7f\\t\\\\b\n\\xZZ\n", True),
                         [b"a\x1b[A\x7f\t\\b\r", b"\\xZZ\r"])

    def test_no_enter_joins_the_next_line(self):
        self.assertEqual(self.keys("ab\\e[D\\c\nX\n\\e\\c\n", True), [b"ab\x1b[DX\r", b"\x1b"])

    def test_unicode_is_sent_as_utf8(self):
        self.assertEqual(self.keys("echo \u00e9\n", False), ["echo \u00e9\r".encode()])

    def test_default_prompt(self):
        import re
        prompt = re.compile("(?:%s)\\Z" % qemu_session.DEFAULT_PROMPT)
        for text in ["Shell> ", "x\nFS0:\\> ", "FS1:\\a b\\c\\> "]:
            self.assertTrue(prompt.search(text), text)
        for text in ["Shell> ver", "Shell>", "FS0:\\> \nout"]:
            self.assertFalse(prompt.search(text), text)


class BootMediaTest(unittest.TestCase):
    def test_mbr(self):
        with tempfile.TemporaryDirectory() as d:
            disk = os.path.join(d, "disk.img")
            boot_media.write_mbr(disk, 2048, 81920)
            with open(disk, "rb") as f:
                mbr = f.read(512)
            self.assertEqual(os.path.getsize(disk), (2048 + 81920) * 512)
        self.assertEqual(mbr[510:], b"\x55\xaa")
        self.assertEqual(mbr[446 + 4], 0xEF)
        self.assertEqual(struct.unpack_from("<II", mbr, 446 + 8), (2048, 81920))
        self.assertEqual(mbr[446 + 16:510], bytes(48))

    def test_mbr_with_two_partitions(self):
        with tempfile.TemporaryDirectory() as d:
            disk = os.path.join(d, "disk.img")
            boot_media.write_mbr(disk, 2048, 1000, (4096, 2000))
            with open(disk, "rb") as f:
                mbr = f.read(512)
            self.assertEqual(os.path.getsize(disk), (4096 + 2000) * 512)
        self.assertEqual(struct.unpack_from("<II", mbr, 446 + 8), (2048, 1000))
        self.assertEqual(mbr[446 + 16 + 4], 0xEF)
        self.assertEqual(struct.unpack_from("<II", mbr, 446 + 16 + 8), (4096, 2000))
        self.assertEqual(mbr[446 + 32:510], bytes(32))

    def test_env_boots_from_the_partition_named(self):
        for partition in (1, 2):
            with tempfile.TemporaryDirectory() as d:
                env = os.path.join(d, "env.img")
                boot_media.write_env(env, None, partition)
                with open(env, "rb") as f:
                    area = f.read(boot_media.ENV_SIZE)
            boot = [p for p in area[4:].rstrip(b"\0").split(b"\0") if p.startswith(b"bootcmd=")]
            self.assertIn(b"load virtio 0:%d " % partition, boot[0])

    def test_env(self):
        with tempfile.TemporaryDirectory() as d:
            env = os.path.join(d, "env.img")
            boot_media.write_env(env, '-nostartup "a b"')
            with open(env, "rb") as f:
                area = f.read(boot_media.ENV_SIZE)
            self.assertEqual(os.path.getsize(env), boot_media.FLASH_BANK_SIZE)
        crc, data = struct.unpack_from("<I", area)[0], area[4:]
        self.assertEqual(crc, zlib.crc32(data))
        pairs = data.rstrip(b"\0").split(b"\0")
        self.assertIn(b"bootdelay=-2", pairs)
        self.assertIn(b'bootargs=-nostartup "a b"', pairs)

    def test_check_image(self):
        with tempfile.TemporaryDirectory() as d:
            def image(machine, magic=0x20B):
                path = os.path.join(d, "x.efi")
                head = bytearray(0x200)
                head[:2] = b"MZ"
                struct.pack_into("<I", head, 0x3C, 0x80)
                head[0x80:0x84] = b"PE\0\0"
                struct.pack_into("<H", head, 0x84, machine)
                struct.pack_into("<H", head, 0x98, magic)
                with open(path, "wb") as f:
                    f.write(head)
                return path
            self.assertIsNone(boot_media.check_image(image(0xAA64)))
            self.assertIn("machine 0x8664", boot_media.check_image(image(0x8664)))
            self.assertIsNotNone(boot_media.check_image(image(0xAA64, 0x10B)))
            truncated = os.path.join(d, "t.efi")
            with open(truncated, "wb") as f:
                f.write(b"MZ" + bytes(0x3A) + struct.pack("<I", 0x1000))
            self.assertIn("not a PE image", boot_media.check_image(truncated))


if __name__ == "__main__":
    unittest.main()
