#!/usr/bin/env bash
# memmap against the memory map the machine file lays out: the regions at the
# bottom of the arena appear with their exact start, end and page count, an
# OEM type is left out, and every summary figure (normal and -sfo) is
# recomputed here from the listed descriptors. The rest of the map (pool and
# image pages) depends on the build, so it is checked for form only.
set -u
cd "$(dirname "$0")/../../.."
EMU=$(realpath "${UEFI_EMU:-build/bin/uefi-emu}")
case "$(uname -m)" in x86_64) ARCH=x64 ;; aarch64) ARCH=aarch64 ;; *) echo "unknown host"; exit 1 ;; esac
SHELL_IMAGE=$PWD/build/$ARCH/Shell.efi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/machine.ini" <<'INI'
[memory]
descriptor-size = 56
regions = reserved:64K, mmio:1M, 0x70000000:8K, acpi-nvs:4K, unusable:12K, persistent:2M, mmio-port:16K
INI
mkdir "$work/fs0"
run() {
  (cd "$work" && "$EMU" --script --virtual-clock --fail-on-leak --vars "$work/store.vars" \
    --machine "$work/machine.ini" --volume "$work/fs0" "$SHELL_IMAGE" -nomap -noversion -nostartup -_exit "$@")
}
run memmap > "$work/normal.txt" || { echo "FAILED: memmap exited $?"; exit 1; }
run memmap -sfo > "$work/sfo.txt" || { echo "FAILED: memmap -sfo exited $?"; exit 1; }
python3 - "$work/normal.txt" "$work/sfo.txt" <<'PY'
import re, sys
normal = open(sys.argv[1], encoding="utf-8").read().replace("\r\n", "\n").split("\n")
sfo = open(sys.argv[2], encoding="utf-8").read().replace("\r\n", "\n").split("\n")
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
# The regions of the machine file, in order from the arena's base; the OEM
# type between them is not listed.
base = rows[0][1]
want = [("Reserved", 16), ("MMIO", 256), None, ("ACPI_NVS", 1), ("Unusable", 3), ("Persistent", 512),
        ("MMIO_Port", 4)]
at, k = base, 0
oem_pages = 2
for w in want:
    if w is None:
        oem_at = at
        at += oem_pages * 4096
        continue
    r = rows[k]
    check("region %s at %x: %r" % (w[0], at, r), (r[0], r[1], r[3]) == (w[0], at, w[1]))
    at += w[1] * 4096
    k += 1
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
check("sfo rows as many as normal rows", len(srows) == len(rows))
for r, l in zip(rows, srows):
    expect = 'MemoryMap,"%s","%X","%X","%X","%X"' % (SFO[NAMES.index(r[0])], r[1], r[2], r[3], r[4])
    check("sfo row %r != %r" % (l, expect), l == expect)
summ = [l for l in sfo if l.startswith("MemoryMapSummary,")]
b = {n: pages[n] * 4096 for n in NAMES}
expect = "MemoryMapSummary," + ",".join('"%d"' % v for v in [
    total, b["Reserved"], b["BS_Code"], b["BS_Data"], b["RT_Code"], b["RT_Data"], b["LoaderCode"],
    b["LoaderData"], b["Available"], b["MMIO"], b["MMIO_Port"], b["Unusable"], b["ACPI_Recl"], b["ACPI_NVS"],
    b["PalCode"], b["Persistent"]])
check("sfo summary %r != %r" % (summ, expect), summ == [expect])
for f in fail:
    print("FAILED: memmap: " + f)
if not fail:
    print("ok: memmap lists %d descriptors and its summaries agree with them" % len(rows))
sys.exit(1 if fail else 0)
PY
