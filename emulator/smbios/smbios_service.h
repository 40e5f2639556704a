// The SMBIOS tables of the machine in the configuration table: the 32-bit
// entry point under SMBIOS_TABLE_GUID and the 64-bit one under
// SMBIOS3_TABLE_GUID, over one structure table in firmware memory (runtime
// services data), built from the description or replayed from a dump.
#pragma once
#include <string>

#include "emulator/machine/machine.h"
#include "firmware/uefi_base.h"

namespace emu {

// An error and a message when the description's structures are
// inconsistent (a handle used twice, an empty string).
EFI_STATUS StartSmbios(const Machine &m, std::string &error);
void StopSmbios();

} // namespace emu
