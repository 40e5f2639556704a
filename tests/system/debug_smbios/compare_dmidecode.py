#!/usr/bin/env python3
"""`smbiosview -t N` of every type of an SMBIOS table, compared field by
field with `dmidecode --from-dump` of the same table: each structure is
matched by its handle; every string dmidecode shows must be shown by
smbiosview under the field that holds it, and the fields mapped below
(numbers, sizes, enumerations, bit lists) must agree.

usage: compare_dmidecode.py EMU SHELL DUMP [--absent-ok]
DUMP is a dmidecode --dump-bin file; the emulator replays it ([smbios] dump).
With --absent-ok a mapped field that smbiosview leaves out is not compared
(a table older than the version that added the field). Exit status 1 when a
field differs."""
import os
import re
import subprocess
import sys
import tempfile

EMU, SHELL, DUMP = sys.argv[1:4]
ABSENT_OK = "--absent-ok" in sys.argv[4:]


def run(args, cwd=None):
    p = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, timeout=120, cwd=cwd)
    return p.returncode, p.stdout.decode("utf-8", "replace").replace("\r", "")


def dmidecode():
    """{handle: (type, {field: value or [list]})}"""
    rc, out = run(["dmidecode", "--from-dump", DUMP])
    got, cur, key = {}, None, None
    for line in out.splitlines():
        m = re.match(r"^Handle 0x([0-9A-F]{4}), DMI type (\d+), (\d+) bytes", line)
        if m:
            cur = {}
            got[int(m.group(1), 16)] = (int(m.group(2)), cur)
            key = None
            continue
        if cur is None:
            continue
        m = re.match(r"^\t([^\t:][^:]*): ?(.*)$", line)
        if m:
            key = m.group(1)
            cur[key] = m.group(2) if m.group(2) else []
            continue
        m = re.match(r"^\t\t(.*)$", line)
        if m and key is not None and isinstance(cur.get(key), list):
            cur[key].append(m.group(1))
    return got


def smbiosview(types):
    """{handle: {field: value}} from smbiosview -t N of each type."""
    machine = tempfile.NamedTemporaryFile("w", suffix=".ini", delete=False)
    machine.write("[smbios]\ndump = %s\n" % os.path.abspath(DUMP))
    machine.close()
    got = {}
    try:
        for t in sorted(types):
            rc, out = run([EMU, "--script", "--virtual-clock", "--fail-on-leak", "--machine", machine.name, SHELL,
                           "-nomap", "-noversion", "-nostartup", "-_exit", "smbiosview", "-t", str(t)])
            if rc != 0:
                raise SystemExit("FAILED: smbiosview -t %d: exit status %d" % (t, rc))
            for block in out.split("Dump Structure as:")[1:]:
                fields, handle = {}, None
                after = False
                for line in block.splitlines():
                    if line.startswith("Structure Handle: "):
                        handle = int(line.split(": ")[1])
                        after = True
                        continue
                    if line.startswith("====="):
                        break
                    if after:
                        m = re.match(r"^([A-Za-z0-9\[\]]+): ?(.*)$", line)
                        if m:
                            fields[m.group(1)] = m.group(2)
                if handle is not None and handle not in got:
                    got[handle] = fields
    finally:
        os.unlink(machine.name)
    return got


def table_strings():
    """{handle: set of strings} read from the dump itself."""
    data = open(DUMP, "rb").read()
    if data[:5] == b"_SM3_":
        start, end = 0x20, 0x20 + int.from_bytes(data[12:16], "little")
    else:
        start, end = 0x20, 0x20 + int.from_bytes(data[0x16:0x18], "little")
    found, at = {}, start
    while at + 4 <= min(end, len(data)):
        length = data[at + 1]
        handle = int.from_bytes(data[at + 2:at + 4], "little")
        stop = data.find(b"\0\0", at + length)
        if length < 4 or stop < 0:
            break
        strings = data[at + length:stop].split(b"\0") if stop > at + length else []
        found.setdefault(handle, {s.decode("latin-1") for s in strings if s})
        if data[at] == 127:
            break
        at = stop + 2
    return found


def size_bytes(text):
    m = re.match(r"^(\d+) (bytes|kB|KB|MB|GB|TB)", text or "")
    if not m:
        return None
    return int(m.group(1)) * {"bytes": 1, "kB": 1 << 10, "KB": 1 << 10, "MB": 1 << 20, "GB": 1 << 30, "TB": 1 << 40}[m.group(2)]


def number(text):
    m = re.match(r"^(0x[0-9A-Fa-f]+|\d+)", text or "")
    return int(m.group(1), 0) if m else None


def bits(text):
    return [b.strip() for b in (text or "").split(" | ") if b.strip() and b.strip() != "No Info"]


def lower(x):
    return x.lower() if isinstance(x, str) else x


HANDLE = lambda d: None if d in ("Not Provided", "No Error") else number(d)
# Per type: (dmidecode field, our field(s), how to compare). Kinds:
# text (case-insensitive), contains (one text holds the other), size, num,
# handle, list (dmidecode's list equals the union of our bit texts).
MAPPED = {
    0: [("ROM Size", ["ExtendedBiosSize", "BiosSize"], "size"), ("Address", "BiosSegment", "segment"),
        ("BIOS Revision", ["SystemBiosMajorRelease", "SystemBiosMinorRelease"], "revision"), ("Characteristics", ["BiosCharacteristics", "BIOSCharacteristicsExtensionBytes1",
                                                               "BIOSCharacteristicsExtensionBytes2"], "list")],
    1: [("UUID", "Uuid", "uuid"), ("Wake-up Type", "WakeUpType", "text")],
    2: [("Features", ["FeatureFlag"], "list"), ("Chassis Handle", "ChassisHandle", "handle"),
        ("Type", "BoardType", "text"), ("Contained Object Handles", "NumberOfContainedObjectHandles", "num")],
    3: [("Type", "Type", "text"), ("Lock", "Lock", "text"), ("Boot-up State", "BootupState", "text"),
        ("Power Supply State", "PowerSupplyState", "text"), ("Thermal State", "ThermalState", "text"),
        ("Security Status", "SecurityStatus", "text"), ("OEM Information", "OemDefined", "num"),
        ("Number Of Power Cords", "NumberofPowerCords", "num"), ("Height", "Height", "num"), ("Contained Elements", "ContainedElementCount", "num")],
    4: [("Type", "ProcessorType", "text"), ("ID", "ProcessorId", "idbytes"), ("Status", "Status", "status"), ("Family", ["ProcessorFamily2", "ProcessorFamily"], "contains"),
        ("Voltage", "Voltage", "voltage"), ("External Clock", "ExternalClock", "text"), ("Max Speed", "MaxSpeed", "text"),
        ("Current Speed", "CurrentSpeed", "text"), ("Upgrade", "ProcessorUpgrade", "text"),
        ("L1 Cache Handle", "L1CacheHandle", "handle"), ("L2 Cache Handle", "L2CacheHandle", "handle"),
        ("L3 Cache Handle", "L3CacheHandle", "handle"), ("Core Count", ["CoreCount2", "CoreCount"], "num"),
        ("Core Enabled", ["EnabledCoreCount2", "EnabledCoreCount"], "num"),
        ("Thread Count", ["ThreadCount2", "ThreadCount"], "num"),
        ("Characteristics", ["ProcessorCharacteristics"], "list")],
    7: [("Configuration", "CacheConfiguration", "cacheconfig"), ("Speed", "CacheSpeed", "num"), ("Operational Mode", "CacheConfiguration", "contains"), ("Location", "CacheConfiguration", "contains"),
        ("Installed Size", ["InstalledSize2", "InstalledSize"], "size"),
        ("Maximum Size", ["MaximumCacheSize2", "MaximumCacheSize"], "size"),
        ("Supported SRAM Types", ["SupportedSRAMType"], "list"), ("Installed SRAM Type", "CurrentSRAMType", "contains"),
        ("Error Correction Type", "ErrorCorrectionType", "text"), ("System Type", "SystemCacheType", "text"),
        ("Associativity", "Associativity", "text")],
    9: [("Type", "SlotType", "contains"), ("Current Usage", "CurrentUsage", "text"), ("Length", "SlotLength", "contains"),
        ("ID", "SlotID", "num"), ("Characteristics", ["SlotCharacteristics1", "SlotCharacteristics2"], "list"),
        ("Data Bus Width", "DataBusWidth", "num"), ("Peer Devices", "PeerGroupingCount", "num")],
    16: [("Location", "Location", "text"), ("Use", "Use", "text"), ("Error Correction Type", "MemoryErrorCorrection", "text"),
         ("Maximum Capacity", "MaximumCapacity", "size"), ("Error Information Handle", "MemoryErrorInformationHandle", "handle"),
         ("Number Of Devices", "NumberOfMemoryDevices", "num")],
    17: [("Array Handle", "MemoryArrayHandle", "handle"), ("Error Information Handle", "MemoryErrorInformationHandle", "handle"),
         ("Total Width", "TotalWidth", "num"), ("Data Width", "DataWidth", "num"), ("Size", "Size", "size"),
         ("Form Factor", "FormFactor", "text"), ("Set", "DeviceSet", "num"), ("Type", "MemoryType", "text"), ("Type Detail", "TypeDetail", "bits"),
         ("Speed", "Speed", "text"), ("Rank", "Attributes", "num"),
         ("Configured Memory Speed", "ConfiguredMemoryClockSpeed", "text"),
         ("Minimum Voltage", "MinimumVoltage", "volts"), ("Maximum Voltage", "MaximumVoltage", "volts"),
         ("Configured Voltage", "ConfiguredVoltage", "volts")],
    19: [("Starting Address", "StartingAddress", "kbstart"), ("Ending Address", "EndingAddress", "kbend"),
         ("Physical Array Handle", "MemoryArrayHandle", "handle"), ("Partition Width", "PartitionWidth", "num")],
    21: [("Type", "Type", "loose"), ("Interface", "Interface", "loose"), ("Buttons", "NumberOfButtons", "num")],
    22: [("Chemistry", "DeviceChemistry", "loose"), ("Design Voltage", "DesignVoltage", "num"),
         ("Maximum Error", "MaximumErrorInBatteryData", "num"), ("OEM-specific Information", "OEMSpecific", "num")],
    26: [("Location", "Location", "loose"), ("Status", "Status", "loose")],
    27: [("Type", "DeviceType", "loose"), ("Status", "Status", "loose"), ("Cooling Unit Group", "CoolingUnitGroup", "num"),
         ("Nominal Speed", "NominalSpeed", "num"), ("Temperature Probe Handle", "TemperatureProbeHandle", "handle")],
    28: [("Location", "Location", "loose"), ("Status", "Status", "loose")],
    32: [("Status", "BootStatus", "text")],
    39: [("Power Unit Group", "PowerUnitGroup", "num"), ("Max Power Capacity", "MaxPowerCapacity", "num"),
         ("Input Voltage Probe Handle", "InputVoltageProbeHandle", "handle"),
         ("Cooling Device Handle", "CoolingDeviceHandle", "handle"),
         ("Input Current Probe Handle", "InputCurrentProbeHandle", "handle")],
    41: [("Type", "DeviceType", "contains"), ("Status", "DeviceType", "contains"),
         ("Type Instance", "DeviceTypeInstance", "num")],
}


def pick(ours, names):
    for n in names if isinstance(names, list) else [names]:
        if n in ours:
            return ours[n]
    return None


def agree(kind, want, ours):
    if kind == "uuid":
        zeros, ones = "00000000-0000-0000-0000-000000000000", "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF"
        return {"Not Settable": zeros, "Not Present": ones}.get(want, want).lower() == lower(ours)
    if kind == "voltage":
        return (want == "Unknown" and ours == "No Info") or lower(want) == lower(ours)
    if kind == "text":
        return lower(want) == lower(ours)
    if kind == "loose":
        squash = lambda x: re.sub(r"[^a-z0-9]", "", (x or "").lower())
        return squash(want) == squash(ours)
    if kind == "contains":
        a, b = lower(want), lower(ours or "")
        return a in b or b in a
    if kind == "size":
        return size_bytes(want) == size_bytes(ours)
    if kind == "num":
        if want in ("None", "Unspecified", "Unknown"):
            return number(ours) in (0, None)
        return number(want) == number(ours)
    if kind == "handle":
        return HANDLE(want) == (None if number(ours) in (0xFFFE, 0xFFFF) else number(ours))
    if kind in ("list", "bits"):
        w = want if isinstance(want, list) else [] if want == "None" else [want]
        return sorted(lower(x) for x in w) == sorted(lower(x) for x in ours)
    if kind == "segment":
        return number(want) == number(ours) * 16
    if kind == "idbytes":
        return bytes.fromhex(want.replace(" ", "")) == number(ours).to_bytes(8, "little")
    if kind == "status":
        # "Populated, Enabled" / "Unpopulated" against "CPU Socket Populated, CPU Enabled"
        parts = [p.strip() for p in want.split(",")]
        return all(p.lower() in ours.lower() for p in parts)
    if kind == "cacheconfig":
        parts = [p.strip() for p in want.split(",")]
        return sorted(p.lower() for p in parts) == sorted(p.strip().lower() for p in ours.split(",")[:3])
    if kind == "volts":
        m = re.match(r"([\d.]+) V", want)
        return m is not None and round(float(m.group(1)) * 1000) == number(ours)
    if kind == "kbstart":
        return number(want) == number(ours) * 1024
    if kind == "kbend":
        return number(want) == (number(ours) + 1) * 1024 - 1
    raise ValueError(kind)


def main():
    want = dmidecode()
    if not want:
        print("FAILED: dmidecode --from-dump found no structure in %s" % DUMP)
        return 1
    global table_strings_of
    table_strings_of = table_strings()
    types = {t for t, _ in want.values() if t < 127}
    ours = smbiosview(types)
    fail = 0
    for handle, (t, fields) in sorted(want.items()):
        if t >= 127:
            continue
        problems = []
        got = ours.get(handle)
        if got is None:
            print("FAILED: handle 0x%04x (type %d): not shown by smbiosview -t %d" % (handle, t, t))
            fail = 1
            continue
        strings = {v for v in got.values()}
        compared = 0
        for key, value in fields.items():
            # Every string dmidecode shows is one smbiosview shows too.
            if isinstance(value, str) and value in table_strings_of.get(handle, set()):
                if value not in strings:
                    problems.append("%s: dmidecode '%s' not shown" % (key, value))
                compared += 1
        for key, names, kind in MAPPED.get(t, []):
            if key not in fields:
                continue
            value = pick(got, names)
            if ABSENT_OK and all(n not in got for n in (names if isinstance(names, list) else [names])):
                continue
            if kind == "revision":
                value = "%s.%s" % tuple(got.get(n) for n in names)
                kind = "text"
            if kind in ("list", "bits"):
                value = sum((bits(got.get(n)) for n in (names if isinstance(names, list) else [names])), [])
            compared += 1
            if kind == "list" and ABSENT_OK and not all(n in got for n in names):
                if not {lower(x) for x in value} <= {lower(x) for x in fields[key]}:
                    problems.append("%s: smbiosview %r not in dmidecode %r" % (key, value, fields[key]))
                continue
            if value is None or not agree(kind, fields[key], value):
                problems.append("%s: dmidecode %r, smbiosview %r" % (key, fields[key], value))
        if problems:
            fail = 1
            print("FAILED: handle 0x%04x (type %d): %s" % (handle, t, "; ".join(problems)))
        else:
            print("ok: handle 0x%04x (type %d): %d fields agree" % (handle, t, compared))
    return fail


sys.exit(main())
