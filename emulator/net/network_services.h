// The firmware's network services for the machine's cards: the DPC queue,
// and per card the simple network protocol, managed network, ARP and DHCP4
// service bindings on the card's handle (docs/network.md).
#pragma once
#include <cstddef>

#include "emulator/machine/machine.h"
#include "firmware/uefi_base.h"

namespace emu {

// Installs everything for m.Nics. Requires the core to be up. Returns the
// first failure (a link that cannot be opened: a message on stderr); what
// was installed stays until StopNetworkServices.
EFI_STATUS StartNetworkServices(const Machine &m);
// Removes every service and closes the links. Safe to call more than once.
void StopNetworkServices();
// With m.NetDriverDir set: loads and starts the driver images Mnp.efi and
// Arp.efi from it, and Dhcp4.efi unless no card has DHCP4 (after the
// longest `dhcp4 = after:` delay when a card asks for one). A message on
// stderr and the failure when an image cannot be loaded or started.
EFI_STATUS LoadNetworkDriverImages(const Machine &m);

namespace net {
struct Nic;
struct MnpService;
struct ArpService;
struct Dhcp4Service;
class HubPort;

// The running services of card index (null when out of range): for tests,
// benchmarks and the fuzzers.
struct CardServices {
  Nic *Card;
  MnpService *Mnp;
  ArpService *Arp;
  Dhcp4Service *Dhcp4;  // null when the machine has none for the card
};
size_t CardCount();
const CardServices *Card(size_t index);
EFI_HANDLE CardHandle(size_t index);
// Pulls or plugs the cable of card index (media follows at once).
void SetCardMedia(size_t index, bool present);
// Takes the ARP service of card index away (its children are destroyed, so
// drivers holding them are stopped for them) and brings it back: a driver
// test for "the ARP driver goes away under a running service".
void StopCardArp(size_t index);
EFI_STATUS StartCardArp(size_t index);
} // namespace net

} // namespace emu
