// SMBIOS tables and entry points.
#include "emulator/smbios/smbios_table.h"

#include <cstring>
#include <set>

namespace emu::smbios {
namespace {

template <typename T> void Put(std::vector<uint8_t> &b, size_t at, T v) { memcpy(b.data() + at, &v, sizeof v); }

} // namespace

std::vector<uint8_t> EncodeStructure(uint8_t type, uint16_t handle, const std::vector<uint8_t> &data,
                                     const std::vector<std::string> &strings) {
  std::vector<uint8_t> s(4);
  s[0] = type;
  s[1] = uint8_t(4 + data.size());
  Put(s, 2, handle);
  s.insert(s.end(), data.begin(), data.end());
  for (const std::string &t : strings) {
    s.insert(s.end(), t.begin(), t.end());
    s.push_back(0);
  }
  if (strings.empty()) s.push_back(0);
  s.push_back(0);
  return s;
}

bool BuildTable(const std::vector<SmbiosStructureDesc> &structures, std::vector<uint8_t> &table,
                TableFacts &facts, std::string &error) {
  std::set<uint16_t> used;
  for (const SmbiosStructureDesc &d : structures)
    if (d.HandleSet) used.insert(d.Handle);
  uint16_t next = 0;
  bool ended = false;
  table.clear();
  facts = TableFacts{};
  auto where = [](const SmbiosStructureDesc &d) { return d.Origin.empty() ? std::string("built-in SMBIOS structure") : d.Origin; };
  std::set<uint16_t> placed;
  auto add = [&](const SmbiosStructureDesc &d) {
    uint16_t handle = d.Handle;
    if (!d.HandleSet) {
      while (used.count(next)) ++next;
      handle = next++;
      used.insert(handle);
    }
    if (!placed.insert(handle).second) return error = where(d) + ": handle " + std::to_string(handle) + " is used twice", false;
    if (d.Data.size() > 251) return error = where(d) + ": a formatted area holds 251 bytes at most", false;
    for (const std::string &s : d.Strings)
      if (s.empty() || s.find('\0') != std::string::npos)
        return error = where(d) + ": an SMBIOS string is not empty and holds no NUL", false;
    if (d.Strings.size() > 255) return error = where(d) + ": a structure has 255 strings at most", false;
    std::vector<uint8_t> s = EncodeStructure(d.Type, handle, d.Data, d.Strings);
    if (s.size() > 0xFFFF) return error = where(d) + ": structure too large", false;
    table.insert(table.end(), s.begin(), s.end());
    ++facts.Count;
    if (s.size() > facts.MaxStructure) facts.MaxStructure = uint16_t(s.size());
    return true;
  };
  for (const SmbiosStructureDesc &d : structures) {
    if (ended) break;
    if (!add(d)) return false;
    ended = d.Type == 127;
  }
  if (!ended) {
    SmbiosStructureDesc end;
    end.Type = 127;
    if (!add(end)) return false;
  }
  if (table.size() > 0xFFFF) return error = "the SMBIOS table is larger than 64 KiB", false;
  return true;
}

uint8_t ByteSum(const uint8_t *p, size_t n) {
  uint8_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum = uint8_t(sum + p[i]);
  return sum;
}

std::vector<uint8_t> EntryPoint32(uint8_t major, uint8_t minor, uint32_t tableAddress, uint16_t tableSize,
                                  const TableFacts &facts) {
  std::vector<uint8_t> e(0x1F, 0);
  memcpy(e.data(), "_SM_", 4);
  e[5] = 0x1F;
  e[6] = major;
  e[7] = minor;
  Put(e, 8, facts.MaxStructure);
  memcpy(e.data() + 0x10, "_DMI_", 5);
  Put(e, 0x16, tableSize);
  Put(e, 0x18, tableAddress);
  Put(e, 0x1C, facts.Count);
  e[0x1E] = uint8_t((major > 9 ? 9 : major) << 4 | (minor > 9 ? 9 : minor));
  e[0x15] = uint8_t(-ByteSum(e.data() + 0x10, 0x0F));
  e[4] = uint8_t(-ByteSum(e.data(), 0x1F));
  return e;
}

std::vector<uint8_t> EntryPoint64(uint8_t major, uint8_t minor, uint8_t docRev, uint64_t tableAddress,
                                  uint32_t tableSize) {
  std::vector<uint8_t> e(0x18, 0);
  memcpy(e.data(), "_SM3_", 5);
  e[6] = 0x18;
  e[7] = major;
  e[8] = minor;
  e[9] = docRev;
  e[10] = 1;
  Put(e, 0x0C, tableSize);
  Put(e, 0x10, tableAddress);
  e[5] = uint8_t(-ByteSum(e.data(), 0x18));
  return e;
}

bool RelocateEntryPoint(std::vector<uint8_t> &e, uint64_t tableAddress) {
  // Changes bytes [at, at+size) and moves the checksum byte so that the
  // sum over [from, from+len) stays the same.
  auto patch = [&](size_t at, const void *value, size_t size, size_t sumByte, size_t from, size_t len) {
    uint8_t before = ByteSum(e.data() + from, len);
    memcpy(e.data() + at, value, size);
    e[sumByte] = uint8_t(e[sumByte] + before - ByteSum(e.data() + from, len));
  };
  if (e.size() >= 0x1F && memcmp(e.data(), "_SM_", 4) == 0) {
    size_t len = e[5];
    if (len < 0x1F || len > e.size() || tableAddress > 0xFFFFFFFFu) return false;
    uint32_t a = uint32_t(tableAddress);
    uint8_t outer = ByteSum(e.data(), len);
    patch(0x18, &a, 4, 0x15, 0x10, 0x0F);
    e[4] = uint8_t(e[4] + outer - ByteSum(e.data(), len));
    return true;
  }
  if (e.size() >= 0x18 && memcmp(e.data(), "_SM3_", 5) == 0) {
    size_t len = e[6];
    if (len < 0x18 || len > e.size()) return false;
    patch(0x10, &tableAddress, 8, 5, 0, len);
    return true;
  }
  return false;
}

} // namespace emu::smbios
