// The variable runtime services of the emulated machine, over a
// VariableStore opened from the machine description.
#pragma once
#include <string>

#include "emulator/machine/machine.h"
#include "emulator/variables/variable_store.h"

namespace emu {

// Opens the store, applies the seeds and fills the four variable slots of the
// Runtime Services table (its CRC is recomputed). message is set when the
// store file had to be set aside (a warning) or, with EFI_DEVICE_ERROR, when
// it cannot be used (nothing is started; the file is left as it is).
EFI_STATUS StartVariableServices(const Machine &m, std::string &message);
// Restores the previous table slots and releases the store (every change is
// already on disk).
void StopVariableServices();
// The live store (null when stopped); for tests.
VariableStore *ActiveVariableStore();

} // namespace emu
