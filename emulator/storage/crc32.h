// CRC-32 (IEEE 802.3, as in GPT headers and UEFI tables) for on-disk formats.
#pragma once
#include <cstddef>
#include <cstdint>

namespace emu {

uint32_t Crc32(const uint8_t *data, size_t size);

} // namespace emu
