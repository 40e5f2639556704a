// Fuzzes the MBR/GPT reader over a disk made of the input bytes (512-byte
// blocks): every entry it returns lies inside the disk, and it never reads
// outside the blocks it asks for.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "emulator/storage/partition_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  constexpr uint32_t kBlock = 512;
  uint64_t blocks = size / kBlock;
  if (blocks > 4096) return 0;
  auto read = [&](uint64_t lba, uint32_t count, uint8_t *out) {
    if (lba > blocks || count > blocks - lba) return false;
    memcpy(out, data + lba * kBlock, size_t(count) * kBlock);
    return true;
  };
  for (const emu::PartitionEntry &p : emu::ReadPartitionTable(kBlock, blocks, read))
    if (p.SizeLba == 0 || p.StartLba >= blocks || p.SizeLba > blocks - p.StartLba) abort();
  return 0;
}
