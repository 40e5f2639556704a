// Placement and publication of the ACPI tables.
#include "emulator/acpi/acpi_platform.h"

#include <cstring>

#include "emulator/acpi/acpi_tables.h"
#include "emulator/core/firmware.h"
#include "firmware/acpi.h"

namespace emu {
namespace {

// Reserves firmware pages for the ACPI tables, copies the built image there and publishes its
// address under two configuration-table GUIDs. StartAcpiTables first undoes any earlier start
// through StopAcpiTables, which also serves as its cleanup on failure. gTables and gFacs hold the
// reserved addresses, with 0 meaning nothing is reserved.
EFI_GUID gAcpi20 = EFI_ACPI_20_TABLE_GUID, gAcpi10 = ACPI_10_TABLE_GUID;
EFI_PHYSICAL_ADDRESS gTables = 0, gFacs = 0;

}  // namespace

EFI_STATUS StartAcpiTables(const Machine &m) {
  StopAcpiTables();
  if (!m.Acpi.Present) return EFI_SUCCESS;
  EFI_STATUS s = ReserveFirmwarePages(EfiACPIMemoryNVS, 1, &gFacs);
  if (EFI_ERROR(s)) return s;
  // Sized with the largest MADT the description allows, so it is known
  // before the addresses are.
  AcpiImage probe = BuildAcpiTables(m.Acpi, 0, 0);
  s = ReserveFirmwarePages(EfiACPIReclaimMemory, (probe.Tables.size() + 4095) / 4096, &gTables);
  if (EFI_ERROR(s)) {
    StopAcpiTables();
    return s;
  }
  // This second build has the probe's size, since the two addresses change only pointer values and
  // checksums, not lengths.
  AcpiImage img = BuildAcpiTables(m.Acpi, gTables, gFacs);
  memcpy(reinterpret_cast<void *>(uintptr_t(gTables)), img.Tables.data(), img.Tables.size());
  memcpy(reinterpret_cast<void *>(uintptr_t(gFacs)), img.Facs.data(), img.Facs.size());
  void *rsdp = reinterpret_cast<void *>(uintptr_t(gTables));
  s = BootServices()->InstallConfigurationTable(&gAcpi20, rsdp);
  if (!EFI_ERROR(s)) s = BootServices()->InstallConfigurationTable(&gAcpi10, rsdp);
  if (EFI_ERROR(s)) StopAcpiTables();
  return s;
}

void StopAcpiTables() {
  // Entries are removed before their pages are released, so that the configuration table does not
  // go on naming freed memory.
  if (FirmwareIsUp() && gTables) {
    BootServices()->InstallConfigurationTable(&gAcpi20, nullptr);
    BootServices()->InstallConfigurationTable(&gAcpi10, nullptr);
  }
  if (gTables) ReleaseFirmwarePages(gTables);
  if (gFacs) ReleaseFirmwarePages(gFacs);
  gTables = gFacs = 0;
}

} // namespace emu
