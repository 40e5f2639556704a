// SMBIOS structure tables and their entry points: building a table from
// structure descriptions, the 32-bit ("_SM_") and 64-bit ("_SM3_") entry
// points over a table at a given address, and their checksums.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "emulator/smbios/smbios_desc.h"

namespace emu::smbios {

// A structure: the formatted area (header included), then the string set
// ending in a double NUL (two NULs when there are no strings).
std::vector<uint8_t> EncodeStructure(uint8_t type, uint16_t handle, const std::vector<uint8_t> &data,
                                     const std::vector<std::string> &strings);

struct TableFacts {
  uint16_t Count = 0;          // structures, the end-of-table one included
  uint16_t MaxStructure = 0;   // largest structure with its strings
};

// Appends the structures and an end-of-table (type 127) structure unless the
// list has one. false and a message naming the description's origin when a
// string is empty or holds a NUL, or two structures share a handle.
bool BuildTable(const std::vector<SmbiosStructureDesc> &structures, std::vector<uint8_t> &table,
                TableFacts &facts, std::string &error);

// The 8-bit sum of bytes is 0 when a checksum is right.
uint8_t ByteSum(const uint8_t *p, size_t n);

// Entry points for a table of tableSize bytes at tableAddress, checksums set.
std::vector<uint8_t> EntryPoint32(uint8_t major, uint8_t minor, uint32_t tableAddress, uint16_t tableSize,
                                  const TableFacts &facts);
std::vector<uint8_t> EntryPoint64(uint8_t major, uint8_t minor, uint8_t docRev, uint64_t tableAddress,
                                  uint32_t tableSize);
// Points an entry point (either kind, as loaded from a dump) at a new table
// address; its checksums are adjusted so that each sum stays what it was
// (right ones stay right, a wrong one stays wrong). false when it is
// neither kind, too short for its own length field, or a 32-bit one and
// the address is above 4 GiB.
bool RelocateEntryPoint(std::vector<uint8_t> &entryPoint, uint64_t tableAddress);

// The built-in structures for a machine: firmware vendor and revision, and
// memoryMiB of memory.
std::vector<SmbiosStructureDesc> DefaultStructures(const std::string &vendor, uint32_t revision,
                                                   uint32_t memoryMiB);

} // namespace emu::smbios
