// SMBIOS dumps.
#include "emulator/smbios/smbios_dump.h"

#include <cstring>

#include "emulator/smbios/smbios_table.h"

namespace emu::smbios {

bool CheckEntryPoint(const std::vector<uint8_t> &e, uint32_t &tableLength, std::string &error) {
  if (e.size() >= 5 && memcmp(e.data(), "_SM3_", 5) == 0) {
    if (e.size() < 0x18 || e[6] < 0x18 || e[6] > e.size())
      return error = "the 64-bit entry point is cut short (its length says " +
                     std::to_string(e.size() > 6 ? e[6] : 0) + " bytes, " + std::to_string(e.size()) + " read)",
             false;
    memcpy(&tableLength, e.data() + 0x0C, 4);
    return true;
  }
  if (e.size() >= 4 && memcmp(e.data(), "_SM_", 4) == 0) {
    if (e.size() < 0x1F || e[5] < 0x1F || e[5] > e.size())
      return error = "the 32-bit entry point is cut short (its length says " +
                     std::to_string(e.size() > 5 ? e[5] : 0) + " bytes, " + std::to_string(e.size()) + " read)",
             false;
    uint16_t len;
    memcpy(&len, e.data() + 0x16, 2);
    tableLength = len;
    return true;
  }
  return error = "no SMBIOS entry point (anchor _SM_ or _SM3_)", false;
}

bool LoadTablePair(std::vector<uint8_t> &entry, std::vector<uint8_t> &table, std::string &error) {
  uint32_t length = 0;
  if (!CheckEntryPoint(entry, length, error)) return false;
  if (table.size() < length)
    return error = "the table is cut short: " + std::to_string(table.size()) + " bytes of the " +
                   std::to_string(length) + " its entry point declares",
           false;
  if (length == 0) return error = "the entry point declares an empty table", false;
  table.resize(length);
  size_t epLength = entry[0] == '_' && entry[3] == '3' ? entry[6] : entry[5];
  entry.resize(epLength);
  return true;
}

bool SplitDmidecodeDump(const std::vector<uint8_t> &file, std::vector<uint8_t> &entry,
                        std::vector<uint8_t> &table, std::string &error) {
  if (file.size() < 0x20) return error = "a dmidecode dump holds at least 32 bytes", false;
  entry.assign(file.begin(), file.begin() + 0x20);
  table.assign(file.begin() + 0x20, file.end());
  return LoadTablePair(entry, table, error);
}

std::vector<uint8_t> MakeDmidecodeDump(const std::vector<uint8_t> &entry, const std::vector<uint8_t> &table) {
  std::vector<uint8_t> out = entry;
  RelocateEntryPoint(out, 0x20);
  out.resize(0x20, 0);
  out.insert(out.end(), table.begin(), table.end());
  return out;
}

} // namespace emu::smbios
