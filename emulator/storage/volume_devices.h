// The file-system devices of the machine: the boot volume and the user's
// volumes, each a handle with EFI_SIMPLE_FILE_SYSTEM_PROTOCOL and its device
// path, installed in FS order.
#pragma once
#include <string>

#include "emulator/machine/machine.h"
#include "firmware/device_path.h"

namespace emu {

// Installs the volumes of m (boot volume first or last per m). error names
// the first volume that could not be opened.
EFI_STATUS StartVolumeDevices(const Machine &m, std::string &error);
// Closes the open files and uninstalls every volume.
void StopVolumeDevices();
// See FindBootDevicePath in platform_services.h.
bool FindVolumeFilePath(const std::string &hostPath, EFI_HANDLE *device,
                        EFI_DEVICE_PATH_PROTOCOL **filePath);

} // namespace emu
