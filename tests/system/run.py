#!/usr/bin/env python3
"""System-test runner: boots images in uefi-emu and compares transcripts.

A test is either a case directory or a table file (*.cases); see
tests/system/README.md. Usage:

  tests/system/run.py [-j N] [-k TEXT] [--regen] [--keep] [PATH...]

PATH is a suite directory, a case directory or a table file (default: every
test under tests/system). Exit status 0 when every case passes.
"""
import argparse
import concurrent.futures
import difflib
import os
import re
import shutil
import struct
import time
import subprocess
import sys
import tempfile
import zlib

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SYSTEM_DIR = os.path.join(ROOT, "tests", "system")
DEFAULT_IMAGE = "build/x64/Shell.efi"
DEFAULT_OPTIONS = "-nomap -noversion -nostartup"
FIXTURE_TIME = 1749988800  # 2025-06-15 12:00:00 UTC: times of copied volume files
CASE_TIMEOUT = 120
GLOBAL_GUID = "8BE4DF61-93CA-11D2-AA0D-00E098032B8C"
PROMPT = re.compile(r"^(Shell> |[A-Za-z0-9]+:[^>]*\\> )(.*)$")


class Boot:
    """One run of the emulator within a case."""

    def __init__(self):
        self.args = None        # image load options (list) or None
        self.input = b""        # stdin bytes
        self.expected = None    # expected transcript (normalized text) or None
        self.status = 0         # expected exit status
        self.image = None       # image path relative to ROOT, None: the case's
        self.env = {}           # environment for this boot only
        self.stderr = []        # lines the emulator's stderr must hold (WORK: the work directory)


class Case:
    def __init__(self, name, base_dir):
        self.name = name
        self.base_dir = base_dir      # directory whose files the case copies
        self.machine = None           # machine file relative to base_dir
        self.volumes = []             # volume dirs relative to base_dir (copied)
        self.image = DEFAULT_IMAGE
        self.env = {}
        self.boots = []
        self.checks = []              # (line number, words)
        self.source = None            # table file or case directory
        self.regen = None             # callable(results) writing expectations
        self.boot_dir = None          # boot volume contents relative to base_dir
        self.mask = None              # regex whose matches become "########" (host addresses)


# ---- Transcript normalization ---------------------------------------------------

def normalize(raw):
    text = raw.decode("utf-8", errors="backslashreplace")
    text = text.replace("\r\n", "\n").replace("\r", "<CR>")
    return text


def split_words(line):
    """Words of a command line: blanks separate, double quotes group (and are
    removed); the emulator quotes words holding blanks again."""
    words, cur, quoted, any_ = [], "", False, False
    for c in line:
        if c == '"':
            quoted, any_ = not quoted, True
        elif c in " \t" and not quoted:
            if any_:
                words.append(cur)
            cur, any_ = "", False
        else:
            cur, any_ = cur + c, True
    if any_:
        words.append(cur)
    return words


# ---- Loading cases ---------------------------------------------------------------

def case_name(path):
    """A case's name: its path under tests/system, else as given."""
    rel = os.path.relpath(path, SYSTEM_DIR)
    return path if rel.startswith("..") else rel


def read_text(path):
    with open(path, "r", encoding="utf-8", newline="") as f:
        return f.read()


def read_env(path):
    env = {}
    if os.path.exists(path):
        for line in read_text(path).splitlines():
            if line.strip() and not line.startswith("#"):
                k, _, v = line.partition("=")
                env[k.strip()] = v.strip()
    return env


def load_case_dir(path):
    case = Case(case_name(path), path)
    case.source = path
    if os.path.exists(os.path.join(path, "machine.ini")):
        case.machine = "machine.ini"
    n = 0
    while os.path.isdir(os.path.join(path, "fs%d" % n)):
        case.volumes.append("fs%d" % n)
        n += 1
    if os.path.isdir(os.path.join(path, "boot")):
        case.boot_dir = "boot"
    if os.path.exists(os.path.join(path, "image")):
        case.image = read_text(os.path.join(path, "image")).strip()
    case.env = read_env(os.path.join(path, "env"))
    if os.path.exists(os.path.join(path, "checks")):
        for i, line in enumerate(read_text(os.path.join(path, "checks")).splitlines(), 1):
            if line.strip() and not line.lstrip().startswith("#"):
                case.checks.append((i, line.split(None, 2)))
    index = 1
    while True:
        sfx = "" if index == 1 else ".%d" % index
        files = {k: os.path.join(path, k + sfx) for k in ("args", "input", "expected", "status", "env", "stderr")}
        if index > 1 and not any(os.path.exists(f) for f in files.values()):
            break
        b = Boot()
        if os.path.exists(files["args"]):
            b.args = split_words(read_text(files["args"]).strip())
        if os.path.exists(files["input"]):
            with open(files["input"], "rb") as f:
                b.input = f.read()
        if os.path.exists(files["expected"]):
            b.expected = read_text(files["expected"])
        if os.path.exists(files["status"]):
            b.status = int(read_text(files["status"]).strip(), 0)
        if os.path.exists(files["stderr"]):
            b.stderr = [l for l in read_text(files["stderr"]).splitlines() if l.strip()]
        if index > 1:
            b.env = read_env(files["env"])
        case.boots.append(b)
        index += 1

    def regen(results):
        for i, (b, r) in enumerate(zip(case.boots, results), 1):
            sfx = "" if i == 1 else ".%d" % i
            # A killed process's transcript is whatever was flushed: not kept;
            # a case with checks and no expected transcript stays without.
            if r["status"] >= 0 and (b.expected is not None or not case.checks):
                with open(os.path.join(path, "expected" + sfx), "w", encoding="utf-8", newline="") as f:
                    f.write(r["transcript"])
            status_file = os.path.join(path, "status" + sfx)
            if r["status"] != 0:
                with open(status_file, "w") as f:
                    f.write("%d\n" % r["status"])
            elif os.path.exists(status_file):
                os.remove(status_file)
    case.regen = regen
    return [case]


HEADER_KEYS = ("options", "volumes", "machine", "image", "env", "boot", "mask")


def load_table(path):
    """A table file: header lines "key: value", then cases, each "=== name",
    input lines ("$ " a shell command line run with -_exit, or "> " a typed
    line), optional "! status N", then the expected transcript."""
    text = read_text(path)
    lines = text.split("\n")
    header = {"options": DEFAULT_OPTIONS, "volumes": "", "machine": "", "image": DEFAULT_IMAGE, "env": "",
              "boot": "", "mask": ""}
    i = 0
    while i < len(lines) and not lines[i].startswith("=== "):
        line = lines[i]
        if line.strip() and not line.startswith("#"):
            key, sep, value = line.partition(":")
            if not sep or key.strip() not in HEADER_KEYS:
                raise ValueError("%s:%d: expected 'key: value' with key one of %s" %
                                 (path, i + 1, ", ".join(HEADER_KEYS)))
            header[key.strip()] = value.strip()
        i += 1
    base_dir = os.path.dirname(path)
    cases, spans = [], []
    while i < len(lines):
        name = lines[i][4:].strip()
        start = i
        i += 1
        body_start = i
        while i < len(lines) and not lines[i].startswith("=== "):
            i += 1
        body = lines[body_start:i]
        # a trailing empty line before the next case (or the end) is layout
        case = Case("%s::%s" % (case_name(path), name), base_dir)
        case.source = path
        case.machine = header["machine"] or None
        case.volumes = header["volumes"].split()
        case.image = header["image"]
        case.boot_dir = header["boot"] or None
        case.mask = re.compile(header["mask"]) if header["mask"] else None
        for item in header["env"].split():
            k, _, v = item.partition("=")
            case.env[k] = v
        b = Boot()
        options = split_words(header["options"])
        typed, command, j = [], None, 0
        while j < len(body) and (body[j].startswith("$ ") or body[j].startswith("> ") or body[j] == ">"):
            if body[j].startswith("$ "):
                command = body[j][2:]
            else:
                typed.append(body[j][2:])
            j += 1
        if j < len(body) and body[j].startswith("! status "):
            b.status = int(body[j][9:].strip(), 0)
            j += 1
        expected_lines = body[j:]
        if expected_lines and expected_lines[-1] == "":
            expected_lines = expected_lines[:-1]
        b.expected = "\n".join(l[1:] if l.startswith("\\===") else l for l in expected_lines)
        if b.expected:
            b.expected += "\n"
        b.args = options + (["-_exit"] + split_words(command) if command is not None else [])
        if command is None and j == 0:
            # No input lines: what is typed is read from the prompt lines.
            typed = [m.group(2) for m in (PROMPT.match(l) for l in expected_lines) if m]
        b.input = "".join(t + "\n" for t in typed).encode("utf-8")
        case.boots.append(b)
        cases.append(case)
        spans.append((start, i, j + body_start))

    def regen_all(results_by_case):
        out = lines[:spans[0][0]] if spans else lines[:]
        for case, (start, end, exp_start) in zip(cases, spans):
            r = results_by_case.get(case.name)
            if r is None:
                out.extend(lines[start:end])
                continue
            r = r[0]
            kept = [l for l in lines[start:exp_start] if not l.startswith("! status ")]
            out.extend(kept)
            if r["status"] != 0:
                out.append("! status %d" % r["status"])
            t = r["transcript"]
            if t.endswith("\n"):
                t = t[:-1]
            if t:
                out.extend("\\" + l if l.startswith("===") else l for l in t.split("\n"))
            if end < len(lines):
                out.append("")
        with open(path, "w", encoding="utf-8", newline="") as f:
            f.write("\n".join(out).rstrip("\n") + "\n")
    for c in cases:
        c.regen = None
    return cases, regen_all


def collect(paths):
    """Cases under paths; table files with their regeneration functions."""
    cases, tables = [], {}

    def walk(p):
        if os.path.isfile(p):
            if p.endswith(".cases"):
                cs, regen = load_table(p)
                cases.extend(cs)
                tables[p] = (cs, regen)
            return
        names = set(os.listdir(p))
        if any(n.startswith("run_") and n.endswith(".sh") for n in names):
            return  # a suite with its own runner (tests/run-all.sh runs it)
        if "expected" in names or "input" in names or "args" in names:
            cases.extend(load_case_dir(p))
            return
        for n in sorted(names):
            full = os.path.join(p, n)
            if os.path.isdir(full) or n.endswith(".cases"):
                walk(full)
    for p in paths:
        walk(os.path.abspath(p))
    return cases, tables


# ---- Running ---------------------------------------------------------------------

def copy_tree(src, dst, follow_links=False):
    shutil.copytree(src, dst, symlinks=not follow_links)
    for dirpath, dirnames, filenames in os.walk(dst):
        for n in filenames + dirnames:
            p = os.path.join(dirpath, n)
            if not os.path.islink(p):
                os.utime(p, (FIXTURE_TIME, FIXTURE_TIME))
    os.utime(dst, (FIXTURE_TIME, FIXTURE_TIME))


def read_store(path):
    """Variables of a store file: {(GUID text, name): (attributes, bytes)}."""
    result = {}
    if not os.path.exists(path):
        return result
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 16 or data[:8] != b"EMUVARS1":
        raise ValueError("not a variable store: %s" % path)
    if zlib.crc32(data[:-4]) & 0xFFFFFFFF != struct.unpack_from("<I", data, len(data) - 4)[0]:
        raise ValueError("variable store checksum mismatch: %s" % path)
    count, pos = struct.unpack_from("<I", data, 8)[0], 12
    for _ in range(count):
        attrs = struct.unpack_from("<I", data, pos)[0]
        g = data[pos + 4:pos + 20]
        name_bytes, data_bytes = struct.unpack_from("<II", data, pos + 20)
        pos += 28
        name = data[pos:pos + name_bytes - 2].decode("utf-16-le")
        pos += name_bytes
        value = data[pos:pos + data_bytes]
        pos += data_bytes
        d1, d2, d3 = struct.unpack_from("<IHH", g)
        guid = "%08X-%04X-%04X-%s-%s" % (d1, d2, d3, g[8:10].hex().upper(), g[10:].hex().upper())
        result[(guid, name)] = (attrs, value)
    return result


def expected_value(desc):
    kind, _, text = desc.partition(":")
    if kind == "string":
        return text.encode("latin-1") + b"\0"
    if kind == "wstring":
        return text.encode("utf-16-le") + b"\0\0"
    if kind == "hex":
        return bytes.fromhex(text)
    if kind in ("uint8", "uint16", "uint32"):
        fmt = {"uint8": "<B", "uint16": "<H", "uint32": "<I"}[kind]
        return b"".join(struct.pack(fmt, int(x, 0)) for x in text.split(",") if x.strip())
    raise ValueError("bad value '%s' (string:, wstring:, hex:, uint8:, uint16:, uint32:)" % desc)


def run_checks(case, work, vars_file):
    """Messages for checks that fail."""
    problems = []
    store = None
    for lineno, words in case.checks:
        where = "checks:%d" % lineno
        kind = words[0]
        try:
            if kind in ("exists", "absent", "file", "text"):
                target = os.path.join(work, words[1])
                if kind == "exists" and not os.path.exists(target):
                    problems.append("%s: %s does not exist" % (where, words[1]))
                elif kind == "absent" and os.path.exists(target):
                    problems.append("%s: %s exists" % (where, words[1]))
                elif kind == "file":
                    with open(os.path.join(case.base_dir, words[2]), "rb") as f:
                        want = f.read()
                    have = open(target, "rb").read() if os.path.exists(target) else None
                    if have != want:
                        problems.append("%s: %s differs from %s" % (where, words[1], words[2]))
                elif kind == "text":
                    have = open(target, "rb").read() if os.path.exists(target) else None
                    want = words[2].encode("utf-8") if len(words) > 2 else b""
                    if have != want:
                        problems.append("%s: %s holds %r, not %r" % (where, words[1], have, want))
            elif kind == "mtime":
                target = os.path.join(work, words[1])
                want = " ".join(words[2:4])
                have = time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(os.stat(target).st_mtime))
                if have != want:
                    problems.append("%s: %s was modified at %s, not %s" % (where, words[1], have, want))
            elif kind in ("var", "novar"):
                if store is None:
                    store = read_store(vars_file)
                guid, _, name = words[1].rpartition("/")
                key = ((guid or GLOBAL_GUID).upper(), name)
                if kind == "novar":
                    if key in store:
                        problems.append("%s: variable %s exists" % (where, words[1]))
                elif key not in store:
                    problems.append("%s: variable %s is missing" % (where, words[1]))
                elif store[key][1] != expected_value(words[2]):
                    problems.append("%s: variable %s is %s" % (where, words[1], store[key][1].hex()))
            else:
                problems.append("%s: unknown check '%s'" % (where, kind))
        except (IndexError, ValueError, OSError) as e:
            problems.append("%s: %s" % (where, e))
    return problems


def run_case(case, opts):
    """Runs every boot of case; returns (ok, report text, results)."""
    work = tempfile.mkdtemp(prefix="systest-")
    report, results, ok = [], [], True
    try:
        # With a machine file its whole directory is copied (its paths are
        # relative to it); else only the volumes.
        if case.machine:
            rel = os.path.dirname(case.machine)
            src_dir, dst_dir = os.path.join(case.base_dir, rel), os.path.join(work, rel)
            os.makedirs(dst_dir, exist_ok=True)
            for item in os.listdir(src_dir):
                src = os.path.join(src_dir, item)
                if os.path.isdir(src):
                    copy_tree(src, os.path.join(dst_dir, item))
                elif not item.endswith(".cases"):
                    shutil.copy(src, os.path.join(dst_dir, item))
        machine_text = read_text(os.path.join(case.base_dir, case.machine)) if case.machine else ""
        # A machine file with [volume] sections describes the volumes itself;
        # else volume i is work/fsI, wherever its contents come from.
        volumes = []
        if "[volume]" not in machine_text:
            for i, v in enumerate(case.volumes):
                dst = os.path.join(work, "fs%d" % i)
                if not os.path.exists(dst):
                    copy_tree(os.path.join(case.base_dir, v), dst)
                volumes.append(dst)
            if not volumes:
                os.mkdir(os.path.join(work, "fs0"))
                os.utime(os.path.join(work, "fs0"), (FIXTURE_TIME, FIXTURE_TIME))
                volumes.append(os.path.join(work, "fs0"))
        # Boot volume contents: the image is booted from a copy next to them.
        boot_image = None
        if case.boot_dir:
            boot_dir = os.path.join(work, "boot-volume")
            copy_tree(os.path.join(case.base_dir, case.boot_dir), boot_dir, follow_links=True)
            image = case.image if os.path.isabs(case.image) else os.path.join(ROOT, case.image)
            boot_image = os.path.join(boot_dir, os.path.basename(image))
            if not os.path.exists(boot_image):
                shutil.copy(image, boot_image)
        vars_file = os.path.join(work, "vars", "store.vars")
        for n, boot in enumerate(case.boots, 1):
            env = dict(os.environ)
            env.update(case.env)
            env.update(boot.env)
            label = "" if len(case.boots) == 1 else " (boot %d)" % n
            cmd = [opts.emu, "--script", "--virtual-clock", "--fail-on-leak", "--vars", vars_file]
            if case.machine:
                cmd += ["--machine", os.path.join(work, case.machine)]
            for v in volumes:
                cmd += ["--volume", v]
            image = boot_image or boot.image or case.image
            cmd.append(image if os.path.isabs(image) else os.path.join(ROOT, image))
            cmd += boot.args if boot.args is not None else []
            try:
                p = subprocess.run(cmd, input=boot.input, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   cwd=work, env=env, timeout=opts.timeout)
                out, err, status = p.stdout, p.stderr, p.returncode
            except subprocess.TimeoutExpired as e:
                out, err, status = e.stdout or b"", (e.stderr or b"") + b"\n[timed out]", None
            transcript = normalize(out)
            if case.mask:
                transcript = case.mask.sub("########", transcript)
            results.append({"transcript": transcript, "status": status if status is not None else -1})
            if status is None:
                ok = False
                report.append("timed out after %ds%s" % (opts.timeout, label))
            elif status < 0 and status != boot.status:
                ok = False
                report.append("killed by signal %d%s" % (-status, label))
            if status == 123:
                ok = False
                report.append("pool or page leak%s:" % label)
            elif status is not None and status >= 0 and status != boot.status and not opts.regen:
                ok = False
                report.append("exit status %d, expected %d%s" % (status, boot.status, label))
            if boot.expected is not None and transcript != boot.expected and not opts.regen:
                ok = False
                diff = difflib.unified_diff(boot.expected.splitlines(True), transcript.splitlines(True),
                                            "expected" + label, "actual" + label)
                report.append("".join(d if d.endswith("\n") else d + "\n\\ no newline\n" for d in diff).rstrip("\n"))
            err_text = err.decode("utf-8", "replace").replace(work, "WORK")
            for want in boot.stderr:
                if want not in err_text:
                    ok = False
                    report.append("stderr lacks the line%s: %s" % (label, want))
            if not ok and err.strip():
                report.append("stderr:\n" + err.decode("utf-8", "replace").rstrip())
            if not ok:
                break
        if ok:
            problems = run_checks(case, work, vars_file)
            if problems:
                ok = False
                report.extend(problems)
    finally:
        if opts.keep and not ok:
            report.append("work directory kept: " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    return ok, "\n".join(report), results


def main():
    ap = argparse.ArgumentParser(description="Run the emulator system tests.")
    ap.add_argument("paths", nargs="*", help="suite dirs, case dirs or .cases files")
    ap.add_argument("-j", "--jobs", type=int, default=os.cpu_count() or 2)
    ap.add_argument("-k", "--filter", default="", help="only cases whose name contains TEXT")
    ap.add_argument("--regen", action="store_true", help="rewrite expected transcripts and statuses")
    ap.add_argument("--keep", action="store_true", help="keep the work directory of failing cases")
    ap.add_argument("--emu", default=os.path.join(ROOT, "build", "bin", "uefi-emu"))
    ap.add_argument("--timeout", type=int, default=CASE_TIMEOUT)
    ap.add_argument("-v", "--verbose", action="store_true", help="name every case run")
    opts = ap.parse_args()
    opts.emu = os.path.abspath(opts.emu)
    if not os.access(opts.emu, os.X_OK):
        print("run.py: no emulator at %s (run make)" % opts.emu, file=sys.stderr)
        return 2
    try:
        cases, tables = collect(opts.paths or [SYSTEM_DIR])
    except ValueError as e:
        print("run.py: %s" % e, file=sys.stderr)
        return 2
    cases = [c for c in cases if opts.filter in c.name]
    failed, results_by_case = [], {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, opts.jobs)) as pool:
        futures = {pool.submit(run_case, c, opts): c for c in cases}
        for fut in concurrent.futures.as_completed(futures):
            case = futures[fut]
            ok, report, results = fut.result()
            results_by_case[case.name] = results
            if opts.regen:
                if case.regen:
                    case.regen(results)
                if not ok:
                    print("REGEN-WARN %s\n%s" % (case.name, report))
                continue
            if ok:
                if opts.verbose:
                    print("ok   %s" % case.name)
            else:
                failed.append(case.name)
                print("FAIL %s\n%s\n" % (case.name, report))
    if opts.regen:
        for path, (cs, regen) in tables.items():
            regen({c.name: results_by_case[c.name] for c in cs if c.name in results_by_case})
        print("regenerated %d case(s); review with git diff" % len(cases))
        return 0
    print("%d passed, %d failed" % (len(cases) - len(failed), len(failed)))
    for name in sorted(failed):
        print("  failed: %s" % name)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
