// The display: one handle with its device path, EFI_GRAPHICS_OUTPUT_PROTOCOL
// over a frame buffer in the arena (an EfiMemoryMappedIO region of the
// memory map, sized for the largest mode), and the EDID discovered and
// active protocols. Nothing shows the picture; Blt and the frame buffer are
// real memory a test reads back.
#pragma once
#include "emulator/machine/machine.h"
#include "firmware/edid.h"
#include "firmware/graphics_output.h"

namespace emu {

EFI_STATUS StartGraphics(const Machine &m, std::string &error);
void StopGraphics();

// The display's handle; null when the machine has none.
EFI_HANDLE GraphicsHandle();

} // namespace emu
