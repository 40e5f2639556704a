// Capability structures of the machine description's names, linked into a
// configuration space: the standard list from the capabilities pointer
// (placed from 0x40, or 0x48 for a CardBus bridge) and the PCI Express
// extended list from 0x100. Registers software may change are writable,
// status bits clear on writing 1.
#pragma once
#include <string>
#include <vector>

#include "emulator/pci/pci_config_space.h"

namespace emu::pci {

// Standard names: pm, msi, msix, vendor, pcie (an endpoint), pcie-legacy,
// pcie-root-port, pcie-upstream, pcie-downstream, pcie-bridge,
// pcie-integrated. false and a message for an unknown name, a second PCI
// Express capability or a list that does not fit below 0x100.
bool AddCapabilities(ConfigSpace &c, const std::vector<std::string> &names, std::string &error);
// Extended names: aer, dsn, ari, ltr, vsec. They need a PCI Express
// capability; the space becomes 4 KiB.
bool AddExtendedCapabilities(ConfigSpace &c, const std::vector<std::string> &names,
                             std::string &error);
// Whether name is one of the standard (or extended) names above.
bool KnownCapability(const std::string &name);
bool KnownExtendedCapability(const std::string &name);

} // namespace emu::pci
