// The PCI platform: one handle per root bridge with
// EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL and its device path PciRoot(UID), and one
// handle per function with EFI_PCI_IO_PROTOCOL and its device path
// (PciRoot(UID)/Pci(D,F), the bridges above it included), from the
// machine's [pci...] sections or the built-in set.
#pragma once
#include <string>

#include "emulator/machine/machine.h"
#include "firmware/uefi_base.h"

namespace emu {

// false-like status and a message naming the section (FILE:LINE) when the
// description is inconsistent (two functions at one address, a function on
// a bus its root bridge does not have, BARs that do not fit).
EFI_STATUS StartPciDevices(const Machine &m, std::string &error);
void StopPciDevices();

} // namespace emu
