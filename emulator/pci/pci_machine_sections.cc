// PCI sections of machine files.
#include "emulator/pci/pci_machine_sections.h"

#include <cstdio>

#include "emulator/core/firmware.h"
#include "emulator/machine/machine_values.h"
#include "emulator/pci/lspci_dump.h"
#include "emulator/pci/pci_capabilities.h"

namespace emu {
namespace {

// Turns the PCI sections of a machine file into root bridge and function descriptions held in
// Machine. BeginPciSection appends a fresh description when a repeatable header is read,
// ApplyPciKey fills the last one appended, one key per call, and FinishPciSections checks what can
// only be judged once the whole file is in. A header must therefore come before its keys. Small
// helpers parse the values, and a failure comes back as false with the message in error. A dumped
// function takes its configuration image, and its address unless one was given, from the dump
// file.
bool ParseAddress(const std::string &v, uint8_t &bus, uint8_t &dev, uint8_t &fn) {
  unsigned b, d, f;
  char tail;
  // The final %c must find nothing: "00:1f.2" converts three fields, "00:1f.2x" converts four and
  // is refused. The outputs are written only after every check has passed.
  if (sscanf(v.c_str(), "%2x:%2x.%1x%c", &b, &d, &f, &tail) != 3 || d > 31 || f > 7) return false;
  bus = uint8_t(b), dev = uint8_t(d), fn = uint8_t(f);
  return true;
}

bool ParseRangeOrNone(const std::string &v, PciRangeDesc &r) {
  // An empty range is stored as Min 1, Max 0, bounds that no address can satisfy together.
  if (v == "none") return r = PciRangeDesc{1, 0}, true;
  return ParseMachineRange(v, r.Min, r.Max);
}

// v & (v - 1) clears the lowest set bit, so only a single-bit value leaves 0: 12 & 11 is 8 and
// fails. Zero would pass that test and is excluded first.
bool PowerOfTwo(uint64_t v) { return v && !(v & (v - 1)); }

// "mem32 SIZE [prefetchable]", "mem64 SIZE [prefetchable]", "io SIZE",
// "none"; or, for a dumped function, a SIZE alone.
bool ParseBar(const std::string &v, PciFunctionDesc &f, unsigned index, std::string &error) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < v.size()) {
    size_t j = v.find_first_of(" \t", i);
    if (j == std::string::npos) j = v.size();
    if (j > i) words.push_back(v.substr(i, j - i));
    i = j + 1;
  }
  PciBarDesc b;
  uint64_t size = 0;
  const char *usage = "'bar' needs mem32 SIZE, mem64 SIZE, io SIZE (then prefetchable for memory) or none";
  // Clears both forms, the described BAR and the size noted for a dumped function.
  if (words.size() == 1 && words[0] == "none") return f.Bars[index] = b, f.BarSizes[index] = 0, true;
  // A lone size goes into BarSizes and leaves the described BAR alone; FinishPciSections refuses
  // it when there is no dump. The kind of BAR is not known here, so the lower limit is the smaller
  // one, that of I/O.
  if (words.size() == 1 && ParseMachineSize(words[0], size)) {
    if (!PowerOfTwo(size) || size < 4) return error = "a BAR size is a power of two, 4 bytes and up", false;
    f.BarSizes[index] = size;
    return true;
  }
  if (words.size() < 2 || words.size() > 3 || !ParseMachineSize(words[1], size)) return error = usage, false;
  if (words[0] == "mem32") b.Type = PciBarDesc::Kind::Mem32;
  else if (words[0] == "mem64") b.Type = PciBarDesc::Kind::Mem64;
  else if (words[0] == "io") b.Type = PciBarDesc::Kind::Io;
  else return error = usage, false;
  if (words.size() == 3) {
    if (words[2] != "prefetchable" || b.Type == PciBarDesc::Kind::Io) return error = usage, false;
    b.Prefetchable = true;
  }
  bool io = b.Type == PciBarDesc::Kind::Io;
  // The low four bits of a memory BAR register are flags and the low two of an I/O one, hence the
  // minimum of 16 and 4 bytes. 2G is the largest power of two that a 32-bit BAR can express.
  if (!PowerOfTwo(size) || size < (io ? 4u : 16u) || (io && size > 256) ||
      (b.Type == PciBarDesc::Kind::Mem32 && size > (1ULL << 31)))
    return error = "a BAR size is a power of two: I/O 4 to 256 bytes, memory 16 bytes and up (32-bit: 2G at most)", false;
  // A 64-bit BAR occupies two consecutive slots, so slot 5, the last, cannot start one.
  if (b.Type == PciBarDesc::Kind::Mem64 && index == 5) return error = "a 64-bit BAR needs the next BAR slot", false;
  b.Size = size;
  f.Bars[index] = b;
  // The next slot holds the upper address half, so whatever was described there before is dropped.
  if (b.Type == PciBarDesc::Kind::Mem64) f.Bars[index + 1] = PciBarDesc{};
  return true;
}

// Copies one function's configuration bytes from the dump into f. With which empty, the first
// function of the dump is taken.
bool LoadDump(const std::string &path, PciFunctionDesc &f, const std::string &which, std::string &error) {
  std::vector<uint8_t> bytes;
  std::string e;
  if (!ReadHostFile(path, bytes, e)) return error = "dump " + path + ": " + e, false;
  std::vector<pci::DumpedFunction> dumped;
  if (!pci::ParseLspciDump(std::string(bytes.begin(), bytes.end()), dumped, e)) return error = path + ":" + e, false;
  if (dumped.empty()) return error = path + ": no function in the dump", false;
  const pci::DumpedFunction *pick = &dumped[0];
  if (!which.empty()) {
    uint8_t b, d, fn;
    // The result can be ignored: the caller fills which only with text that has already parsed as
    // an address.
    ParseAddress(which, b, d, fn);
    pick = nullptr;
    for (const auto &x : dumped)
      if (x.Bus == b && x.Device == d && x.Function == fn) pick = &x;
    if (!pick) return error = path + ": no function " + which + " in the dump", false;
  }
  f.DumpImage = pick->Config;
  // An 'address' key wins over the dump in either order. AddressSet stays false here, so a later
  // 'address' still replaces the values copied now.
  if (!f.AddressSet) f.Bus = pick->Bus, f.Device = pick->Device, f.Function = pick->Function;
  return true;
}

} // namespace

bool IsPciSection(const std::string &s) { return s == "pci" || s == "pci-root-bridge" || s == "pci-function"; }

void BeginPciSection(const std::string &section, const std::string &origin, Machine &m) {
  if (section == "pci-root-bridge") {
    m.PciRootBridges.emplace_back();
    m.PciRootBridges.back().Origin = origin;
    // The default uid is the element's index, moved up by 2 when the default devices are on: the
    // first described bridge then gets 2, the second 3. The size already counts the new element,
    // hence the - 1. A 'uid' key overrides it.
    m.PciRootBridges.back().Uid = uint32_t(m.PciRootBridges.size() - 1 + (m.PciDefaultDevices ? 2 : 0));
  } else if (section == "pci-function") {
    m.PciFunctions.emplace_back();
    m.PciFunctions.back().Origin = origin;
  }
}

// Handles [pci] and [pci-root-bridge] in their own blocks and takes any other section as
// [pci-function]. BeginPciSection must have run for the section, since back() needs an element to
// return.
bool ApplyPciKey(const std::string &section, const std::string &key, const std::string &v,
                 const std::string &baseDir, Machine &m, std::string &error) {
  uint64_t n = 0;
  // Leaves the parsed value in n. The callers write "number(...) && (field = n, true)", so a field
  // is assigned only after a successful parse, and max keeps the value within the field's width.
  auto number = [&](uint64_t max, const char *what) {
    if (ParseMachineNumber(v, max, n)) return true;
    error = "'" + key + "' needs " + what;
    return false;
  };
  auto range = [&](PciRangeDesc &r) {
    if (ParseRangeOrNone(v, r)) return true;
    error = "'" + key + "' needs LOW-HIGH or none";
    return false;
  };
  if (section == "pci") {
    if (key != "default-devices") return error = "unknown key '" + key + "' in [pci]", false;
    if (!ParseMachineBool(v, m.PciDefaultDevices)) return error = "'default-devices' needs yes or no", false;
    return true;
  }
  if (section == "pci-root-bridge") {
    PciRootBridgeDesc &r = m.PciRootBridges.back();
    if (key == "segment") return number(0xFFFF, "a segment number (0-0xFFFF)") && (r.Segment = uint32_t(n), true);
    if (key == "uid") return number(0xFFFFFFFF, "a 32-bit number") && (r.Uid = uint32_t(n), true);
    if (key == "descriptors") {
      if (!ParseMachineBool(v, r.HasDescriptors)) return error = "'descriptors' needs yes or no", false;
      return true;
    }
    if (key == "buses") {
      if (!range(r.Buses)) return false;
      // A root bridge needs at least one bus, so "none", which range accepts, is refused here. For
      // 'io' below it is a valid answer.
      if (r.Buses.Empty() || r.Buses.Max > 0xFF) return error = "'buses' needs a range within 0-0xFF", false;
      return true;
    }
    if (key == "io") {
      if (!range(r.Io)) return false;
      if (!r.Io.Empty() && r.Io.Max > 0xFFFF) return error = "'io' needs a range within 0-0xFFFF", false;
      return true;
    }
    if (key == "memory") return range(r.Memory);
    if (key == "memory64") return range(r.Memory64);
    if (key == "supports") return number(UINT64_MAX, "a number (EFI_PCI_ATTRIBUTE_ bits)") && (r.Supports = n, true);
    if (key == "attributes") return number(UINT64_MAX, "a number (EFI_PCI_ATTRIBUTE_ bits)") && (r.Attributes = n, true);
    return error = "unknown key '" + key + "' in [pci-root-bridge]", false;
  }
  PciFunctionDesc &f = m.PciFunctions.back();
  // The index is not looked up here, so a function may be described before the bridge it names.
  if (key == "root-bridge") return number(1024, "a root bridge index") && (f.RootBridge = size_t(n), true);
  if (key == "address") {
    if (!ParseAddress(v, f.Bus, f.Device, f.Function)) return error = "'address' needs BB:DD.F (hexadecimal)", false;
    f.AddressSet = true;
    return true;
  }
  if (key == "vendor") return number(0xFFFF, "a 16-bit number") && (f.VendorId = uint16_t(n), true);
  if (key == "device") return number(0xFFFF, "a 16-bit number") && (f.DeviceId = uint16_t(n), true);
  if (key == "class") return number(0xFFFFFF, "a 24-bit class code (0xCCSSPP)") && (f.ClassCode = uint32_t(n), true);
  if (key == "revision") return number(0xFF, "an 8-bit number") && (f.Revision = uint8_t(n), true);
  if (key == "subsystem") {
    unsigned a, b;
    char tail;
    if (sscanf(v.c_str(), "%4x:%4x%c", &a, &b, &tail) != 2) return error = "'subsystem' needs VVVV:DDDD", false;
    f.SubsystemVendorId = uint16_t(a), f.SubsystemId = uint16_t(b);
    return true;
  }
  if (key == "header") {
    if (v == "device") f.HeaderType = 0;
    else if (v == "bridge") f.HeaderType = 1;
    else if (v == "cardbus") f.HeaderType = 2;
    else return error = "'header' needs device, bridge or cardbus", false;
    return true;
  }
  if (key == "multi-function") {
    if (!ParseMachineBool(v, f.MultiFunction)) return error = "'multi-function' needs yes or no", false;
    return true;
  }
  if (key == "interrupt-pin") {
    // Letters map to the register's numbering, A to 1 up to D to 4; 'C' - 'A' + 1 is 3. Anything
    // else must be a number, with 0 for no pin.
    if (v.size() == 1 && v[0] >= 'A' && v[0] <= 'D') return f.InterruptPin = uint8_t(v[0] - 'A' + 1), true;
    return number(4, "A, B, C, D or 0") && (f.InterruptPin = uint8_t(n), true);
  }
  // Checking the last character keeps the index within 0 to 5, the slots ParseBar may write.
  if (key.size() == 4 && key.compare(0, 3, "bar") == 0 && key[3] >= '0' && key[3] <= '5')
    return ParseBar(v, f, unsigned(key[3] - '0'), error);
  if (key == "rom") {
    // 0 skips the size rules and leaves the function without a ROM size.
    if (!ParseMachineSize(v, n) || (n && (!PowerOfTwo(n) || n < 2048 || n > (16u << 20))))
      return error = "'rom' needs a power of two from 2K to 16M, or 0", false;
    f.RomSize = uint32_t(n);
    return true;
  }
  if (key == "rom-file") {
    std::string e;
    if (!ReadHostFile(ResolveMachinePath(baseDir, v), f.RomImage, e)) return error = "rom-file: " + e, false;
    if (f.RomImage.empty() || f.RomImage.size() > (16u << 20)) return error = "a ROM file holds 1 byte to 16M", false;
    // A ROM size that is already large enough is kept. Otherwise it becomes the smallest power of
    // two, from 2K up, that holds the image: 5000 bytes give 2048, 4096, then 8192. The 16M limit
    // above also bounds this loop.
    if (f.RomSize < f.RomImage.size()) {
      f.RomSize = 2048;
      while (f.RomSize < f.RomImage.size()) f.RomSize <<= 1;
    }
    return true;
  }
  if (key == "capabilities" || key == "extended-capabilities") {
    // Both keys share this code, and the first letter tells them apart. Every name is checked
    // before the list is stored, so an unknown one leaves the earlier list in place, and a valid
    // list replaces it whole.
    bool ext = key[0] == 'e';
    std::vector<std::string> items = SplitMachineList(v);
    for (const std::string &c : items)
      if (ext ? !pci::KnownExtendedCapability(c) : !pci::KnownCapability(c))
        return error = "unknown " + std::string(ext ? "extended " : "") + "capability '" + c + "'", false;
    (ext ? f.ExtendedCapabilities : f.Capabilities) = items;
    return true;
  }
  if (key == "secondary-bus") return number(0xFF, "a bus number") && (f.SecondaryBus = uint8_t(n), true);
  if (key == "subordinate-bus") return number(0xFF, "a bus number") && (f.SubordinateBus = uint8_t(n), true);
  if (key == "io-window") return range(f.IoWindow);
  if (key == "memory-window") return range(f.MemoryWindow);
  if (key == "prefetchable-window") return range(f.PrefetchableWindow);
  if (key == "dump") {
    // "FILE" or "FILE BB:DD.F" (which function of the dump)
    std::string file = v, which;
    size_t blank = v.find_last_of(" \t");
    uint8_t b, d, fn;
    // A file name may contain blanks, so the last word is split off only if it parses as an
    // address. "my dump.txt 00:1f.2" gives the file "my dump.txt" and that function, while "my
    // dump.txt" stays whole.
    if (blank != std::string::npos && ParseAddress(v.substr(blank + 1), b, d, fn)) {
      which = v.substr(blank + 1);
      file = v.substr(0, v.find_last_not_of(" \t", blank) + 1);
    }
    return LoadDump(ResolveMachinePath(baseDir, file), f, which, error);
  }
  if (key == "config") {
    size_t colon = v.find(':');
    std::vector<uint8_t> bytes;
    std::string off = colon == std::string::npos ? "" : v.substr(0, colon);
    while (!off.empty() && off.back() == ' ') off.pop_back();
    // The offset limit alone is not enough, as the bytes must also end inside the space: offset
    // 0xFFE with 3 bytes reaches 4097 and is refused.
    if (colon == std::string::npos || !ParseMachineNumber(off, 0xFFF, n) ||
        !ParseMachineHexBytes(v.substr(colon + 1), bytes) || n + bytes.size() > 4096)
      return error = "'config' needs OFFSET: hex bytes, within the 4096 bytes of the space", false;
    // Entries add up in file order; a second 'config' does not replace the first.
    f.ConfigBytes.emplace_back(uint32_t(n), bytes);
    return true;
  }
  return error = "unknown key '" + key + "' in [pci-function]", false;
}

// Keys may come in any order within a section, so rules that involve several of them wait until
// here. The first violation ends the check.
bool FinishPciSections(const Machine &m, std::string &error) {
  for (const PciFunctionDesc &f : m.PciFunctions) {
    if (!f.AddressSet && f.DumpImage.empty()) return error = f.Origin + ": a [pci-function] needs 'address' or 'dump'", false;
    // RomSize is also set by 'rom-file', so this refuses both ROM keys for a dumped function.
    if (!f.DumpImage.empty() && (!f.Capabilities.empty() || !f.ExtendedCapabilities.empty() || f.RomSize))
      return error = f.Origin + ": a dumped function has its own capabilities and ROM (change them with 'config')", false;
    if (f.DumpImage.empty())
      for (uint64_t s : f.BarSizes)
        if (s) return error = f.Origin + ": a BAR given by its size alone needs a 'dump'", false;
  }
  return true;
}

} // namespace emu
