// A platform controller whose firmware can be inspected: one handle with a
// device path, EFI_FIRMWARE_MANAGEMENT_PROTOCOL (two image descriptors, the
// first readable with GetImage; no update is taken) and
// EFI_ADAPTER_INFORMATION_PROTOCOL (media state and network boot
// information), for the protocol dumps.
#pragma once
#include "emulator/machine/machine.h"
#include "firmware/adapter_information.h"
#include "firmware/firmware_management.h"

namespace emu {

EFI_STATUS StartFirmwareDevice(const Machine &m);
void StopFirmwareDevice();
EFI_HANDLE FirmwareDeviceHandle();  // null when absent

} // namespace emu
