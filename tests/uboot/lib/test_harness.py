"""Checks of the harness's own logic that need no qemu: where the image's
transcript starts and ends in U-Boot's serial output, how it is made readable,
how input lines become keystrokes and when they are typed, the boot media's
layout, and which system-test cases run on U-Boot.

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
import system_cases  # noqa: E402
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


# A stand-in for qemu: the image's part of the serial output, a prompt that
# takes a line, a key read without a prompt, then the prompt again, waiting.
FAKE_IMAGE = r"""
import sys, time
out = sys.stdout.buffer
def say(text):
    out.write(text.encode()); out.flush()
def line():
    got = b""
    while not got.endswith(b"\r"):
        got += sys.stdin.buffer.read(1)
    return got[:-1].decode()
say("Booting /\\EFI\\BOOT\\BOOTAA64.EFI\r\nShell> ")
say(line() + "\r\nany key: ")
say("got " + line() + "\r\nShell> ")
time.sleep(30)
"""


# A script's echoed line: a prompt, its text a moment later (at once if a key
# comes first), then the real prompt; "early" tells that a key came before
# the real prompt.
ECHOING_IMAGE = r"""
import select, sys, time
out = sys.stdout.buffer
out.write(b"Booting /\\EFI\\BOOT\\BOOTAA64.EFI\r\nShell> "); out.flush()
early = select.select([sys.stdin], [], [], 0.3)[0]
out.write(b"echo hi\r\nhi\r\n" + (b"early\r\n" if early else b"") + b"Shell> "); out.flush()
sys.stdin.buffer.read(2)
"""


# U-Boot's size query as its UEFI console starts, then the image's prompt;
# "early" tells that something reached the serial line before that prompt
# (a reply U-Boot no longer waited for is read by the image as typed keys).
QUERYING_IMAGE = r"""
import select, sys, time
out = sys.stdout.buffer
out.write(b"\x1b7\x1b[r\x1b[999;999H\x1b[6n"); out.flush()
time.sleep(0.2)
out.write(b"\x1b8Booting /\\EFI\\BOOT\\BOOTAA64.EFI\r\n"); out.flush()
early = select.select([sys.stdin], [], [], 0)[0]
out.write((b"early\r\n" if early else b"") + b"Shell> "); out.flush()
sys.stdin.buffer.read(2)
"""


# A prompt whose typed line is echoed only after a while, as on a loaded
# machine, then the next prompt.
SLOW_ECHO_IMAGE = r"""
import sys, time
out = sys.stdout.buffer
out.write(b"Booting /\\EFI\\BOOT\\BOOTAA64.EFI\r\nShell> "); out.flush()
got = b""
while not got.endswith(b"\r"):
    got += sys.stdin.buffer.read(1)
time.sleep(0.6)
out.write(got[:-1] + b"\r\nShell> "); out.flush()
time.sleep(30)
"""


class DriveTest(unittest.TestCase):
    def drive(self, keys, timeout=10, image=FAKE_IMAGE, **kw):
        import re
        import subprocess
        proc = subprocess.Popen([sys.executable, "-c", image], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE)
        try:
            prompt = re.compile("(?:%s)\\Z" % qemu_session.DEFAULT_PROMPT)
            raw, ended, unprompted = qemu_session.drive(proc, list(keys), prompt, timeout, False, **kw)
        finally:
            qemu_session.stop(proc)
            proc.stdin.close()
            proc.stdout.close()
        return transcript.readable(transcript.split(raw.decode()).body), ended, unprompted

    def test_a_key_without_prompt_goes_after_silence_and_the_waiting_prompt_ends_the_run(self):
        text, ended, unprompted = self.drive([b"echo\r", b"x\r"], idle_type=0.2, stop_at_prompt=0.3)
        self.assertEqual(text, "Shell> echo\nany key: got x\nShell> ")
        self.assertEqual((ended, unprompted), ("at prompt", 1))

    def test_without_idle_typing_the_key_waits_for_a_prompt(self):
        text, ended, unprompted = self.drive([b"echo\r", b"x\r"], timeout=2, stop_at_prompt=0.3)
        self.assertEqual(text, "Shell> echo\nany key: ")
        self.assertEqual((ended, unprompted), ("timeout", 0))

    def test_an_echoed_prompt_is_not_answered_once_the_output_must_settle(self):
        text, _, _ = self.drive([b"x\r"], image=ECHOING_IMAGE, settle=1)
        self.assertEqual(text, "Shell> echo hi\nhi\nShell> ")
        text, _, _ = self.drive([b"x\r"], image=ECHOING_IMAGE)
        self.assertIn("early", text)

    def test_nothing_reaches_the_serial_line_before_the_image_prompts(self):
        text, _, _ = self.drive([b"x\r"], image=QUERYING_IMAGE)
        self.assertEqual(text, "Shell> ")

    def test_only_a_prompt_after_the_last_line_ends_the_run(self):
        text, ended, _ = self.drive([b"x\r"], image=SLOW_ECHO_IMAGE, stop_at_prompt=0.3)
        self.assertEqual((text, ended), ("Shell> x\nShell> ", "at prompt"))


class SystemCasesTest(unittest.TestCase):
    @staticmethod
    def case(**changes):
        system_run = system_cases.system_run
        case = system_run.Case("t::c", "/nowhere")
        boot = system_run.Boot()
        boot.expected = "Shell> exit\n"
        case.boots.append(boot)
        for key, value in changes.items():
            target = boot if key in ("status", "env", "expected") else case
            setattr(target, key, value)
        return case

    def test_what_keeps_a_case_off_uboot(self):
        two = self.case()
        two.boots.append(two.boots[0])
        table = [
            (self.case(), None),
            (self.case(machine="machine.ini"), "machine file"),
            (self.case(env={"UEFI_EMU_KILL": "1"}), "fault injection"),
            (two, "boots more than once"),
            (self.case(volumes=["fs0", "fs1"]), "second user volume"),
            (self.case(status=-9), "signal"),
            (self.case(expected=None), "no expected transcript"),
            (self.case(image="build/x64/tests/app_probe.efi"), None),
            (self.case(image="elsewhere/x.efi"), "no AArch64 build"),
            (self.case(checks=[(1, ["var", "Boot0000", "hex:00"])]), "variable store"),
            (self.case(checks=[(1, ["exists", "fs0/a.txt"])]), None),
        ]
        for case, reason in table:
            got = system_cases.why_not(case)
            if reason is None:
                self.assertIsNone(got)
            else:
                self.assertIn(reason, got or "")

    def test_the_aarch64_build_of_an_image(self):
        build = system_cases.BUILD
        self.assertEqual(system_cases.uboot_image("build/x64/Shell.efi"),
                         os.path.join(build, "aarch64", "Shell.efi"))
        self.assertEqual(system_cases.uboot_image("build/x64/tests/app_probe.efi"),
                         os.path.join(build, "aarch64", "tests", "app_probe.efi"))
        self.assertIsNone(system_cases.uboot_image("tests/other/x.efi"))

    def test_load_options_name_the_shell_first_and_quote_words_with_blanks(self):
        plan = system_cases.Plan("p")
        plan.image = "/b/aarch64/Shell.efi"
        system_cases.set_load_options(plan, ["-nomap", "a b", ""])
        self.assertEqual(plan.load_options, 'Shell.efi -nomap "a b" ""')

    def test_case_input_reaches_the_keys_unchanged(self):
        table = [
            (b"echo a\\b\n", [b"echo a\\b\r"]),
            (b"echo a\\c\n", [b"echo a\\c\r"]),
            (b"x\x03exit\n", [b"x\x03exit\r"]),
            (b"a\nb", [b"a\r", b"b"]),
            (b"\x1b", [b"\x1b"]),
            ("\u00e9\n".encode(), ["\u00e9\r".encode()]),
        ]
        for data, keys in table:
            with tempfile.NamedTemporaryFile("w", encoding="utf-8", delete=False) as f:
                f.write(system_cases.escaped_input(data))
            try:
                self.assertEqual(qemu_session.read_input(f.name, True), keys, data)
            finally:
                os.unlink(f.name)

    def test_exclude_lines_want_a_reason(self):
        self.assertEqual(system_cases.patterns({"exclude": ["a*b -- why"]}, "exclude"), [("a*b", "why")])
        for bad in ("a*b", "a*b -- "):
            with self.assertRaises(ValueError):
                system_cases.patterns({"exclude": [bad]}, "exclude")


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
