// Serial ports: one handle per [serial] port of the machine, each with
// EFI_SERIAL_IO_PROTOCOL (revision 1.1) and a device path ending in a UART
// node that follows the port's attributes. The ports model a 16550-style
// UART without a peer: what is written goes out (and comes back when a
// loopback control bit is set), reads time out when nothing came back.
// A faulty port fails every member with EFI_DEVICE_ERROR.
#pragma once
#include <vector>

#include "emulator/machine/machine.h"
#include "firmware/serial_io.h"

namespace emu {

// Installs a handle per port of m.SerialPorts, in order.
EFI_STATUS StartSerialPorts(const Machine &m);
void StopSerialPorts();

// The ports' handles in order (for tests).
std::vector<EFI_HANDLE> SerialPortHandles();

} // namespace emu
