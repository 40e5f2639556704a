// Start and stop of the platform's firmware drivers.
#include "emulator/platform_services.h"

#include <cstdio>

#include "emulator/collation/unicode_collation.h"
#include "emulator/core/firmware.h"
#include "emulator/devices/platform_devices.h"
#include "emulator/hii/hii_database.h"
#include "emulator/net/network_services.h"
#include "emulator/pci/pci_devices.h"
#include "emulator/smbios/smbios_service.h"
#include "emulator/storage/disk_devices.h"
#include "emulator/storage/volume_devices.h"
#include "emulator/variables/variable_services.h"

namespace emu {
namespace {
// Brings the firmware services up in a fixed sequence, stopping at the first error, and takes them
// down in the reverse sequence. gStarted is set before the first service starts, so a start that
// fails halfway can still be undone by StopPlatformServices. The boot file lookup at the end just
// passes its arguments on to the volume code.
bool gStarted = false;
}

EFI_STATUS StartPlatformServices(const Machine &m) { return StartPlatformServices(m, nullptr); }

EFI_STATUS StartPlatformServices(const Machine &m, bool *deviceFault) {
  StopPlatformServices();
  gStarted = true;
  bool scratch = false;
  // Binding to scratch lets the code below set the flag without testing for a null deviceFault.
  bool &fault = deviceFault ? *deviceFault : scratch;
  fault = false;
  std::string message;
  EFI_STATUS s = StartVariableServices(m, message);
  // Printed before the status is tested, so a message that comes with a successful start is shown
  // too.
  if (!message.empty()) fprintf(stderr, "uefi-emu: %s\n", message.c_str());
  if (EFI_ERROR(s)) {
    fault = !message.empty();
    return s;
  }
  message.clear();
  s = StartVolumeDevices(m, message);
  if (EFI_ERROR(s)) {
    fprintf(stderr, "uefi-emu: %s\n", message.c_str());
    fault = !message.empty();
    return s;
  }
  message.clear();
  s = StartDiskDevices(m, message);
  if (EFI_ERROR(s)) {
    fprintf(stderr, "uefi-emu: %s\n", message.c_str());
    fault = !message.empty();
    return s;
  }
  if (EFI_ERROR(s = StartCollation(m))) return s;
  if (EFI_ERROR(s = StartHii(m))) return s;
  message.clear();
  if (EFI_ERROR(s = StartPlatformDevices(m, message))) {
    fprintf(stderr, "uefi-emu: %s\n", message.c_str());
    fault = true;
    return s;
  }
  // A card whose link cannot be opened is reported by the network code.
  s = StartNetworkServices(m);
  // Only EFI_DEVICE_ERROR counts as a device fault here; other network errors are returned with
  // the flag false.
  fault = s == EFI_DEVICE_ERROR;
  if (EFI_ERROR(s)) return s;
  message.clear();
  // SMBIOS starts only if PCI succeeded, so s and message belong to whichever of the two failed.
  if (EFI_ERROR(s = StartPciDevices(m, message)) || EFI_ERROR(s = StartSmbios(m, message))) {
    fprintf(stderr, "uefi-emu: %s\n", message.c_str());
    fault = true;
  }
  return s;
}

void StopPlatformServices() {
  if (!gStarted) return;
  gStarted = false;
  StopSmbios();
  StopPciDevices();
  StopNetworkServices();
  StopPlatformDevices();
  StopHii();
  StopCollation();
  StopDiskDevices();
  StopVolumeDevices();
  StopVariableServices();
}

bool FindBootDevicePath(const std::string &hostPath, EFI_HANDLE *device,
                        EFI_DEVICE_PATH_PROTOCOL **filePath) {
  return FindVolumeFilePath(hostPath, device, filePath);
}

void FreeBootFilePath(EFI_DEVICE_PATH_PROTOCOL *filePath) {
  delete[] reinterpret_cast<uint8_t *>(filePath);
}

} // namespace emu
