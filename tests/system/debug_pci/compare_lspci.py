#!/usr/bin/env python3
"""pci -i of every function of an lspci dump, compared field by field with
`lspci -F DUMP -nnvvv` of the same dump: vendor, device, class, header type,
BARs (kind, address, prefetchable; sizes against the sizes the firmware
reports through the PCI I/O protocol, app_pcismbios), bridge bus numbers and
windows, the first capability, the PCI Express port type and the extended
capability list.

usage: compare_lspci.py EMU SHELL APP DUMP [MACHINE]
Prints one line per function; exit status 1 when any field differs."""
import re
import subprocess
import sys

EMU, SHELL, APP, DUMP = sys.argv[1:5]
MACHINE = sys.argv[5] if len(sys.argv) > 5 else None
machine_args = ["--machine", MACHINE] if MACHINE else []

PORT_TYPES = {
    "Endpoint": "PCI Express Endpoint",
    "Legacy Endpoint": "Legacy PCI Express Endpoint",
    "Root Port": "Root Port of PCI Express Root Complex",
    "Upstream Port": "Upstream Port of PCI Express Switch",
    "Downstream Port": "Downstream Port of PCI Express Switch",
    "PCI-Express to PCI/PCI-X Bridge": "PCI Express to PCI/PCI-X Bridge",
    "PCI/PCI-X to PCI-Express Bridge": "PCI/PCI-X to PCI Express Bridge",
    "Root Complex Integrated Endpoint": "Root Complex Integrated Endpoint",
    "Root Complex Event Collector": "Root Complex Event Collector",
}
# lspci's extended capability names -> the first line pci prints for them.
EXTENDED = {
    "Advanced Error Reporting": "Advanced Error Reporting",
    "Virtual Channel": "Virtual (Multi) Channel Capability",
    "Multi-Function Virtual Channel": "Virtual (Multi) Channel Capability",
    "Device Serial Number": "Serial Number",
    "Power Budgeting": "Power Budgeting",
    "Root Complex Link": "Link Declaration",
    "Root Complex Internal Link Control": "Link Control",
    "Root Complex Event Collector": "Event Collector Endpoint Association",
    "Root Complex Register Block": "RCRB",
    "Vendor Specific Information": "VendorSpecific",
    "Access Control Services": "ACS",
    "Alternative Routing-ID Interpretation (ARI)": "ARI",
    "Multicast": "MultiCast Capability",
    "Physical Resizable BAR": "Resizeable Bar Capability [0]",
    "Dynamic Power Allocation": "DPA",
    "Transaction Processing Hints": "TPH",
    "Latency Tolerance Reporting": "Latency Tolerance Reporting",
    "Secondary PCI Express": "Secondary PCI Express Extended Capability",
}


def run(args):
    p = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    return p.returncode, p.stdout.decode("utf-8", "replace").replace("\r", "")


def reported_sizes():
    """{(domain, bus, dev, fn): {bar: size}} from app_pcismbios report."""
    rc, out = run([EMU, "--virtual-clock"] + machine_args + [APP, "report"])
    sizes, current = {}, None
    for line in out.splitlines():
        m = re.match(r"^([0-9a-f]{4}):([0-9a-f]{2}):([0-9a-f]{2})\.([0-7]) ", line)
        if m:
            current = tuple(int(x, 16) for x in m.groups())
            sizes[current] = {}
            continue
        m = re.match(r"^\s+bar(\d) \S+ [0-9a-f]+ size ([0-9a-f]+)", line)
        if m and current is not None:
            sizes[current][int(m.group(1))] = int(m.group(2), 16)
    return sizes


def lspci_functions():
    rc, out = run(["lspci", "-F", DUMP, "-nnvvv"])
    funcs, cur = [], None
    for line in out.splitlines():
        m = re.match(r"^(?:([0-9a-f]{4}):)?([0-9a-f]{2}):([0-9a-f]{2})\.([0-7]) .*\[([0-9a-f]{4})\]: .*\[([0-9a-f]{4}):([0-9a-f]{4})\]", line)
        if m:
            dom = int(m.group(1) or "0", 16)
            cur = {"addr": (dom, int(m.group(2), 16), int(m.group(3), 16), int(m.group(4), 16)),
                   "class": m.group(5), "vendor": m.group(6), "device": m.group(7),
                   "progif": (re.search(r"\(prog-if ([0-9a-f]{2})", line) or [None, "00"])[1],
                   "bars": [], "caps": [], "ext": [], "express": None, "header": 0,
                   "bus": None, "windows": []}
            funcs.append(cur)
            continue
        if cur is None:
            continue
        s = line.strip()
        m = re.match(r"Region (\d): (Memory|I/O ports) at (\S+)(?: \((32|64)-bit, (prefetchable|non-prefetchable)\))?", s)
        if m:
            if m.group(3).startswith("<"):
                continue  # the upper half of a 64-bit BAR in dump mode, or no address
            kind = "io" if m.group(2) == "I/O ports" else "mem" + m.group(4)
            cur["bars"].append((int(m.group(1)), kind, int(m.group(3), 16), m.group(5) == "prefetchable"))
            continue
        m = re.match(r"Bus: primary=([0-9a-f]+), secondary=([0-9a-f]+), subordinate=([0-9a-f]+)", s)
        if m:
            cur["bus"] = tuple(int(x, 16) for x in m.groups())
            cur["header"] = max(cur["header"], 1)
            continue
        m = re.match(r"(I/O|Memory|Prefetchable memory) behind bridge: ([0-9a-f]+)-([0-9a-f]+)", s)
        if m:
            cur["windows"].append((m.group(1), int(m.group(2), 16), int(m.group(3), 16)))
            continue
        m = re.match(r"(Memory|I/O) window (\d): ([0-9a-f]+)-([0-9a-f]+)", s)
        if m:
            cur["header"] = 2
            cur["windows"].append((m.group(1) + " window", int(m.group(3), 16), int(m.group(4), 16)))
            continue
        m = re.match(r"Capabilities: \[([0-9a-f]+)\] (.*)", s)
        if m:
            cur["caps"].append(int(m.group(1), 16))
            e = re.match(r"Express \(v\d\) (.*?)(?: \(Slot[+-]\))?, MSI", m.group(2))
            if e:
                cur["express"] = e.group(1)
            continue
        m = re.match(r"Capabilities: \[([0-9a-f]+) v\d+\] (.*)", s)
        if m:
            name = m.group(2)
            known = next((v for k, v in EXTENDED.items() if name == k or name.startswith(k + " ") or name.startswith(k + ":")), None)
            cur["ext"].append((int(m.group(1), 16), known, name))
    return funcs


def pci_output(addr):
    dom, bus, dev, fn = addr
    rc, out = run([EMU, "--script", "--virtual-clock", "--fail-on-leak"] + machine_args +
                  [SHELL, "-nomap", "-noversion", "-nostartup", "-_exit", "pci", "%x" % bus, "%x" % dev,
                   "%x" % fn, "-s", "%x" % dom, "-i", "-_e"])
    return rc, out


def parse_pci(out):
    got = {"bars": [], "windows": [], "ext": []}
    m = re.search(r"Vendor ID\(0\): ([0-9A-F]{4})\s+Device ID\(2\): ([0-9A-F]{4})", out)
    got["vendor"], got["device"] = (m.group(1).lower(), m.group(2).lower()) if m else (None, None)
    m = re.search(r"^  00000000: (.{47})", out, re.M)
    b = m.group(1).replace("-", " ").split() if m else ["00"] * 16
    got["class"] = (b[11] + b[10]).lower()
    got["progif"] = b[9].lower()
    m = re.search(r"Header Type\(0E\):\s+([0-9A-F]{2})", out)
    got["header"] = int(m.group(1), 16) & 0x7F if m else None
    for line in out.splitlines():
        m = re.match(r"^\s+([0-9A-F]{4})  I/O\s+([0-9A-F]{4})\s+([0-9A-F]{4})$", line)
        if m:
            got["bars"].append(("io", int(m.group(1), 16), False, int(m.group(2), 16)))
            continue
        m = re.match(r"^\s+([0-9A-F]{8})  Mem   32 bits  (YES|No)\s+([0-9A-F]{8})\s+([0-9A-F]{8})$", line)
        if m:
            got["bars"].append(("mem32", int(m.group(1), 16), m.group(2) == "YES", int(m.group(3), 16)))
            continue
        m = re.match(r"^\s+([0-9A-F]{16})  Mem   64 bits  (YES|No)\s+([0-9A-F]{16})\s+([0-9A-F]{16})$", line)
        if m:
            got["bars"].append(("mem64", int(m.group(1), 16), m.group(2) == "YES", int(m.group(3), 16)))
            continue
        m = re.match(r"^(I/O|Memory|Prefetchable Memory)\(\w+\)\s+([0-9A-F]+)\s+([0-9A-F]+)$", line)
        if m:
            got["windows"].append((m.group(1), int(m.group(2), 16), int(m.group(3), 16)))
            continue
        m = re.match(r"^(Mem|I/O)\((\w+)\)\s+(?:Prefetchable|Non-Prefetchable|32 bit|16 bit)\s+([0-9A-F]{8})\s+([0-9A-F]{8})$", line)
        if m:
            got["windows"].append((m.group(1), int(m.group(3), 16), int(m.group(4), 16)))
    m = re.search(r"CardBus Socket Registers/ExCA Base Address Register\(10\):\s+([0-9A-F]+)", out)
    if m:
        got["bars"].append(("mem32", int(m.group(1), 16), False, None))
    m = re.search(r"\(Bus Numbers\).*\n.*\n\s+([0-9A-F]{2})\s+([0-9A-F]{2})\s+([0-9A-F]{2})", out)
    got["bus"] = tuple(int(x, 16) for x in m.groups()) if m else None
    m = re.search(r"Capabilities Ptr\(34\):\s+([0-9A-F]{2})", out)
    got["capptr"] = int(m.group(1), 16) if m else None
    m = re.search(r"Device/PortType\(7:4\):\s+(.*)$", out, re.M)
    got["express"] = m.group(1) if m else None
    ext_part = out.split("Root Status(20):", 1)[1] if "Root Status(20):" in out else ""
    lines = ext_part.splitlines()
    for i, line in enumerate(lines):
        m = re.match(r"^  (\S.*)$", line)
        if m and not line.startswith("    ") and not re.search(r"\(\d+(:\d+)?\):", line):
            name = m.group(1)
            # the capability's own dump starts at its offset (indent 4)
            off = None
            for later in lines[i + 1:]:
                d = re.match(r"^    ([0-9A-F]{8}): ", later)
                if d:
                    off = int(d.group(1), 16)
                    break
                if re.match(r"^  \S", later) or later.startswith("Unknown"):
                    break
            got["ext"].append((off, name))
        m = re.match(r"^Unknown PCIe extended capability ID \(([0-9A-F]{4})h\)", line)
        if m:
            got["ext"].append((None, None))
    return got


def compare(want, got, sizes):
    problems = []

    def same(what, a, b):
        if a != b:
            problems.append("%s: lspci %s, pci %s" % (what, a, b))

    same("vendor", want["vendor"], got["vendor"])
    same("device", want["device"], got["device"])
    same("class", want["class"], got["class"])
    same("prog-if", want["progif"], got["progif"])
    same("header type", want["header"], got["header"])
    wb = [(k, a, p) for (_, k, a, p) in want["bars"]]
    gb = [(k, a, p) for (k, a, p, _) in got["bars"]]
    same("BARs", wb, gb)
    if len(want["bars"]) == len(got["bars"]):
        for (n, _, _, _), (_, _, _, size) in zip(want["bars"], got["bars"]):
            if n in sizes:
                same("BAR %d size" % n, sizes[n], size)
    if want["header"] == 1:
        same("bus numbers", want["bus"], got["bus"])
        kinds = {"I/O": "I/O", "Memory": "Memory", "Prefetchable memory": "Prefetchable Memory"}
        same("windows", [(kinds[k], lo, hi) for k, lo, hi in want["windows"]],
             [w for w in got["windows"] if w[2] >= w[1]])
    if want["header"] == 2:
        same("bus numbers", want["bus"], got["bus"])
        same("windows", [(lo, hi) for _, lo, hi in want["windows"]], [(lo, hi) for _, lo, hi in got["windows"]])
    if want["header"] in (0, 1) and want["caps"]:
        same("first capability", want["caps"][0], got["capptr"])
    same("PCI Express port type", PORT_TYPES.get(want["express"], want["express"]) if want["express"] else None,
         got["express"])
    want_ext = [(off, name) if name else (None, None) for off, name, _ in want["ext"]]
    same("extended capabilities", want_ext, got["ext"])
    return problems


def main():
    sizes = reported_sizes()
    funcs = lspci_functions()
    if not funcs:
        print("FAILED: lspci -F found no function in %s" % DUMP)
        return 1
    fail = 0
    for f in funcs:
        rc, out = pci_output(f["addr"])
        name = "%04x:%02x:%02x.%x" % f["addr"]
        problems = compare(f, parse_pci(out), sizes.get(f["addr"], {})) if rc == 0 else ["pci exit status %d" % rc]
        if problems:
            fail = 1
            print("FAILED: %s %s" % (name, "; ".join(problems)))
        else:
            print("ok: %s %s:%s class %s, %d BARs, %d extended capabilities" % (
                name, f["vendor"], f["device"], f["class"], len(f["bars"]), len(f["ext"])))
    return fail


sys.exit(main())
