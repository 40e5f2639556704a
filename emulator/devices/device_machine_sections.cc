// Parsing of the platform-device sections of machine files.
#include "emulator/devices/device_machine_sections.h"

#include <cstring>
#include <sstream>

#include "emulator/machine/device_path_builder.h"
#include "emulator/machine/machine_file.h"

namespace emu {
namespace {

// Strips spaces and tabs only. A blank string has no first non-blank character and gives an empty
// result.
std::string Trimmed(const std::string &s) {
  size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// An empty value gives no items, and a trailing comma adds none, but "a,,b" yields an empty middle
// item that the callers' own checks must deal with.
std::vector<std::string> CommaItems(const std::string &v) {
  std::vector<std::string> items;
  std::stringstream ss(v);
  std::string item;
  while (std::getline(ss, item, ',')) items.push_back(Trimmed(item));
  return items;
}

struct NamedType {
  const char *Name;
  uint32_t Type;
};
// Memory types by their names in [memory] regions (EFI_MEMORY_TYPE values).
constexpr NamedType kMemoryTypes[] = {
    {"reserved", 0},      {"loader-code", 1},  {"loader-data", 2}, {"bs-code", 3},   {"bs-data", 4},
    {"rt-code", 5},       {"rt-data", 6},      {"unusable", 8},    {"acpi-reclaim", 9}, {"acpi-nvs", 10},
    {"mmio", 11},         {"mmio-port", 12},   {"pal-code", 13},   {"persistent", 14},
};

// "TYPE:SIZE": TYPE a name above or a number (15 and up only from
// 0x70000000: OEM and OS values), SIZE a whole number of pages in bytes.
bool ParseRegion(const std::string &item, MemoryRegionDesc &r, std::string &error) {
  size_t colon = item.find(':');
  // The comma expression, used throughout these parsers, stores the message and then returns the
  // failure value in one statement.
  if (colon == std::string::npos) return error = "'regions' needs TYPE:SIZE items", false;
  std::string type = Trimmed(item.substr(0, colon)), size = Trimmed(item.substr(colon + 1));
  bool named = false;
  for (const NamedType &t : kMemoryTypes)
    if (type == t.Name) r.Type = t.Type, named = true;
  uint64_t n = 0;
  if (!named) {
    // Type 7 is conventional memory, the free memory itself, so it can't be reserved as a region;
    // it is missing from the name table for the same reason. The upper bound keeps the cast to 32
    // bits exact.
    if (!ParseMachineNumber(type, n) || n > 0xFFFFFFFFULL || n == 7 || (n >= 15 && n < 0x70000000ULL))
      return error = "'regions': unknown memory type '" + type + "'", false;
    r.Type = uint32_t(n);
  }
  // Zero and partial pages are refused, and exactly 4 GiB is still accepted. For example
  // "acpi-nvs:16384" becomes type 10 with 16384 / 4096 = 4 pages.
  if (!ParseMachineSize(size, n) || n == 0 || n % 4096 || n > (1ULL << 32))
    return error = "'regions': '" + size + "' is not a whole number of 4 KiB pages up to 4G", false;
  r.Pages = n / 4096;
  return true;
}

bool ParseParity(const std::string &v, uint32_t &out) {
  // The position of a letter is its EFI_PARITY_TYPE value: D is 0, N is 1, E is 2. Reordering the
  // string changes the parsed values.
  static const char kLetters[] = "DNEOMS";
  if (v.size() != 1) return false;
  // The cast keeps toupper defined for bytes above 0x7F. strchr also matches the terminating zero,
  // so a value holding a NUL character is caught by the *at test below.
  const char *at = strchr(kLetters, toupper(static_cast<unsigned char>(v[0])));
  if (!at || !*at) return false;
  out = uint32_t(at - kLetters);
  return true;
}

// The results are EFI_STOP_BITS_TYPE values, not bit counts: "1.5" gives 2 and "2" gives 3.
bool ParseStopBits(const std::string &v, uint32_t &out) {
  if (v == "D") out = 0;
  else if (v == "1") out = 1;
  else if (v == "1.5") out = 2;
  else if (v == "2") out = 3;
  else return false;
  return true;
}

// ';'-separated device-path instances, checked.
bool CheckInstances(const std::string &v, std::string &error) {
  std::stringstream ss(v);
  std::string item;
  while (std::getline(ss, item, ';')) {
    // The encoded bytes are thrown away; parsing serves only to report a bad path while the
    // machine file is being read. The caller keeps the text. An empty value has no instances and
    // passes.
    std::vector<uint8_t> scratch;
    if (!AppendDevicePathText(item, scratch, error)) return false;
  }
  return true;
}

bool ParseOrder(const std::string &v, std::vector<uint16_t> &out, std::string &error) {
  out.clear();
  for (const std::string &item : CommaItems(v)) {
    uint64_t n;
    // The digits are hexadecimal without a prefix, so "0010" means option 16. At most four of them
    // are accepted, which keeps the value within 16 bits for the cast below.
    if (!ParseMachineNumber("0x" + item, n) || item.empty() || item.size() > 4)
      return error = "an order list needs 4-digit hexadecimal option numbers separated by commas", false;
    out.push_back(uint16_t(n));
  }
  return true;
}

bool ParseOptionAttributes(const std::string &v, uint32_t &out) {
  // A given list replaces the default attributes instead of adding to them: "hidden" alone yields
  // 0x8, an inactive option, while "active, hidden" yields 0x9.
  out = 0;
  for (const std::string &a : CommaItems(v)) {
    uint64_t n;
    if (a == "active") out |= 0x1;
    else if (a == "force-reconnect") out |= 0x2;
    else if (a == "hidden") out |= 0x8;
    else if (a == "app") out |= 0x100;
    else if (ParseMachineNumber(a, n) && n <= 0xFFFFFFFFULL) out |= uint32_t(n);
    else return false;
  }
  return true;
}

// Fills one load option from one key. The caller passes the option that Begin appended last, and
// NotMine leaves the unknown-key message to Key.
DeviceKey LoadOptionKey(LoadOptionDesc &o, const std::string &key, const std::string &v, std::string &error) {
  uint64_t n;
  if (key == "number") {
    // The limit also keeps 0x10000 out of reach of a file, because that value marks an option
    // whose number is still to be assigned.
    if (!ParseMachineNumber(v, n) || n > 0xFFFF) return error = "'number' needs an option number 0-0xFFFF", DeviceKey::Bad;
    o.Number = uint32_t(n);
  } else if (key == "description") {
    o.Description = v;
  } else if (key == "device-path") {
    // Parsed only to validate the path; the option stores the text.
    std::vector<uint8_t> scratch;
    if (!AppendDevicePathText(v, scratch, error)) return DeviceKey::Bad;
    o.DevicePath = v;
  } else if (key == "file") {
    if (v.empty() || v[0] != '\\') return error = "'file' needs a path starting with \\", DeviceKey::Bad;
    o.File = v;
  } else if (key == "attributes") {
    if (!ParseOptionAttributes(v, o.Attributes))
      return error = "'attributes' needs active, force-reconnect, hidden, app or numbers", DeviceKey::Bad;
  } else if (key == "optional-data") {
    if (!ParseMachineValue(v, o.OptionalData, error)) return DeviceKey::Bad;
  } else {
    return DeviceKey::NotMine;
  }
  return DeviceKey::Done;
}

// Printable ASCII of 1 to max characters (an ACPI OEM field).
bool OemText(const std::string &v, size_t max) {
  if (v.empty() || v.size() > max) return false;
  // Bytes above 0x7E fail whether char is signed or not: as negative values they fall below 0x20,
  // otherwise they exceed the upper bound.
  for (char c : v)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

DeviceKey AcpiKey(AcpiDesc &a, const std::string &key, const std::string &v, std::string &error) {
  uint64_t n = 0;
  bool b = false;
  if (key == "present" || key == "madt") {
    if (!ParseMachineBool(v, b)) return error = "'" + key + "' needs yes or no", DeviceKey::Bad;
    (key == "present" ? a.Present : a.Madt) = b;
  } else if (key == "oem-id" || key == "oem-table-id") {
    // These are the widths of the OEM ID and OEM table ID fields in an ACPI table header.
    size_t max = key == "oem-id" ? 6 : 8;
    if (!OemText(v, max))
      return error = "'" + key + "' needs 1 to " + std::to_string(max) + " printable ASCII characters", DeviceKey::Bad;
    (key == "oem-id" ? a.OemId : a.OemTableId) = v;
  } else if (key == "pm-base") {
    // Above the legacy devices, aligned for the 32-bit timer, the blocks inside the port space.
    if (!ParseMachineNumber(v, n) || n < 0x100 || n > 0xFFE0 || n % 16)
      return error = "'pm-base' needs a port from 0x100 to 0xFFE0, a multiple of 16", DeviceKey::Bad;
    a.PmBase = uint16_t(n);
  } else if (key == "pm-timer-bits") {
    if (!ParseMachineNumber(v, n) || (n != 24 && n != 32)) return error = "'pm-timer-bits' needs 24 or 32", DeviceKey::Bad;
    a.PmTimerBits = unsigned(n);
  } else if (key == "processors") {
    if (!ParseMachineNumber(v, n) || n < 1 || n > 254) return error = "'processors' needs a number from 1 to 254", DeviceKey::Bad;
    a.Processors = unsigned(n);
  } else {
    return DeviceKey::NotMine;
  }
  return DeviceKey::Done;
}

}  // namespace

// Prepares the description for a new section and returns false for names it does not open. [boot]
// and [console] are among those, although SectionKey takes some of their keys.
bool DeviceSections::Begin(const std::string &section, const std::string &here) {
  if (section == "serial") {
    // The first [serial] section drops the default ports, so the file's ports replace them; later
    // sections append. Each section adds a port even if it has no keys, which then keeps the
    // defaults of SerialPortDesc.
    if (!serialFromFile_) m_.SerialPorts.clear();
    serialFromFile_ = true;
    m_.SerialPorts.emplace_back();
    m_.SerialPorts.back().Origin = here;
  } else if (section == "boot-option") {
    m_.BootManager.BootOptions.emplace_back();
    m_.BootManager.BootOptions.back().Origin = here;
  } else if (section == "driver-option") {
    m_.BootManager.DriverOptions.emplace_back();
    m_.BootManager.DriverOptions.back().Origin = here;
  } else if (section == "graphics") {
    // Remembered for Finish, which can judge the mode index only after the whole file is read.
    graphicsOrigin_ = here;
  } else if (section != "memory" && section != "devices" && section != "acpi") {
    return false;
  }
  return true;
}

DeviceKey DeviceSections::Key(const std::string &section, const std::string &key, const std::string &v,
                              const std::string &baseDir, std::string &error) {
  // SectionKey reports an unrecognised key as NotMine whichever section it is in. Here that
  // becomes an error for sections handled entirely by this class, while [boot] and [console] keys
  // are passed back to the main parser.
  DeviceKey k = SectionKey(section, key, v, baseDir, error);
  // Keys of these sections are all known here; the others' go back to the
  // main parser.
  bool own = section == "memory" || section == "serial" || section == "graphics" || section == "devices" ||
             section == "boot-option" || section == "driver-option" || section == "acpi";
  if (k == DeviceKey::NotMine && own) {
    error = "unknown key '" + key + "' in [" + section + "]";
    return DeviceKey::Bad;
  }
  return k;
}

DeviceKey DeviceSections::SectionKey(const std::string &section, const std::string &key, const std::string &v,
                                     const std::string &baseDir, std::string &error) {
  uint64_t n = 0;
  bool b = false;
  // The destination is written only after the value parses, so a bad value leaves the earlier
  // setting in place.
  auto boolean = [&](bool &dst) {
    if (!ParseMachineBool(v, b)) return error = "'" + key + "' needs yes or no", DeviceKey::Bad;
    dst = b;
    return DeviceKey::Done;
  };
  // The range is checked on the 64-bit value before narrowing, so a large number can't wrap into
  // the permitted range. Both bounds are inclusive.
  auto number = [&](uint32_t &dst, uint64_t lo, uint64_t hi) {
    if (!ParseMachineNumber(v, n) || n < lo || n > hi)
      return error = "'" + key + "' needs a number from " + std::to_string(lo) + " to " + std::to_string(hi),
             DeviceKey::Bad;
    dst = uint32_t(n);
    return DeviceKey::Done;
  };
  BootManagerDesc &bm = m_.BootManager;
  if (section == "memory") {
    if (key == "descriptor-size") {
      // An EFI_MEMORY_DESCRIPTOR takes 40 bytes, so a smaller stride would overlap entries.
      // Multiples of 8 keep the 64-bit fields of each following descriptor aligned.
      if (!ParseMachineNumber(v, n) || n < 40 || n > 1024 || n % 8)
        return error = "'descriptor-size' needs a multiple of 8 from 40 to 1024", DeviceKey::Bad;
      m_.MemoryDescriptorSize = uint32_t(n);
      return DeviceKey::Done;
    }
    if (key == "regions") {
      // The list replaces the default regions as a whole, and "none" leaves it empty. A second
      // 'regions' key likewise discards the first.
      m_.MemoryRegions.clear();
      if (v == "none") return DeviceKey::Done;
      for (const std::string &item : CommaItems(v)) {
        MemoryRegionDesc r{};
        if (!ParseRegion(item, r, error)) return DeviceKey::Bad;
        m_.MemoryRegions.push_back(r);
      }
      return DeviceKey::Done;
    }
    return DeviceKey::NotMine;
  }
  if (section == "serial") {
    // Relies on Begin having appended a port for this section; back() on an empty list would be
    // undefined.
    SerialPortDesc &p = m_.SerialPorts.back();
    if (key == "baud") {
      if (!ParseMachineNumber(v, n) || n == 0 || n > 0xFFFFFFFFULL) return error = "'baud' needs a baud rate", DeviceKey::Bad;
      p.BaudRate = n;
      return DeviceKey::Done;
    }
    if (key == "data-bits") return number(p.DataBits, 5, 8);
    if (key == "parity") {
      if (!ParseParity(v, p.Parity)) return error = "'parity' needs D, N, E, O, M or S", DeviceKey::Bad;
      return DeviceKey::Done;
    }
    if (key == "stop-bits") {
      if (!ParseStopBits(v, p.StopBits)) return error = "'stop-bits' needs D, 1, 1.5 or 2", DeviceKey::Bad;
      return DeviceKey::Done;
    }
    if (key == "fifo-depth") return number(p.FifoDepth, 1, 4096);
    if (key == "timeout") return number(p.Timeout, 1, 100000000);
    if (key == "faulty") return boolean(p.Faulty);
    if (key == "device-path") {
      std::vector<uint8_t> scratch;
      if (!AppendDevicePathText(v, scratch, error)) return DeviceKey::Bad;
      p.DevicePath = v;
      return DeviceKey::Done;
    }
    return DeviceKey::NotMine;
  }
  if (section == "graphics") {
    GraphicsDesc &g = m_.Graphics;
    if (key == "present") return boolean(g.Present);
    if (key == "modes") {
      g.Modes.clear();
      for (const std::string &item : CommaItems(v)) {
        unsigned w = 0, h = 0;
        char x = 0, extra = 0;
        // Exactly three conversions must succeed. The fourth catches trailing text: "1024x768"
        // gives 3, but "1024x768i" gives 4 and is refused.
        if (sscanf(item.c_str(), "%u%c%u%c", &w, &x, &h, &extra) != 3 || (x != 'x' && x != 'X') || w < 1 || h < 1 ||
            w > 8192 || h > 8192)
          return error = "'modes' needs WIDTHxHEIGHT items (up to 8192x8192) separated by commas", DeviceKey::Bad;
        g.Modes.push_back({w, h});
      }
      if (g.Modes.empty()) return error = "'modes' needs at least one mode", DeviceKey::Bad;
      return DeviceKey::Done;
    }
    // The limit comes from the modes known at this point: 0 to 2 with the three defaults. A higher
    // index therefore has to follow the 'modes' key that makes room for it.
    if (key == "mode") return number(g.InitialMode, 0, g.Modes.size() - 1);
    if (key == "pixel-format") {
      static const char *const kFormats[] = {"rgb", "bgr", "bitmask", "blt-only"};
      // The index is the EFI_GRAPHICS_PIXEL_FORMAT value, so the names must stay in enum order:
      // "rgb" is 0 and "blt-only" is 3.
      for (uint32_t i = 0; i < 4; ++i)
        if (v == kFormats[i]) return g.PixelFormat = i, DeviceKey::Done;
      return error = "'pixel-format' needs rgb, bgr, bitmask or blt-only", DeviceKey::Bad;
    }
    if (key == "edid") return boolean(g.Edid);
    if (key == "edid-file") {
      // Relative paths are taken from baseDir, not from the process's working directory. An empty
      // value stays empty, which selects the built EDID.
      g.EdidFile = v.empty() || v[0] == '/' ? v : baseDir + "/" + v;
      return DeviceKey::Done;
    }
    if (key == "device-path") {
      std::vector<uint8_t> scratch;
      if (!AppendDevicePathText(v, scratch, error)) return DeviceKey::Bad;
      g.DevicePath = v;
      return DeviceKey::Done;
    }
    return DeviceKey::NotMine;
  }
  if (section == "devices") {
    if (key == "serial") {
      bool present = true;
      DeviceKey k = boolean(present);
      // "no" removes the ports collected so far, defaults included, but a [serial] section further
      // down adds one again. "yes" leaves the list as it is and does not bring back removed ports.
      if (k == DeviceKey::Done && !present) m_.SerialPorts.clear();
      return k;
    }
    if (key == "firmware-device") return boolean(m_.HasFirmwareDevice);
    if (key == "decompress") return boolean(m_.HasDecompress);
    return DeviceKey::NotMine;
  }
  if (section == "acpi") return AcpiKey(m_.Acpi, key, v, error);
  if (section == "boot-option") return LoadOptionKey(bm.BootOptions.back(), key, v, error);
  if (section == "driver-option") return LoadOptionKey(bm.DriverOptions.back(), key, v, error);
  if (section == "boot") {
    if (key == "boot-order") {
      // The flag separates an explicitly empty order from a missing key, for which the options'
      // file order applies.
      bm.BootOrderSet = true;
      return ParseOrder(v, bm.BootOrder, error) ? DeviceKey::Done : DeviceKey::Bad;
    }
    if (key == "driver-order") {
      bm.DriverOrderSet = true;
      return ParseOrder(v, bm.DriverOrder, error) ? DeviceKey::Done : DeviceKey::Bad;
    }
    return DeviceKey::NotMine;
  }
  if (section == "console") {
    if (key == "terminal-size") return boolean(m_.TerminalSizeMode);
    // The six variables share one check and one assignment, so a key only selects its destination.
    // A null pointer means the key belongs to the main parser.
    std::string *consoleVariable = key == "con-in"        ? &bm.ConIn
                                   : key == "con-out"     ? &bm.ConOut
                                   : key == "err-out"     ? &bm.ErrOut
                                   : key == "con-in-dev"  ? &bm.ConInDev
                                   : key == "con-out-dev" ? &bm.ConOutDev
                                   : key == "err-out-dev" ? &bm.ErrOutDev
                                                          : nullptr;
    if (!consoleVariable) return DeviceKey::NotMine;
    if (!CheckInstances(v, error)) return DeviceKey::Bad;
    *consoleVariable = v;
    return DeviceKey::Done;
  }
  return DeviceKey::NotMine;
}

// Runs the checks that need the complete description, so it must be called after the last key. It
// stops at the first error.
bool DeviceSections::Finish(std::string &error) {
  // Compares each option with those before it, so the message points at the later duplicate.
  // Options still at 0x10000 are skipped, as several may await a number.
  auto numbers = [&](std::vector<LoadOptionDesc> &options) {
    for (size_t i = 0; i < options.size(); ++i)
      for (size_t k = 0; k < i; ++k)
        if (options[i].Number != 0x10000 && options[i].Number == options[k].Number) {
          error = options[i].Origin + ": option number " + std::to_string(options[i].Number) + " given twice";
          return false;
        }
    return true;
  };
  // The two lists are checked separately because Boot0001 and Driver0001 are different variables
  // and may coexist.
  if (!numbers(m_.BootManager.BootOptions) || !numbers(m_.BootManager.DriverOptions)) return false;
  // Repeats the check made at 'mode', because a later 'modes' can shorten the list: index 2 is
  // valid with the defaults but not after "modes" is set to 800x600 alone.
  if (m_.Graphics.InitialMode >= m_.Graphics.Modes.size()) {
    error = graphicsOrigin_ + ": 'mode' is not one of the modes";
    return false;
  }
  return true;
}

} // namespace emu
