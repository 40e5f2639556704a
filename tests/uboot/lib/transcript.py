"""Turns the raw serial output of a U-Boot run into the image's transcript.

U-Boot's own output before the image starts and its lines after the image
ends are cut off; how the run ended is reported separately. Line ends are
normalized (U-Boot turns every "\\n" the image prints into "\\r\\n"). Escape
sequences are removed ("strip") or spelled out as "\\e[...]" ("show");
other control characters are shown as ^X.
"""
import re

from boot_media import RETURN_MARKER

START = re.compile(r"Booting /\\EFI\\BOOT\\BOOTAA64\.EFI\r?\n")
RETURNED = re.compile(r"(?:## Application failed, r = (\d+)\r?\n)?\r?\n" +
                      re.escape(RETURN_MARKER))
SHUTDOWN = re.compile(r"poweroff \.\.\.\r?\n?\Z")
RESET = re.compile(r"resetting \.\.\.\r?\n?\Z")

# CSI sequences, and the short ESC sequences (ESC 7, ESC ( B, ...), whose final
# byte is never "[".
ESCAPE = re.compile(r"\x1b(?:\[[0-?]*[ -/]*[@-~]|[ -/]*[0-Z\\\]-~])")
UNFINISHED_ESCAPE = re.compile(r"\x1b(?:\[[0-?]*[ -/]*|[ -/]*)\Z")
LINE_END = re.compile(r"\r+\n")
CONTROL = re.compile(r"[\x00-\x08\x0b-\x1f\x7f]")


class Run:
    """What the image printed and how the run ended."""

    def __init__(self, started, body, ending, status=None):
        self.started = started  # U-Boot started the image
        self.body = body        # what the image printed, unchanged
        self.ending = ending    # None (no end seen), "shutdown", "reset" or
                                # "returned" (to U-Boot)
        self.status = status    # U-Boot's "r = N" for a failed return, or None


def split(raw):
    """Splits the decoded serial output into U-Boot's and the image's part."""
    start = START.search(raw)
    if not start:
        return Run(False, "", "returned" if RETURN_MARKER in raw else None)
    body = raw[start.end():]
    returned = RETURNED.search(body)
    if returned:
        return Run(True, body[:returned.start()], "returned", returned.group(1))
    for pattern, ending in ((SHUTDOWN, "shutdown"), (RESET, "reset")):
        end = pattern.search(body)
        if end:
            return Run(True, body[:end.start()], ending)
    return Run(True, body, None)


def _control(match):
    c = ord(match.group(0))
    return "^?" if c == 0x7F else "^" + chr(c + 0x40)


def readable(text, escapes="strip"):
    """The text as a readable transcript; escapes is "strip" or "show"."""
    text = LINE_END.sub("\n", text)
    if escapes == "show":
        text = UNFINISHED_ESCAPE.sub("", text)
        text = ESCAPE.sub(lambda m: "\\e" + m.group(0)[1:], text)
        text = text.replace("\r", "\\r")
    else:
        text = ESCAPE.sub("", text)
        text = UNFINISHED_ESCAPE.sub("", text)
        text = text.replace("\r", "")
    return CONTROL.sub(_control, text)
