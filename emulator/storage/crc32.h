// CRC-32 (IEEE 802.3) as used by GPT headers, the variable store file, UEFI
// table headers and the CalculateCrc32 boot service.
#pragma once
#include <cstddef>
#include <cstdint>

namespace emu {

uint32_t Crc32(const void *data, size_t size);

} // namespace emu
