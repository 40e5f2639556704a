// The FAT file-system driver: a driver binding (with its component names)
// that ConnectController starts on every handle with EFI_DISK_IO_PROTOCOL
// and EFI_BLOCK_IO_PROTOCOL holding a FAT volume, installing
// EFI_SIMPLE_FILE_SYSTEM_PROTOCOL on that handle. A disk whose partitions
// are children of it is left to its partitions.
#pragma once
#include "firmware/uefi_base.h"

namespace emu {

// Installs the driver on a handle of its own (the firmware is its image).
EFI_STATUS StartFatDriver();
// Disconnects it from every volume (their open files closed) and removes it.
void StopFatDriver();

} // namespace emu
