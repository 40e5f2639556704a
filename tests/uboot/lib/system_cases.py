"""Runs cases of the emulator's system tests (tests/system) on U-Boot.

A suite whose suite.conf has "cases=PATH" lines takes the cases under those
paths (table files and case directories, read by tests/system/run.py's own
loader, and the shell spine's *.spine files, read by spine_test.py's),
keeps the ones that need nothing the emulator alone offers, and runs each on
U-Boot as the emulator would: a fresh disk whose first partition is the
case's volume (FS0:) and whose second is the boot volume (FS1:: the AArch64
build's directory, or the case's boot files next to the image), the AArch64
build of the case's image with the case's load options, the case's lines
typed at the prompts; then the serial transcript, the exit status and the
files the case names on FS0: are compared with the case's own.

Each case boots on its own: a shell's state (its variables, current
directory, last error) carries over into a nested shell and into the next
shell started on the same firmware, so only a fresh boot starts a case the
way the emulator does (about 0.4 s of qemu each).

Left out by rule: machine files, fault injection, several boots, a second
user volume, checks of the variable store, emulator options, screen-cell
checks. Input is typed as the emulator reads it, control keys included; a
last line without LF goes without Enter.

suite.conf keys read here (besides those of run-suites.sh):
    cases=PATH                  tests/system path (repeatable)
    exclude=PATTERN -- REASON   cases left out, by fnmatch pattern on the
                                case name (repeatable); the reason is shown
    xfail=PATTERN -- REASON     cases run and shown, whose failure is known
                                (a shell fault found here, not yet mended);
                                one that passes fails the suite, so that its
                                line goes
    idle_type=SECONDS           type a line after this long without output
                                (keys read outside the prompt; default 0.5)
    timeout=SECONDS             per boot (default 60)
A filter.sed next to suite.conf (sed -E) is applied to each U-Boot
transcript before it is compared: it may only turn facts of the firmware
(its vendor, its revision) into the emulator's, each line with its reason.

usage: system_cases.py SUITE_DIR [-j JOBS] [-v] [-k TEXT] [--list]
Exit status 0 when every selected case passes, 1 otherwise, 2 bad suite.
"""
import argparse
import concurrent.futures
import difflib
import fnmatch
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
UBOOT_DIR = os.path.dirname(HERE)
ROOT = os.path.abspath(os.path.join(UBOOT_DIR, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "system"))

import run as system_run  # noqa: E402  (the system tests' case loader)

BUILD = os.path.abspath(os.environ.get("BUILD") or os.path.join(ROOT, "build"))
EMULATOR_ARCH_DIR = "build/x64/"
UBOOT_ARCH = "aarch64"
# Where U-Boot boots the image from: a boot volume's files go next to it.
IMAGE_DIR_ON_DISK = "\\EFI\\BOOT"
# run-image.sh's exit statuses other than 0.
RUN_ENDINGS = {124: "timed out", 3: "U-Boot did not start the image", 4: "qemu failed",
               5: "the image crashed", 6: "the shell waited for input after the last line",
               2: "run-image.sh could not set the run up"}
# Seconds at the prompt, with every line typed, that end a run.
STOP_AT_PROMPT = 3
# Seconds the output must rest at a prompt before a line is typed: a script's
# echoed command line starts with a prompt too, its text following at once.
SETTLE = 0.03
# How long each case's boot took last time, so that the longest start first.
TIMES_FILE = os.path.join(BUILD, "uboot-case-times.json")
# Byte offset of FS0: (the disk's first partition) in the disk image.
VOLUME_OFFSET = 1 << 20
RETURNED = re.compile(r"^uboot: the image returned to U-Boot(?: \(r = (\d+)\))?$", re.M)


class Plan:
    """One case as it runs on U-Boot."""

    def __init__(self, name):
        self.name = name
        self.expected = ""       # the transcript expected
        self.status = 0          # the exit status expected
        self.load_options = None
        self.image = None        # the AArch64 image booted
        self.input = b""         # lines typed, LF-ended
        self.disk_dirs = []      # host directories copied to FS0:'s root
        self.disk_files = {}     # FS0: path -> bytes, or ("copy", host path)
        self.boot_files = []     # "SRC=DEST" on the boot volume (FS1:)
        self.checks = []         # (FS0: path, None: absent, True: present, bytes)
        self.loose_end = False   # compared without the line ends at the end
        self.known_failure = None  # why it is expected to fail, or None


def read_conf(path):
    conf = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#") or "=" not in line:
                continue
            key, _, value = line.partition("=")
            conf.setdefault(key.strip(), []).append(value.strip())
    return conf


def quote_word(word):
    return '"%s"' % word if (" " in word or "\t" in word or not word) else word


def uboot_image(image):
    """The AArch64 build of a case's image (a path under build/x64/, or a
    link to one), or None."""
    path = image if os.path.isabs(image) else os.path.join(ROOT, image)
    real = os.path.relpath(os.path.realpath(path), ROOT) if os.path.lexists(path) else image
    for candidate in (image, real):
        if candidate.startswith(EMULATOR_ARCH_DIR):
            return os.path.join(BUILD, UBOOT_ARCH, candidate[len(EMULATOR_ARCH_DIR):])
    return None


def set_boot_volume(plan, boot_dir=None, image_name=None):
    """As in the emulator, the user volume is FS0: and the boot volume, the
    image's directory, comes after it. U-Boot boots \\EFI\\BOOT\\BOOTAA64.EFI,
    so a case's boot files go next to that; else the boot volume holds the
    AArch64 build's directory, as the emulator's holds the x64 one."""
    if boot_dir:
        for entry in sorted(os.listdir(boot_dir)):
            if entry != image_name:  # the image is there already
                plan.boot_files.append("%s=%s\\%s" % (os.path.join(boot_dir, entry),
                                                      IMAGE_DIR_ON_DISK, entry))
        return
    image_dir = os.path.dirname(plan.image)
    for entry in sorted(os.listdir(image_dir)):
        plan.boot_files.append("%s=\\%s" % (os.path.join(image_dir, entry), entry))


def set_load_options(plan, args):
    # The shell takes the first word of its load options as its own name.
    plan.load_options = " ".join([os.path.basename(plan.image)] + [quote_word(a) for a in args])


# ---- Cases of tests/system/run.py ------------------------------------------------

def run_py_checks(case):
    """The case's checks as (path, want), or a reason they cannot be made."""
    checks = []
    for number, words in case.checks:
        kind = words[0]
        if kind in ("var", "novar"):
            return None, "checks the variable store after the run"
        if len(words) < 2 or not words[1].startswith("fs0/"):
            return None, "checks a file outside FS0:"
        path = words[1][len("fs0/"):]
        if kind == "exists":
            checks.append((path, True))
        elif kind == "absent":
            checks.append((path, None))
        elif kind == "file" and len(words) == 3:
            with open(os.path.join(case.base_dir, words[2]), "rb") as f:
                checks.append((path, f.read()))
        elif kind == "text" and len(words) == 3:
            checks.append((path, words[2].encode("utf-8")))
        else:
            return None, "check line %d not understood here" % number
    return checks, None


def why_not(case):
    """Why a case cannot run on U-Boot as it stands, or None."""
    if case.machine:
        return "machine file: emulator devices"
    if case.env or any(b.env for b in case.boots):
        return "emulator environment (fault injection)"
    if len(case.boots) != 1:
        return "boots more than once on one variable store"
    if len(case.volumes) > 1:
        return "a second user volume"
    boot = case.boots[0]
    if boot.expected is None:
        return "no expected transcript"
    if boot.status < 0:
        return "ends by a signal"
    if boot.image and boot.image != case.image:
        return "another image for this boot"
    if uboot_image(case.image) is None:
        return "image %s has no AArch64 build" % case.image
    return run_py_checks(case)[1]


def plan_run_py_case(case):
    plan = Plan(case.name)
    boot = case.boots[0]
    plan.expected, plan.status, plan.input = boot.expected, boot.status, boot.input
    plan.image = uboot_image(case.image)
    set_load_options(plan, boot.args or [])
    plan.disk_dirs = [os.path.join(case.base_dir, v) for v in case.volumes]
    plan.checks = run_py_checks(case)[0]
    set_boot_volume(plan, case.boot_dir and os.path.join(case.base_dir, case.boot_dir),
                    os.path.basename(case.image))
    return plan


# ---- Cases of tests/system/shell_spine/*.spine -------------------------------------

def load_spine(path):
    """[(name, plan or None, reason)] for a .spine file's cases."""
    sys.path.insert(0, os.path.dirname(path))
    import spine_test  # the spine suite's own case loader
    found = []
    prefix = os.path.relpath(path, os.path.join(ROOT, "tests", "system")) + "::"
    for case in spine_test.load_cases(path):
        name = prefix + case.name
        reason = None
        if case.emu:
            reason = "emulator options (%s)" % " ".join(case.emu)
        elif case.cells:
            reason = "checks the emulator's screen cells"
        elif case.machine:
            reason = "machine file: emulator devices"
        if reason:
            found.append((name, None, reason))
            continue
        plan = Plan(name)
        typed, expected = spine_test.split_transcript(case)
        plan.input, plan.status, plan.loose_end = typed, case.rc, True
        plan.expected = expected + "\n" if expected else ""
        shell = os.path.join(BUILD, UBOOT_ARCH, "Shell.efi")
        tests_dir = os.path.join(BUILD, UBOOT_ARCH, "tests")
        plan.image = os.path.join(tests_dir, case.boot + ".efi") if case.boot else shell
        if case.boot:
            plan.disk_files["Shell.efi"] = ("copy", shell)
        for name_on_volume, data in case.files.items():
            plan.disk_files[name_on_volume] = (
                ("copy", os.path.join(tests_dir, data[1] + ".efi")) if isinstance(data, tuple) else data)
        plan.checks = [(n, d) for n, d in case.expect.items()] + [(n, None) for n in case.absent]
        set_load_options(plan, case.args)
        set_boot_volume(plan)
        found.append((name, plan, None))
    return found


def patterns(conf, key):
    """[(pattern, reason)] of a repeatable "PATTERN -- REASON" key."""
    found = []
    for item in conf.get(key, []):
        pattern, sep, reason = item.partition(" -- ")
        if not sep or not reason.strip():
            raise ValueError("%s=%s: wants 'PATTERN -- REASON'" % (key, item))
        found.append((pattern.strip(), reason.strip()))
    return found


def first_match(name, pairs):
    return next((r for p, r in pairs if fnmatch.fnmatchcase(name, p)), None)


def expand_paths(paths):
    """(paths for run.py's loader, *.spine files) under the paths given. A
    directory with a runner of its own (run_*.sh), which run.py skips, gives
    its table files."""
    tables, spines = [], []
    for path in paths:
        if path.endswith(".spine"):
            spines.append(path)
            continue
        if not os.path.isdir(path):
            tables.append(path)
            continue
        for top, dirs, names in os.walk(path):
            dirs.sort()
            if any(n.startswith("run_") and n.endswith(".sh") for n in names):
                tables += [os.path.join(top, n) for n in sorted(names) if n.endswith(".cases")]
                dirs[:] = []  # its cases are its runner's
            elif top == path:
                tables.append(path)
            spines += [os.path.join(top, n) for n in sorted(names) if n.endswith(".spine")]
    return tables, spines


def select(suite_dir, conf):
    """(plans, [(case name, reason)]) for the suite's cases."""
    excludes = patterns(conf, "exclude")
    xfails = patterns(conf, "xfail")
    paths = [os.path.join(ROOT, p) for p in conf.get("cases", [])]
    for p in paths:
        if not os.path.exists(p):
            raise ValueError("cases=%s: no such path" % os.path.relpath(p, ROOT))
    found = []
    tables, spines = expand_paths(paths)
    cases, _ = system_run.collect(tables)
    for case in cases:
        reason = why_not(case)
        found.append((case.name, None if reason else plan_run_py_case(case), reason))
    for p in spines:
        found += load_spine(p)
    plans, left_out = [], []
    for name, plan, reason in found:
        reason = first_match(name, excludes) or reason
        if reason:
            left_out.append((name, reason))
        else:
            plan.known_failure = first_match(name, xfails)
            plans.append(plan)
    return plans, left_out


# ---- Running -------------------------------------------------------------------------

def write_volume_files(plan, work):
    """A directory holding the plan's generated FS0: files, or None."""
    if not plan.disk_files:
        return None
    root = os.path.join(work, "volume")
    for name, data in plan.disk_files.items():
        target = os.path.join(root, *name.replace("\\", "/").split("/"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        if isinstance(data, tuple):
            shutil.copy(data[1], target)
        else:
            with open(target, "wb") as f:
                f.write(data)
    return root


def check_volume(plan, disk, work):
    """Problems found on FS0: (the disk's first partition) after the run."""
    problems = []
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
    image = "%s@@%d" % (disk, VOLUME_OFFSET)
    for i, (path, want) in enumerate(plan.checks):
        copy = os.path.join(work, "check%d" % i)
        fat_path = "::/" + path.replace("\\", "/").lstrip("/")
        p = subprocess.run(["mcopy", "-n", "-i", image, fat_path, copy], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        present = p.returncode == 0 and os.path.isfile(copy)
        if want is None:
            if present:
                problems.append("%s should not exist" % path)
        elif not present:
            problems.append("%s is missing" % path)
        elif want is not True:
            with open(copy, "rb") as f:
                got = f.read()
            if got != want:
                problems.append("%s holds %s, expected %s" % (path, got.hex(), want.hex()))
    return problems


def escaped_input(data):
    """The case's input bytes as run-image.sh -e lines: each LF-ended line is
    typed with Enter, control keys spelled \\xHH; a last line without LF
    goes without Enter."""
    text = data.decode("utf-8", "replace")
    lines = text.split("\n")
    last = lines.pop()

    def spell(line):
        out = "".join("\\\\" if c == "\\" else "\\x%02x" % ord(c) if ord(c) < 0x20 or ord(c) == 0x7F
                      else c for c in line)
        # A line ending in a backslash and "c" must not read as "no Enter".
        return out[:-1] + "\\x63" if out.endswith("\\c") else out
    out = "".join(spell(line) + "\n" for line in lines)
    return out + (spell(last) + "\\c\n" if last else "")


def run_plan(plan, opts):
    """Boots one case; returns (ok, report lines, seconds of qemu)."""
    work = tempfile.mkdtemp(prefix="uboot-case-")
    try:
        input_file = os.path.join(work, "input")
        with open(input_file, "w", encoding="utf-8") as f:
            f.write(escaped_input(plan.input))
        disk = os.path.join(work, "disk.img")
        cmd = [os.path.join(UBOOT_DIR, "run-image.sh"), "-t", str(opts.timeout),
               "-T", os.path.join(work, "time"), "-a", plan.load_options,
               "-I", str(opts.idle_type), "-P", str(STOP_AT_PROMPT),
               "-S", str(SETTLE), "-B", "-e"]
        if plan.checks:
            cmd += ["-o", disk]
        if plan.input:
            cmd += ["-i", input_file]
        generated = write_volume_files(plan, work)
        for d in plan.disk_dirs + ([generated] if generated else []):
            cmd += ["-d", d]
        for entry in plan.boot_files:
            cmd += ["-b", entry]
        cmd.append(plan.image)
        p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        transcript = p.stdout.decode("utf-8", "backslashreplace")
        if transcript and not transcript.endswith("\n"):
            transcript += "\n"
        if opts.filter_sed:
            transcript = subprocess.run(["sed", "-E", "-f", opts.filter_sed],
                                        input=transcript.encode("utf-8"), stdout=subprocess.PIPE,
                                        check=True).stdout.decode("utf-8", "backslashreplace")
        notes = p.stderr.decode("utf-8", "replace")
        try:
            with open(os.path.join(work, "time")) as f:
                seconds = float(f.read())
        except (OSError, ValueError):
            seconds = 0.0
        report = []
        if p.returncode != 0:
            report.append(RUN_ENDINGS.get(p.returncode, "run-image.sh status %d" % p.returncode))
            report += ["    | " + l for l in transcript.splitlines()]
            report += ["    ! " + l for l in notes.splitlines()]
            return False, report, seconds
        returned = RETURNED.search(notes)
        status = int(returned.group(1)) if returned and returned.group(1) else 0
        if status & 0xFF != plan.status & 0xFF:
            report.append("exit status %d, expected %d" % (status, plan.status))
        expected = plan.expected
        if plan.loose_end:
            transcript = transcript.rstrip("\n") + "\n" if transcript.strip("\n") else ""
            expected = expected.rstrip("\n") + "\n" if expected.strip("\n") else ""
        if transcript != expected:
            diff = difflib.unified_diff(expected.splitlines(True), transcript.splitlines(True),
                                        "expected (emulator case)", "actual (U-Boot)")
            report += ["    " + l.rstrip("\n") for l in diff]
        if plan.checks:
            report += check_volume(plan, disk, work)
        if report:
            report += ["    ! " + l for l in notes.splitlines() if l.startswith("uboot: ")]
        return not report, report, seconds
    finally:
        shutil.rmtree(work, ignore_errors=True)


def read_times():
    try:
        with open(TIMES_FILE, encoding="utf-8") as f:
            times = json.load(f)
        return times if isinstance(times, dict) else {}
    except (OSError, ValueError):
        return {}


def write_times(times):
    """Merged with what another suite may have written meanwhile."""
    merged = read_times()
    merged.update(times)
    try:
        temporary = "%s.%d" % (TIMES_FILE, os.getpid())
        with open(temporary, "w", encoding="utf-8") as f:
            json.dump(merged, f, indent=0, sort_keys=True)
        os.replace(temporary, TIMES_FILE)
    except OSError:
        pass  # only an ordering hint


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("suite")
    ap.add_argument("-j", "--jobs", type=int, default=os.cpu_count() or 2)
    ap.add_argument("-k", "--filter", default="", help="only cases whose name holds TEXT")
    ap.add_argument("-v", "--verbose", action="store_true", help="name every case")
    ap.add_argument("--list", action="store_true", help="list the selection, run nothing")
    opts = ap.parse_args(argv)
    suite = os.path.basename(os.path.normpath(opts.suite))
    try:
        conf = read_conf(os.path.join(opts.suite, "suite.conf"))
        plans, left_out = select(opts.suite, conf)
        opts.timeout = float(conf.get("timeout", ["60"])[-1])
        opts.idle_type = float(conf.get("idle_type", ["0.5"])[-1])
        opts.filter_sed = os.path.join(opts.suite, "filter.sed")
        if not os.path.isfile(opts.filter_sed):
            opts.filter_sed = None
    except (OSError, ValueError) as e:
        print("uboot: %s: %s" % (suite, e))
        return 2
    plans = [p for p in plans if opts.filter in p.name]
    if opts.list or opts.verbose:
        for p in plans:
            print("uboot: %s: runs %s" % (suite, p.name))
        for name, reason in left_out:
            print("uboot: %s: left out %s: %s" % (suite, name, reason))
        if opts.list:
            return 0
    began = time.monotonic()
    failed, known, qemu_seconds = [], [], 0.0
    times = read_times()
    plans.sort(key=lambda p: -times.get(p.name, 1.0))
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, opts.jobs)) as pool:
        futures = {pool.submit(run_plan, p, opts): p for p in plans}
        for fut in concurrent.futures.as_completed(futures):
            plan = futures[fut]
            ok, report, seconds = fut.result()
            qemu_seconds += seconds
            times[plan.name] = round(seconds, 2)
            if ok and plan.known_failure:
                failed.append(plan.name)
                print("uboot: %s: PASSES NOW %s: drop its xfail line (%s)" %
                      (suite, plan.name, plan.known_failure))
            elif ok:
                if opts.verbose:
                    print("uboot: %s: ok %s (qemu %.2f s)" % (suite, plan.name, seconds))
            elif plan.known_failure:
                known.append(plan.name)
                print("uboot: %s: known failure %s: %s" % (suite, plan.name, plan.known_failure))
                if opts.verbose:
                    print("\n".join(report))
            else:
                failed.append(plan.name)
                print("uboot: %s: FAILED %s (qemu %.2f s)" % (suite, plan.name, seconds))
                print("\n".join(report))
    print("uboot: %s: %d cases in %.2f s (qemu %.2f s in all, %d at a time): "
          "%d passed, %d failed, %d known failures, %d left out" %
          (suite, len(plans), time.monotonic() - began, qemu_seconds, opts.jobs,
           len(plans) - len(failed) - len(known), len(failed), len(known), len(left_out)))
    write_times(times)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
