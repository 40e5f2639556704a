// The machine's ACPI tables in memory of the map (tables in ACPI reclaim
// memory, the FACS in ACPI NVS memory) and in the configuration table under
// EFI_ACPI_20_TABLE_GUID and ACPI_10_TABLE_GUID, both naming the one RSDP.
#pragma once
#include "emulator/machine/machine.h"
#include "firmware/uefi_base.h"

namespace emu {

// Nothing when the machine has no ACPI ([acpi] present = no).
EFI_STATUS StartAcpiTables(const Machine &m);
void StopAcpiTables();

} // namespace emu
