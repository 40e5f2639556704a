// The EDID base block (128 bytes, version 1.4) of the emulated display,
// built from its modes: the first mode is the preferred detailed timing.
#pragma once
#include <cstdint>
#include <vector>

#include "emulator/devices/device_descs.h"

namespace emu {

std::vector<uint8_t> BuildEdid(const std::vector<GraphicsModeDesc> &modes);

// The checksum byte rule of every 128-byte EDID block: the block's bytes
// sum to 0 modulo 256.
bool EdidBlockChecksumOk(const uint8_t *block);

} // namespace emu
