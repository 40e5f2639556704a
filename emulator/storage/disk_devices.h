// Block devices over raw disk image files: EFI_BLOCK_IO_PROTOCOL and
// EFI_DISK_IO_PROTOCOL on each disk, and on a child handle for each MBR or
// GPT partition (device path: the disk's path plus an HD node), and for a
// CD-ROM on a child for each El Torito boot image (plus a CDROM node). With
// any disk, the FAT driver (emulator/fat/) is installed too: connecting a
// handle that holds a FAT volume gives it a simple file system.
#pragma once
#include <string>

#include "emulator/machine/machine.h"
#include "firmware/uefi_base.h"

namespace emu {

EFI_STATUS StartDiskDevices(const Machine &m, std::string &error);
void StopDiskDevices();

} // namespace emu
