// EFI_UNICODE_COLLATION2_PROTOCOL ("en") and EFI_UNICODE_COLLATION_PROTOCOL
// ("eng"): case-insensitive comparison and wildcard matching over the case
// map of case_map.h, and the FAT 8-bit name conversions (Latin-1).
#pragma once
#include "emulator/machine/machine.h"
#include "firmware/uefi_base.h"
#include "firmware/unicode_collation.h"

namespace emu {

// The two protocol instances (static; valid for the process).
EFI_UNICODE_COLLATION_PROTOCOL *Collation2Instance();
EFI_UNICODE_COLLATION_PROTOCOL *Collation1Instance();

// Installs the instances the machine does not leave out on one handle.
EFI_STATUS StartCollation(const Machine &m);
void StopCollation();

} // namespace emu
