// The port-I/O trap. An image runs in user mode without I/O privilege, so
// IN, OUT, INS and OUTS raise a general-protection fault, which Linux
// delivers as SIGSEGV (si_code SI_KERNEL). The trap decodes the instruction
// at the faulting RIP when it lies in the arena, performs it on the
// machine's port bus (string forms reading and writing arena memory only)
// and resumes after it; a HLT goes to halt_trap.h. Any other SIGSEGV, and a string transfer reaching
// outside the arena (reported with that address), goes to the handler that
// was installed before (the crash report, or the sanitizer's). The process
// gives up any I/O privilege it inherited, so no image reaches the host's
// ports. x86-64 only; elsewhere these do nothing.
#pragma once
#include <cstdint>

#include "emulator/portio/port_bus.h"

namespace emu::portio {

void InstallPortTrap();
void RemovePortTrap();

// The machine's bus and clock, as the trap uses them (machine_ports.cc).
const PortBus &MachineBus();
uint64_t MachineClock();
void IoCycle();

} // namespace emu::portio
