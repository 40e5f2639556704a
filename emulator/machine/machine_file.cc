// Machine files: sections of "key = value" lines, '#' or ';' comments.
#include "emulator/machine/machine_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "emulator/core/firmware.h"
#include "emulator/devices/device_machine_sections.h"
#include "emulator/variables/secure_boot_machine.h"
#include "emulator/machine/device_path_builder.h"
#include "emulator/pci/pci_machine_sections.h"
#include "emulator/smbios/smbios_machine_sections.h"

namespace emu {
namespace {

const uint8_t kGlobalVariableGuid[16] = {0x61, 0xdf, 0xe4, 0x8b, 0xca, 0x93, 0xd2, 0x11,
                                         0xaa, 0x0d, 0x00, 0xe0, 0x98, 0x03, 0x2b, 0x8c};

std::string Trim(const std::string &s) {
  size_t b = s.find_first_not_of(" \t\r"), e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

std::string Lower(std::string s) {
  for (auto &c : s) c = char(tolower(static_cast<unsigned char>(c)));
  return s;
}

bool ParseBool(const std::string &v, bool &out) {
  std::string l = Lower(v);
  if (l == "yes" || l == "true" || l == "on" || l == "1") return out = true, true;
  if (l == "no" || l == "false" || l == "off" || l == "0") return out = false, true;
  return false;
}

bool ParseUnsigned(const std::string &v, uint64_t &out) {
  if (v.empty()) return false;
  char *end = nullptr;
  errno = 0;
  unsigned long long x = strtoull(v.c_str(), &end, 0);
  if (errno || v[0] == '-') return false;
  out = x;
  return *end == 0;
}

// 64K, 2M, 1G or a plain number of bytes.
bool ParseSize(const std::string &v, uint64_t &out) {
  if (v.empty()) return false;
  uint64_t mult = 1;
  std::string num = v;
  char last = char(toupper(static_cast<unsigned char>(v.back())));
  if (last == 'K' || last == 'M' || last == 'G') {
    mult = last == 'K' ? 1024ULL : last == 'M' ? 1024ULL * 1024 : 1024ULL * 1024 * 1024;
    num = v.substr(0, v.size() - 1);
  }
  uint64_t n;
  if (!ParseUnsigned(num, n) || n > UINT64_MAX / mult) return false;
  out = n * mult;
  return true;
}

std::string Resolve(const std::string &baseDir, const std::string &p) {
  if (p.empty() || p[0] == '/' || baseDir.empty()) return p;
  return baseDir + "/" + p;
}

bool ParseAttributes(const std::string &v, uint32_t &out) {
  out = 0;
  std::stringstream ss(v);
  std::string item;
  while (std::getline(ss, item, ',')) {
    std::string a = Trim(item);
    if (a == "NV") out |= 1;
    else if (a == "BS") out |= 2;
    else if (a == "RT") out |= 4;
    else if (a.empty()) continue;
    else {
      uint64_t n;
      if (!ParseUnsigned(a, n) || n > 0xFFFFFFFFULL) return false;
      out |= uint32_t(n);
    }
  }
  return true;
}

template <typename T> bool AppendList(const std::string &list, std::vector<uint8_t> &data) {
  std::stringstream ss(list);
  std::string item;
  while (std::getline(ss, item, ',')) {
    uint64_t n;
    if (!ParseUnsigned(Trim(item), n) || n > T(~T(0))) return false;
    T v = T(n);
    uint8_t raw[sizeof(T)];
    memcpy(raw, &v, sizeof(T));
    data.insert(data.end(), raw, raw + sizeof(T));
  }
  return true;
}

// "kind:text" values of [variable] sections.
bool ParseVariableValue(const std::string &v, std::vector<uint8_t> &data, std::string &error) {
  size_t colon = v.find(':');
  std::string kind = colon == std::string::npos ? "" : v.substr(0, colon);
  std::string text = colon == std::string::npos ? "" : v.substr(colon + 1);
  data.clear();
  if (kind == "string") {
    data.assign(text.begin(), text.end());
    data.push_back(0);
  } else if (kind == "wstring") {
    for (char16_t c : Utf8ToUcs2(text)) {
      data.push_back(uint8_t(c & 0xFF));
      data.push_back(uint8_t(c >> 8));
    }
    data.push_back(0);
    data.push_back(0);
  } else if (kind == "hex") {
    std::string digits;
    for (char c : text)
      if (!isspace(static_cast<unsigned char>(c))) digits += c;
    if (digits.size() % 2) return error = "odd number of hex digits", false;
    for (size_t i = 0; i < digits.size(); i += 2) {
      uint64_t n;
      if (!ParseUnsigned("0x" + digits.substr(i, 2), n)) return error = "bad hex digits", false;
      data.push_back(uint8_t(n));
    }
  } else if (kind == "uint8" || kind == "uint16" || kind == "uint32") {
    bool ok = kind == "uint8" ? AppendList<uint8_t>(text, data)
              : kind == "uint16" ? AppendList<uint16_t>(text, data)
                                 : AppendList<uint32_t>(text, data);
    if (!ok) return error = "bad number list", false;
  } else if (kind == "devpath") {
    if (!AppendDevicePathText(text, data, error)) return false;
    AppendEndNode(data);
  } else {
    return error = "value must be string:, wstring:, hex:, uint8:, uint16:, uint32: or devpath:", false;
  }
  return true;
}

std::vector<std::string> SplitWords(const std::string &s) {
  std::vector<std::string> words;
  std::string cur;
  bool quoted = false, any = false;
  for (char c : s) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (any) words.push_back(cur);
      cur.clear();
      any = false;
    } else {
      cur += c;
      any = true;
    }
  }
  if (any) words.push_back(cur);
  return words;
}

} // namespace

bool ParseMachineNumber(const std::string &v, uint64_t &out) { return ParseUnsigned(v, out); }
bool ParseMachineValue(const std::string &v, std::vector<uint8_t> &data, std::string &error) {
  return ParseVariableValue(v, data, error);
}

bool ParseMachineText(const std::string &text, const std::string &baseDir,
                      const std::string &origin, Machine &m, std::string &error) {
  std::istringstream in(text);
  std::string line, section;
  unsigned lineNo = 0;
  VariableSeed *seed = nullptr;
  bool seedHasValue = false;
  DeviceSections devices(m);
  auto fail = [&](const std::string &msg) {
    error = origin + ":" + std::to_string(lineNo) + ": " + msg;
    return false;
  };
  auto finishSeed = [&]() {
    if (seed && (seed->Name.empty() || !seedHasValue)) return false;
    return true;
  };
  while (std::getline(in, line)) {
    ++lineNo;
    std::string t = Trim(line);
    if (t.empty() || t[0] == '#' || t[0] == ';') continue;
    if (t[0] == '[') {
      if (t.back() != ']') return fail("malformed section header");
      if (!finishSeed()) return fail("the [variable] before this line needs name and value");
      section = Lower(Trim(t.substr(1, t.size() - 2)));
      seed = nullptr;
      std::string here = origin + ":" + std::to_string(lineNo);
      if (section == "volume") {
        m.Volumes.emplace_back();
        m.Volumes.back().Origin = here;
      } else if (section == "disk") {
        m.Disks.emplace_back();
        m.Disks.back().Origin = here;
      }
      else if (section == "nic") m.Nics.emplace_back();
      else if (devices.Begin(section, here)) continue;
      else if (IsPciSection(section)) BeginPciSection(section, here, m);
      else if (IsSmbiosSection(section)) BeginSmbiosSection(section, here, m);
      else if (section == "variable") {
        m.VariableSeeds.push_back(VariableSeed{});
        seed = &m.VariableSeeds.back();
        memcpy(seed->Guid, kGlobalVariableGuid, 16);
        seed->Attributes = 7;
        seedHasValue = false;
      } else if (section != "firmware" && section != "console" && section != "clock" &&
                 section != "boot" && section != "variables" && section != "protocols" &&
                 section != "nic" && section != "secure-boot")
        return fail("unknown section [" + section + "]");
      continue;
    }
    size_t eq = t.find('=');
    if (eq == std::string::npos) return fail("expected key = value");
    std::string key = Lower(Trim(t.substr(0, eq)));
    std::string v = Trim(t.substr(eq + 1));
    bool b = false;
    uint64_t n = 0;
    auto needBool = [&](bool &dst) {
      if (!ParseBool(v, b)) return fail("'" + key + "' needs yes or no");
      dst = b;
      return true;
    };
    auto needSize = [&](uint64_t &dst) {
      if (!ParseSize(v, n)) return fail("'" + key + "' needs a size (bytes, K, M or G)");
      dst = n;
      return true;
    };
    auto needDevicePath = [&](std::string &dst) {
      std::vector<uint8_t> scratch;
      std::string e;
      if (!AppendDevicePathText(v, scratch, e)) return fail(e);
      dst = v;
      return true;
    };
    bool known = true;
    if (section.empty()) return fail("key outside a section");
    std::string deviceError;
    DeviceKey dk = devices.Key(section, key, v, baseDir, deviceError);
    if (dk == DeviceKey::Bad) return fail(deviceError);
    if (dk == DeviceKey::Done) continue;
    if (section == "firmware") {
      if (key == "vendor") m.FirmwareVendor = v;
      else if (key == "revision") {
        if (!ParseUnsigned(v, n) || n > 0xFFFFFFFFULL) return fail("'revision' needs a 32-bit number");
        m.FirmwareRevision = uint32_t(n);
      } else if (key == "uefi-revision") {
        unsigned major = 0, minor = 0;
        if (sscanf(v.c_str(), "%u.%u", &major, &minor) != 2 || major > 0xFFFF || minor > 0xFFFF)
          return fail("'uefi-revision' needs MAJOR.MINOR (e.g. 2.70)");
        m.SystemTableRevision = (major << 16) | minor;
      } else if (key == "memory") {
        if (!ParseSize(v, n) || n % (1024 * 1024) || n < 16ULL << 20 || n > 65536ULL << 20)
          return fail("'memory' needs a size in whole MiB from 16M to 64G");
        m.MemoryMiB = uint32_t(n >> 20);
      } else if (key == "network-drivers") {
        m.NetDriverDir = v == "host" ? std::string() : Resolve(baseDir, v);
      } else known = false;
    } else if (section == "console") {
      if (key == "modes") {
        m.ConsoleModes.clear();
        std::stringstream ss(v);
        std::string item;
        while (std::getline(ss, item, ',')) {
          unsigned c = 0, r = 0;
          char x = 0;
          if (Lower(Trim(item)) == "unsupported") {
            if (m.ConsoleModes.empty()) return fail("'modes': mode 0 must be supported");
            m.ConsoleModes.push_back({0, 0});
            continue;
          }
          if (sscanf(Trim(item).c_str(), "%u%c%u", &c, &x, &r) != 3 || (x != 'x' && x != 'X') ||
              c < 1 || r < 1 || c > 1000 || r > 1000)
            return fail("'modes' needs COLSxROWS items separated by commas");
          m.ConsoleModes.push_back({c, r});
        }
        if (m.ConsoleModes.empty()) return fail("'modes' needs at least one mode");
      } else if (key == "mode") {
        if (!ParseUnsigned(v, n) || n >= m.ConsoleModes.size() || !m.ConsoleModes[n].Columns)
          return fail("'mode' needs the index of a supported mode");
        m.InitialMode = uint32_t(n);
      } else if (key == "text-input-ex") {
        if (!needBool(m.HasTextInputEx)) return false;
      } else if (key == "mark-attributes") {
        if (!needBool(m.MarkAttributes)) return false;
      } else if (key == "device-path") {
        if (Lower(v) == "none") m.ConsoleDevicePath.clear();
        else if (!needDevicePath(m.ConsoleDevicePath)) return false;
      } else known = false;
    } else if (section == "clock") {
      if (key == "virtual") {
        if (!needBool(m.VirtualClock)) return false;
      } else if (key == "start") m.VirtualClockStart = v;
      else if (key == "offset") {
        char *end = nullptr;
        long long off = strtoll(v.c_str(), &end, 0);
        if (v.empty() || *end) return fail("'offset' needs a number of seconds");
        m.ClockOffsetSeconds = off;
      } else if (key == "time-zone") {
        char *end = nullptr;
        long zone = strtol(v.c_str(), &end, 0);
        if (v.empty() || *end || ((zone < -1440 || zone > 1440) && zone != 0x07FF))
          return fail("'time-zone' needs minutes from -1440 to 1440, or 2047");
        m.ClockTimeZone = int16_t(zone);
      } else if (key == "daylight") {
        uint64_t n;
        if (!ParseUnsigned(v, n) || n > 0xFF) return fail("'daylight' needs a number from 0 to 255");
        m.ClockDaylight = uint8_t(n);
      } else if (key == "get-time-fails") {
        if (!needBool(m.ClockGetTimeFails)) return false;
      } else known = false;
    } else if (section == "boot") {
      if (key == "image") m.BootImage = Resolve(baseDir, v);
      else if (key == "options") m.LoadOptions = SplitWords(v);
      else if (key == "volume-first") {
        if (!needBool(m.BootVolumeFirst)) return false;
      } else if (key == "volume-label") m.BootVolumeLabel = v;
      else if (key == "device-path") {
        if (!needDevicePath(m.BootVolumeDevicePath)) return false;
      } else if (key == "driver") m.Drivers.push_back(Resolve(baseDir, v));
      else if (key == "watchdog") {
        if (!needBool(m.BootWatchdog)) return false;
      } else if (key == "manager") {
        if (!needBool(m.RunBootManager)) return false;
      } else known = false;
    } else if (section == "volume") {
      VolumeDesc &d = m.Volumes.back();
      if (key == "dir") d.HostDir = Resolve(baseDir, v);
      else if (key == "read-only") {
        if (!needBool(d.ReadOnly)) return false;
      } else if (key == "label") d.Label = v;
      else if (key == "size") {
        if (!needSize(d.SizeBytes)) return false;
      } else if (key == "free") {
        if (!needSize(d.FreeBytes)) return false;
      } else if (key == "device-path") {
        if (!needDevicePath(d.DevicePath)) return false;
      } else if (key == "fail-writes") {
        if (!needBool(d.FailWrites)) return false;
      } else if (key == "no-rename") {
        if (!needBool(d.NoRename)) return false;
      } else known = false;
    } else if (section == "disk") {
      DiskDesc &d = m.Disks.back();
      if (key == "image") d.ImageFile = Resolve(baseDir, v);
      else if (key == "read-only") {
        if (!needBool(d.ReadOnly)) return false;
      } else if (key == "block-size") {
        if (!ParseUnsigned(v, n) || n < 512 || n > 65536 || (n & (n - 1)))
          return fail("'block-size' needs a power of two from 512 to 65536");
        d.BlockSize = uint32_t(n);
      } else if (key == "device-path") {
        if (!needDevicePath(d.DevicePath)) return false;
      } else if (key == "removable") {
        if (!needBool(d.Removable)) return false;
      } else if (key == "cdrom") {
        if (!needBool(d.CdRom)) return false;
      } else known = false;
    } else if (section == "variables") {
      if (key == "store") m.VariableStoreFile = Resolve(baseDir, v);
      else if (key == "size") {
        if (!needSize(m.VariableStoreSize)) return false;
      } else if (key == "volatile-size") {
        if (!needSize(m.VolatileStoreSize)) return false;
      } else if (key == "read-only") {
        if (!needBool(m.VariableStoreReadOnly)) return false;
      } else if (key == "kill-in-write") {
        if (!ParseUnsigned(v, n) || n > 1000000) return fail("'kill-in-write' needs a write number");
        m.KillInVariableWrite = unsigned(n);
      } else if (key == "default-seeds") {
        if (!needBool(m.DefaultVariableSeeds)) return false;
      } else known = false;
    } else if (section == "variable") {
      if (key == "name") {
        seed->Name = Utf8ToUcs2(v);
        if (seed->Name.empty()) return fail("'name' must not be empty");
      } else if (key == "guid") {
        if (!ParseGuidText(v, seed->Guid)) return fail("'guid' needs XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX");
      } else if (key == "attributes") {
        if (!ParseAttributes(v, seed->Attributes)) return fail("'attributes' needs NV,BS,RT or a number");
        // What SetVariable accepts: BS always, no bits but NV, BS and RT.
        if (!(seed->Attributes & 2) || (seed->Attributes & ~7U))
          return fail("'attributes' must hold BS and nothing but NV, BS and RT");
      } else if (key == "value") {
        std::string e;
        if (!ParseVariableValue(v, seed->Data, e)) return fail(e);
        if (seed->Data.empty()) return fail("'value' must not be empty (an empty variable cannot exist)");
        if (seed->Data.size() > 32 * 1024) return fail("'value' is larger than a variable can be (32 KiB)");
        seedHasValue = true;
      } else known = false;
    } else if (section == "secure-boot") {
      std::string e;
      if (!ApplySecureBootKey(key, v, baseDir, m.SecureBoot, e)) return fail(e);
    } else if (section == "nic") {
      std::string e;
      if (!ApplyNicKey(m.Nics.back(), key, key == "boot-file" ? Resolve(baseDir, v) : v, e)) return fail(e);
    } else if (IsPciSection(section)) {
      std::string e;
      if (!ApplyPciKey(section, key, v, baseDir, m, e)) return fail(e);
    } else if (IsSmbiosSection(section)) {
      std::string e;
      if (!ApplySmbiosKey(section, key, v, baseDir, m, e)) return fail(e);
    } else if (section == "protocols") {
      if (key == "unicode-collation") {
        if (!needBool(m.HasUnicodeCollation)) return false;
      } else if (key == "unicode-collation2") {
        if (!needBool(m.HasUnicodeCollation2)) return false;
      } else if (key == "hii-database") {
        if (!needBool(m.HasHiiDatabase)) return false;
      } else if (key == "hii-string") {
        if (!needBool(m.HasHiiString)) return false;
      } else if (key == "hii-config-routing") {
        if (!needBool(m.HasHiiConfigRouting)) return false;
      } else if (key == "form-browser") {
        if (!needBool(m.HasFormBrowser)) return false;
      } else if (key == "text-input-ex") {
        if (!needBool(m.HasTextInputEx)) return false;
      } else known = false;
    }
    if (!known) return fail("unknown key '" + key + "' in [" + section + "]");
  }
  if (!finishSeed()) return fail("the last [variable] needs name and value");
  if (!devices.Finish(error)) return false;
  for (auto &vol : m.Volumes)
    if (vol.HostDir.empty()) return fail("every [volume] needs 'dir'");
  for (auto &d : m.Disks)
    if (d.ImageFile.empty()) return fail("every [disk] needs 'image'");
  if (!FinishPciSections(m, error) || !FinishSmbiosSections(m, error)) return false;
  return true;
}

bool LoadMachineFile(const std::string &path, Machine &m, std::string &error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    error = path + ": cannot read the machine file: " + strerror(errno);
    return false;
  }
  std::stringstream ss;
  ss << f.rdbuf();
  size_t slash = path.rfind('/');
  std::string baseDir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  m.SourceFile = path;
  return ParseMachineText(ss.str(), baseDir, path, m, error);
}

bool ApplyQuickOption(const std::string &option, const std::string &value, Machine &m,
                      std::string &error) {
  if (option == "--volume") {
    VolumeDesc d;
    std::string dir = value;
    if (dir.size() > 3 && dir.compare(dir.size() - 3, 3, ":ro") == 0) {
      d.ReadOnly = true;
      dir.resize(dir.size() - 3);
    }
    if (dir.empty()) return error = "--volume needs a directory", false;
    d.HostDir = dir;
    d.Origin = "--volume";
    m.Volumes.push_back(d);
    return true;
  }
  if (option == "--vars") {
    if (value.empty()) return error = "--vars needs a file", false;
    m.VariableStoreFile = value;
    return true;
  }
  if (option == "--nic") {
    NicDesc nic;
    if (!ParseNicSpec(value, nic, error)) return false;
    m.Nics.push_back(nic);
    return true;
  }
  if (option == "--net-drivers") {
    if (value.empty()) return error = "--net-drivers needs a directory", false;
    m.NetDriverDir = value == "host" ? std::string() : value;
    return true;
  }
  if (option == "--virtual-clock") {
    m.VirtualClock = true;
    return true;
  }
  error = "unknown option " + option;
  return false;
}

std::string DefaultVariableStorePath() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  std::string exe = n > 0 ? std::string(buf, size_t(n)) : std::string();
  // <build>/bin/uefi-emu -> <build>/vars/default.vars
  size_t s1 = exe.rfind('/');
  size_t s2 = s1 == std::string::npos || s1 == 0 ? std::string::npos : exe.rfind('/', s1 - 1);
  if (s2 == std::string::npos) return "build/vars/default.vars";
  return exe.substr(0, s2) + "/vars/default.vars";
}

void FinishMachine(Machine &m) {
  if (m.VariableStoreFile.empty()) m.VariableStoreFile = DefaultVariableStorePath();
}

bool CheckMachineHostFiles(const Machine &m, std::string &error) {
  auto where = [](const std::string &origin) { return origin.empty() ? std::string() : origin + ": "; };
  for (const VolumeDesc &v : m.Volumes) {
    struct stat st;
    const char *problem = nullptr;
    if (stat(v.HostDir.c_str(), &st) != 0) problem = strerror(errno);
    else if (!S_ISDIR(st.st_mode)) problem = "not a directory";
    else if (access(v.HostDir.c_str(), R_OK | X_OK) != 0) problem = strerror(errno);
    if (problem) {
      error = where(v.Origin) + "volume directory " + v.HostDir + ": " + problem;
      return false;
    }
  }
  for (const DiskDesc &d : m.Disks) {
    struct stat st;
    const char *problem = nullptr;
    bool readOnly = d.ReadOnly || d.CdRom;
    uint32_t block = d.CdRom && d.BlockSize == 512 ? 2048 : d.BlockSize;
    if (stat(d.ImageFile.c_str(), &st) != 0) problem = strerror(errno);
    else if (!S_ISREG(st.st_mode)) problem = "not a regular file";
    else if (access(d.ImageFile.c_str(), readOnly ? R_OK : R_OK | W_OK) != 0) problem = strerror(errno);
    else if (uint64_t(st.st_size) < block) problem = "smaller than one block";
    if (problem) {
      error = where(d.Origin) + "disk image " + d.ImageFile + ": " + problem;
      return false;
    }
  }
  for (size_t i = 0; i < m.Nics.size(); ++i) {
    const std::string &f = m.Nics[i].BootFile;
    struct stat st;
    const char *problem = nullptr;
    if (f.empty()) continue;
    if (stat(f.c_str(), &st) != 0) problem = strerror(errno);
    else if (!S_ISREG(st.st_mode)) problem = "not a regular file";
    else if (access(f.c_str(), R_OK) != 0) problem = strerror(errno);
    if (problem) {
      error = "network card " + std::to_string(i) + ": boot file " + f + ": " + problem;
      return false;
    }
  }
  // The store file is created when missing (its directories too), but what
  // stands in its place must be a store file.
  struct stat st;
  if (!m.VariableStoreFile.empty() && lstat(m.VariableStoreFile.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    error = "variable store " + m.VariableStoreFile + ": not a regular file";
    return false;
  }
  return true;
}

} // namespace emu
