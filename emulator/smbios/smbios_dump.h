// SMBIOS tables replayed from dumps: the two files Linux exposes under
// /sys/firmware/dmi/tables/ (smbios_entry_point and DMI), or one file of
// `dmidecode --dump-bin` (the entry point at 0, the table at 0x20). The
// table's bytes are taken as they are; only the entry point is checked so
// that the table it describes lies inside what was read.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace emu::smbios {

// Checks an entry point ("_SM_" or "_SM3_") and gives the table length it
// declares (the 32-bit TableLength or the 64-bit TableMaximumSize). false
// and a message when the anchor is unknown or the bytes are shorter than
// its length field.
bool CheckEntryPoint(const std::vector<uint8_t> &entry, uint32_t &tableLength, std::string &error);

// The sysfs pair: entry is the entry point file, table the table file.
// false and a message when the entry point is bad or the table is shorter
// than it declares; table is cut to the declared length.
bool LoadTablePair(std::vector<uint8_t> &entry, std::vector<uint8_t> &table, std::string &error);

// A dmidecode dump split into its entry point and table.
bool SplitDmidecodeDump(const std::vector<uint8_t> &file, std::vector<uint8_t> &entry,
                        std::vector<uint8_t> &table, std::string &error);

// The dmidecode dump of an entry point and its table: the entry point at 0
// with its table address set to 0x20 (checksums kept), the table at 0x20.
std::vector<uint8_t> MakeDmidecodeDump(const std::vector<uint8_t> &entry, const std::vector<uint8_t> &table);

} // namespace emu::smbios
