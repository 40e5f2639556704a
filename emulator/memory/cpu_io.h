// EFI_CPU_IO2_PROTOCOL of the emulated processor. Memory space is the
// arena, the memory the memory map describes: an access anywhere else is
// refused (EFI_UNSUPPORTED) instead of touching host memory. I/O space is
// the 64 KiB port space of a PC with the machine's port devices
// (emulator/portio); a port no device decodes reads as all ones and drops
// writes, as on a bus where nothing answers.
#pragma once
#include "firmware/cpu_io2.h"

namespace emu {

// The protocol instance (static; valid for the process).
EFI_CPU_IO2_PROTOCOL *CpuIoInstance();

// Installs it on a handle of its own.
EFI_STATUS StartCpuIo();
void StopCpuIo();

} // namespace emu
