// Platform devices.
#include "emulator/devices/platform_devices.h"

#include "emulator/acpi/acpi_platform.h"
#include "emulator/boot/boot_variables.h"
#include "emulator/decompress/decompress_protocol.h"
#include "emulator/firmware_mgmt/firmware_device.h"
#include "emulator/graphics/graphics_output.h"
#include "emulator/memory/cpu_io.h"
#include "emulator/portio/machine_ports.h"
#include "emulator/serial/serial_ports.h"

namespace emu {

// Brings the platform devices up in a fixed order and takes them down in reverse. The first
// failing status skips the later steps and nothing is undone here, so a caller must run
// StopPlatformDevices after a failure too.
EFI_STATUS StartPlatformDevices(const Machine &m, std::string &error) {
  StartMachinePorts(m);
  EFI_STATUS s = StartAcpiTables(m);
  if (!EFI_ERROR(s)) s = StartCpuIo();
  if (!EFI_ERROR(s)) s = StartSerialPorts(m);
  if (!EFI_ERROR(s)) s = StartGraphics(m, error);
  if (!EFI_ERROR(s) && m.HasDecompress) s = StartDecompress();
  if (!EFI_ERROR(s)) s = StartFirmwareDevice(m);
  if (!EFI_ERROR(s) && !ApplyBootManagerVariables(m, error)) s = EFI_INVALID_PARAMETER;
  if (EFI_ERROR(s) && error.empty()) error = "platform devices failed to start";
  return s;
}

// StopDecompress runs even when HasDecompress was false, so these calls have to cope with devices
// that were not started.
void StopPlatformDevices() {
  StopFirmwareDevice();
  StopDecompress();
  StopGraphics();
  StopSerialPorts();
  StopCpuIo();
  StopAcpiTables();
  StopMachinePorts();
}

} // namespace emu
