// The port devices of the machine on one bus, which both the port-I/O trap
// (images executing IN/OUT) and EFI_CPU_IO2_PROTOCOL's Io members reach:
// the 8254 and port 0x61, the CMOS clock, port 0x80, and the ACPI PM
// blocks at the FADT's ports when the machine has ACPI. Every access takes
// 1 us of the virtual clock, as an ISA cycle takes about that, so a loop
// polling a timer sees it move.
#pragma once
#include <cstdint>

#include "emulator/machine/machine.h"

namespace emu {

// Builds the devices and, on x86-64, installs the port-I/O trap.
void StartMachinePorts(const Machine &m);
void StopMachinePorts();

// width 1, 2 or 4; ports past 0xFFFF or without a device read all ones.
uint32_t MachinePortRead(uint32_t port, unsigned width);
void MachinePortWrite(uint32_t port, unsigned width, uint32_t value);

} // namespace emu
