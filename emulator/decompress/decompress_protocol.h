// EFI_DECOMPRESS_PROTOCOL over the UEFI compression decoder, on a handle of
// its own.
#pragma once
#include "firmware/decompress.h"

namespace emu {

// The protocol instance (static; valid for the process).
EFI_DECOMPRESS_PROTOCOL *DecompressInstance();

EFI_STATUS StartDecompress();
void StopDecompress();

} // namespace emu
