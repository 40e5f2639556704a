// The variable runtime services of the emulated machine, over a
// VariableStore opened from the machine description.
#pragma once
#include <string>

#include "emulator/machine/machine.h"
#include "emulator/variables/variable_store.h"

namespace emu {

// Opens the store, applies the seeds and fills the four variable slots of the
// Runtime Services table (its CRC is recomputed). warning is set when the
// store file had to be set aside.
EFI_STATUS StartVariableServices(const Machine &m, std::string &warning);
// Restores the previous table slots and releases the store (every change is
// already on disk).
void StopVariableServices();
// The live store (null when stopped); for tests.
VariableStore *ActiveVariableStore();

} // namespace emu
