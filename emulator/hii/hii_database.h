// EFI_HII_DATABASE_PROTOCOL and EFI_HII_STRING_PROTOCOL of the emulated
// machine. Package lists are copied in; an EFI_HII_HANDLE is the database's
// record of one list and stays valid until RemovePackageList.
#pragma once
#include "emulator/machine/machine.h"
#include "firmware/hii.h"

namespace emu {

// The protocol instances (static).
EFI_HII_DATABASE_PROTOCOL *HiiDatabaseInstance();
EFI_HII_STRING_PROTOCOL *HiiStringInstance();

// Installs the database and string protocols unless the machine leaves them
// out; Stop removes every package list still registered.
EFI_STATUS StartHii(const Machine &m);
void StopHii();

} // namespace emu
