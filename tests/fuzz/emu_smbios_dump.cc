// Fuzzes the SMBIOS dump loaders: a dmidecode dump, and the input split
// into a sysfs entry-point file and table file. What is accepted has a
// table of the length its entry point declares; relocating the entry point
// keeps each checksum's sum.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "emulator/smbios/smbios_dump.h"
#include "emulator/smbios/smbios_table.h"

namespace {

void CheckAccepted(std::vector<uint8_t> &entry, const std::vector<uint8_t> &table) {
  uint32_t declared = 0;
  std::string error;
  if (!emu::smbios::CheckEntryPoint(entry, declared, error) || table.size() != declared) abort();
  bool is64 = memcmp(entry.data(), "_SM3_", 5) == 0;
  size_t len = is64 ? entry[6] : entry[5];
  uint8_t before = emu::smbios::ByteSum(entry.data(), len);
  if (emu::smbios::RelocateEntryPoint(entry, 0x7FFF0000) && emu::smbios::ByteSum(entry.data(), len) != before) abort();
  if (len > 0x20) return;  // a dmidecode dump has 32 bytes for the entry point
  std::vector<uint8_t> dump = emu::smbios::MakeDmidecodeDump(entry, table), e, t;
  if (!emu::smbios::SplitDmidecodeDump(dump, e, t, error) || t != table) abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 256 * 1024) return 0;
  std::vector<uint8_t> file(data, data + size), entry, table;
  std::string error;
  if (emu::smbios::SplitDmidecodeDump(file, entry, table, error)) CheckAccepted(entry, table);
  if (size > 1) {
    size_t cut = data[0] % size;
    entry.assign(data + 1, data + 1 + cut - (cut ? 1 : 0));
    table.assign(data + cut, data + size);
    if (emu::smbios::LoadTablePair(entry, table, error)) CheckAccepted(entry, table);
  }
  return 0;
}
