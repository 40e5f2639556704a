// SMBIOS sections of machine files.
#include "emulator/smbios/smbios_machine_sections.h"

#include <cstdio>

#include "emulator/core/firmware.h"
#include "emulator/machine/machine_values.h"
#include "emulator/smbios/smbios_dump.h"

namespace emu {
namespace {

bool ReadDump(const std::string &path, std::vector<uint8_t> &bytes, std::string &error) {
  std::string e;
  if (ReadHostFile(path, bytes, e)) return true;
  return error = path + ": " + e, false;
}

} // namespace

bool IsSmbiosSection(const std::string &s) { return s == "smbios" || s == "smbios-structure"; }

void BeginSmbiosSection(const std::string &section, const std::string &origin, Machine &m) {
  if (section == "smbios-structure") {
    m.Smbios.Structures.emplace_back();
    m.Smbios.Structures.back().Origin = origin;
  }
}

bool ApplySmbiosKey(const std::string &section, const std::string &key, const std::string &v,
                    const std::string &baseDir, Machine &m, std::string &error) {
  SmbiosDesc &s = m.Smbios;
  uint64_t n = 0;
  if (section == "smbios-structure") {
    SmbiosStructureDesc &d = s.Structures.back();
    if (key == "type") {
      if (!ParseMachineNumber(v, 255, n)) return error = "'type' needs 0-255", false;
      d.Type = uint8_t(n);
    } else if (key == "handle") {
      if (!ParseMachineNumber(v, 0xFEFF, n)) return error = "'handle' needs 0-0xFEFF", false;
      d.Handle = uint16_t(n), d.HandleSet = true;
    } else if (key == "data") {
      if (!ParseMachineHexBytes(v, d.Data) || d.Data.size() > 251)
        return error = "'data' needs 1 to 251 hex bytes (the formatted area after the 4-byte header)", false;
    } else if (key == "string") {
      if (v.empty()) return error = "'string' must not be empty (index 0 means no string)", false;
      if (d.Strings.size() == 255) return error = "a structure has 255 strings at most", false;
      d.Strings.push_back(v);
    } else {
      return error = "unknown key '" + key + "' in [smbios-structure]", false;
    }
    return true;
  }
  if (key == "version") {
    unsigned major = 0, minor = 0;
    char tail;
    if (sscanf(v.c_str(), "%u.%u%c", &major, &minor, &tail) != 2 || major < 2 || major > 255 || minor > 255)
      return error = "'version' needs MAJOR.MINOR (e.g. 3.3)", false;
    s.Major = uint8_t(major), s.Minor = uint8_t(minor);
  } else if (key == "entry-points") {
    if (v == "both") s.EntryPoint32 = s.EntryPoint64 = true;
    else if (v == "32") s.EntryPoint32 = true, s.EntryPoint64 = false;
    else if (v == "64") s.EntryPoint32 = false, s.EntryPoint64 = true;
    else return error = "'entry-points' needs both, 32 or 64", false;
  } else if (key == "default-structures") {
    if (!ParseMachineBool(v, s.DefaultStructures)) return error = "'default-structures' needs yes or no", false;
  } else if (key == "dump") {
    std::string path = ResolveMachinePath(baseDir, v), e;
    std::vector<uint8_t> file;
    if (!ReadDump(path, file, error)) return false;
    if (!smbios::SplitDmidecodeDump(file, s.DumpEntryPoint, s.DumpTable, e)) return error = path + ": " + e, false;
    s.DumpOrigin = path;
  } else if (key == "entry-point" || key == "table") {
    bool table = key == "table";
    std::string path = ResolveMachinePath(baseDir, v);
    if (!ReadDump(path, table ? s.DumpTable : s.DumpEntryPoint, error)) return false;
    (table ? s.TableFile : s.EntryPointFile) = path;
    s.DumpOrigin = path;
  } else {
    return error = "unknown key '" + key + "' in [smbios]", false;
  }
  return true;
}

bool FinishSmbiosSections(Machine &m, std::string &error) {
  SmbiosDesc &s = m.Smbios;
  if (!s.EntryPointFile.empty() || !s.TableFile.empty()) {
    if (s.EntryPointFile.empty() || s.TableFile.empty())
      return error = (s.EntryPointFile.empty() ? s.TableFile : s.EntryPointFile) +
                     ": [smbios] 'entry-point' and 'table' come together", false;
    std::string e;
    if (!smbios::LoadTablePair(s.DumpEntryPoint, s.DumpTable, e))
      return error = s.EntryPointFile + ", " + s.TableFile + ": " + e, false;
    s.EntryPointFile.clear();
    s.TableFile.clear();
  }
  if (!s.DumpTable.empty() && !s.Structures.empty())
    return error = s.Structures.front().Origin + ": a replayed SMBIOS table takes no [smbios-structure]", false;
  return true;
}

} // namespace emu
