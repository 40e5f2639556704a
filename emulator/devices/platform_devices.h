// Start and stop of the platform devices: CPU I/O, serial ports, the
// display, the decompressor, the firmware device and the boot manager's
// variables. Started after the variable services and the volumes (the boot
// option names the boot volume); the typed memory regions are the core's
// (InitFirmware reserves them).
#pragma once
#include <string>

#include "emulator/machine/machine.h"
#include "firmware/uefi_base.h"

namespace emu {

// The first failure with a message; what was installed stays until Stop.
EFI_STATUS StartPlatformDevices(const Machine &m, std::string &error);
void StopPlatformDevices();

} // namespace emu
