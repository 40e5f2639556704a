// MBR and GPT partition tables read from a disk's blocks. Every length,
// offset and checksum is checked; entries that do not fit the disk are left
// out.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

namespace emu {

struct PartitionEntry {
  uint32_t Number;        // 1-based: MBR primaries 1-4, logical 5..; GPT entry index + 1
  uint64_t StartLba;
  uint64_t SizeLba;
  uint8_t Signature[16];  // MBR: disk signature in the first 4 bytes; GPT: unique GUID
  bool Gpt;
};

// Reads count blocks at lba into out (count * blockSize bytes); false on failure.
using ReadBlocksFn = std::function<bool(uint64_t lba, uint32_t count, uint8_t *out)>;

// The partitions of a disk of blockCount blocks of blockSize bytes: GPT when
// a protective MBR and a valid GPT header (primary, else backup) are found,
// else the MBR's primary and logical partitions. Empty when neither holds.
std::vector<PartitionEntry> ReadPartitionTable(uint32_t blockSize, uint64_t blockCount,
                                               const ReadBlocksFn &read);

// The bootable images of an El Torito CD-ROM (2048-byte blocks): Number is
// the catalog entry index (initial entry 0 is the first), StartLba and
// SizeLba in device blocks. Empty without a valid boot catalog.
std::vector<PartitionEntry> ReadElToritoImages(uint32_t blockSize, uint64_t blockCount,
                                               const ReadBlocksFn &read);

} // namespace emu
