#!/usr/bin/env python3
"""Judges memmap's two outputs against each other and against arithmetic:
check_memmap.py NORMAL SFO [--regions]. Every row well formed, end = start +
pages * 4096 - 1, each summary line and the total recomputed from the rows,
the -sfo rows and summary the same figures. With --same-map (two runs on one
unchanging map) the -sfo rows equal the normal ones; with --regions the rows
start with the regions run_memmap.sh's machine file lays out. Files in UTF-8 or UCS-2
(a shell's redirection)."""
import re, sys
def read(path):
    raw = open(path, "rb").read()
    text = raw.decode("utf-16") if raw[:2] == b"\xff\xfe" else raw.decode("utf-8")
    return text.replace("\r\n", "\n").split("\n")

normal, sfo = read(sys.argv[1]), read(sys.argv[2])
regions = "--regions" in sys.argv[3:]
same_map = "--same-map" in sys.argv[3:]
fail = []
def check(what, ok):
    if not ok:
        fail.append(what)

NAMES = ["Reserved", "LoaderCode", "LoaderData", "BS_Code", "BS_Data", "RT_Code", "RT_Data", "Available",
         "Unusable", "ACPI_Recl", "ACPI_NVS", "MMIO", "MMIO_Port", "PalCode", "Persistent"]
SFO = ["Reserved", "LoaderCode", "LoaderData", "BootServiceCode", "BootServiceData", "RuntimeCode",
       "RuntimeData", "Available", "UnusableMemory", "ACPIReclaimMemory", "ACPIMemoryNVS", "MemoryMappedIO",
       "MemoryMappedIOPortSpace", "PalCode", "Persistent"]
COUNTED = {"LoaderCode", "LoaderData", "BS_Code", "BS_Data", "RT_Code", "RT_Data", "Available", "ACPI_Recl",
           "ACPI_NVS", "PalCode", "Persistent"}
check("header", normal[0] == "Type       Start            End              # Pages          Attributes")
row = re.compile(r"^(\S+) +([0-9A-F]{16})-([0-9A-F]{16}) ([0-9A-F]{16}) ([0-9A-F]{16})$")
rows = []
i = 1
while i < len(normal) and row.match(normal[i]):
    m = row.match(normal[i])
    name, start, end, pages, attr = m.group(1), *(int(g, 16) for g in m.groups()[1:])
    check("name padded to 10: " + normal[i], normal[i][:11] == ("%-10s " % name))
    check("known type: " + name, name in NAMES)
    check("end = start + pages*4096 - 1: " + normal[i], end == start + pages * 4096 - 1)
    rows.append((name, start, end, pages, attr))
    i += 1
# The regions of the machine file of run_memmap.sh, in order from the arena's
# base; the OEM type between them is not listed.
base = rows[0][1] if rows else 0
want = [("Reserved", 16), ("MMIO", 256), None, ("ACPI_NVS", 1), ("Unusable", 3), ("Persistent", 512),
        ("MMIO_Port", 4)]
at, k = base, 0
oem_pages = 2
for w in want if regions else []:
    if w is None:
        oem_at = at
        at += oem_pages * 4096
        continue
    r = rows[k]
    check("region %s at %x: %r" % (w[0], at, r), (r[0], r[1], r[3]) == (w[0], at, w[1]))
    at += w[1] * 4096
    k += 1
if regions:
    check("no descriptor covers the OEM region", not any(r[1] <= oem_at <= r[2] for r in rows))
pages = {n: 0 for n in NAMES}
for r in rows:
    pages[r[0]] += r[3]
summary = normal[i:]
check("blank line before the summary", summary[0] == " ")
order = ["Reserved", "LoaderCode", "LoaderData", "BS_Code", "BS_Data", "RT_Code", "RT_Data", "ACPI_Recl",
         "ACPI_NVS", "MMIO", "MMIO_Port", "PalCode", "Available", "Persistent"]
for j, name in enumerate(order):
    line = summary[1 + j]
    n = pages[name]
    expect = "  %-10s: %14s Pages (%s Bytes)" % (name, format(n, ","), format(n * 4096, ","))
    check("summary %s: %r != %r" % (name, line, expect), line == expect)
check("rule", summary[15] == "              -------------- ")
total = sum(pages[n] for n in COUNTED) * 4096
expect = "Total Memory: %14s MB (%s Bytes)" % (format(total // 0x100000, ","), format(total, ","))
check("total: %r != %r" % (summary[16], expect), summary[16] == expect)
# -sfo: the same descriptors, the same figures.
check("sfo header", sfo[0] == 'ShellCommand,"memmap"')
srows = [l for l in sfo if l.startswith("MemoryMap,")]
if same_map:
    check("sfo rows as many as normal rows", len(srows) == len(rows))
    for r, l in zip(rows, srows):
        expect = 'MemoryMap,"%s","%X","%X","%X","%X"' % (SFO[NAMES.index(r[0])], r[1], r[2], r[3], r[4])
        check("sfo row %r != %r" % (l, expect), l == expect)
# The -sfo summary from the -sfo rows (its own map when the runs differ).
srow = re.compile(r'^MemoryMap,"([A-Za-z]+)","([0-9A-F]+)","([0-9A-F]+)","([0-9A-F]+)","([0-9A-F]+)"$')
b = {n: 0 for n in NAMES}
for l in srows:
    m = srow.match(l)
    check("sfo row form: " + l, m is not None and m.group(1) in SFO)
    if m and m.group(1) in SFO:
        start, end, count = int(m.group(2), 16), int(m.group(3), 16), int(m.group(4), 16)
        check("sfo end = start + pages*4096 - 1: " + l, end == start + count * 4096 - 1)
        b[NAMES[SFO.index(m.group(1))]] += count * 4096
stotal = sum(b[n] for n in COUNTED)
summ = [l for l in sfo if l.startswith("MemoryMapSummary,")]
expect = "MemoryMapSummary," + ",".join('"%d"' % v for v in [
    stotal, b["Reserved"], b["BS_Code"], b["BS_Data"], b["RT_Code"], b["RT_Data"], b["LoaderCode"],
    b["LoaderData"], b["Available"], b["MMIO"], b["MMIO_Port"], b["Unusable"], b["ACPI_Recl"], b["ACPI_NVS"],
    b["PalCode"], b["Persistent"]])
check("sfo summary %r != %r" % (summ, expect), summ == [expect])
for f in fail:
    print("FAILED: memmap: " + f)
if not fail:
    print("ok: memmap lists %d descriptors and its summaries agree with them" % len(rows))
sys.exit(1 if fail else 0)
