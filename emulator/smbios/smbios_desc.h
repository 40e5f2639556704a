// SMBIOS of the machine description: the [smbios] and [smbios-structure]
// sections (docs/machine.md).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace emu {

struct SmbiosStructureDesc {
  uint8_t Type = 0x80;
  uint16_t Handle = 0;
  bool HandleSet = false;         // false: the next free handle
  std::vector<uint8_t> Data;      // the formatted area after the 4-byte header
  std::vector<std::string> Strings;
  std::string Origin;             // "FILE:LINE" of the section
};

struct SmbiosDesc {
  uint8_t Major = 3, Minor = 3;   // the version the entry points carry
  bool EntryPoint32 = true;       // "_SM_" under SMBIOS_TABLE_GUID
  bool EntryPoint64 = true;       // "_SM3_" under SMBIOS3_TABLE_GUID
  bool DefaultStructures = true;  // types 0, 1, 2, 3, 4, 7, 9, 16, 17, 19, 32 and an OEM type
  std::vector<SmbiosStructureDesc> Structures;  // after the built-in ones; type 127 ends the table
  // A table replayed from a dump, published as it is (its entry point's
  // table address moved to the copy): the entry point and the table.
  std::vector<uint8_t> DumpEntryPoint, DumpTable;
  std::string DumpOrigin;
  // While a machine file is read: the sysfs pair's files (checked together
  // once both are read).
  std::string EntryPointFile, TableFile;
};

} // namespace emu
