// The network driver images' services over one card of the emulator, for
// the fuzzers of their receive path: the card (its simple network protocol
// on a hub, the peer a hub port), the driver code's managed network, ARP and
// DHCP4 on it as the images start them, the clock virtual.
#pragma once
#include "emulator/core/firmware.h"
#include "emulator/net/link.h"
#include "emulator/net/network_services.h"
#include "emulator/net/simple_network.h"
#include "firmware/runtime/image.h"
#include "netdrivers/arp/arp_service.h"
#include "netdrivers/dhcp4/dhcp4_service.h"
#include "netdrivers/mnp/mnp_service.h"

// The image entry the host library's runtime refers to; never called here
// (one fuzzer, one file: defined in the header that file includes).
EFI_STATUS ImageMain(EFI_HANDLE, EFI_SYSTEM_TABLE *) { return EFI_SUCCESS; }

namespace netdrivers_fuzz {

struct Services {
  EFI_HANDLE Card = nullptr;
  emu::net::HubPort *Peer = nullptr;
  mnp::MnpService *Mnp = nullptr;
  arp::ArpService *Arp = nullptr;
  dhcp4::Dhcp4Service *Dhcp4 = nullptr;
};

// Brings everything up once (hub hubName); null on failure.
inline Services *StartServices(const char *hubName) {
  emu::Machine m;
  m.VirtualClock = true;
  m.NetDriverDir = "images";  // the host-side services stay out
  emu::NicDesc nic;
  nic.Link = std::string("hub:") + hubName;
  m.Nics.push_back(nic);
  if (emu::InitFirmware(m) != EFI_SUCCESS || emu::StartNetworkServices(m) != EFI_SUCCESS) return nullptr;
  rt::gBS = emu::BootServices();
  rt::gST = emu::SystemTable();
  rt::gRT = rt::gST->RuntimeServices;
  auto *s = new Services;
  s->Card = emu::net::CardHandle(0);
  s->Peer = new emu::net::HubPort(hubName);
  // The agent that opens the MNP children, as a driver image's handle would.
  EFI_GUID agentGuid = {0x6e1f0d52, 0x7a43, 0x4c1b, {0x9d, 0x2e, 0x51, 0x0a, 0x3c, 0x77, 0x18, 0x64}};
  EFI_HANDLE agent = nullptr;
  static int marker;
  if (rt::gBS->InstallProtocolInterface(&agent, &agentGuid, EFI_NATIVE_INTERFACE, &marker)) return nullptr;
  auto *snp = &emu::net::Card(0)->Card->Snp;
  if (mnp::StartMnpService(s->Card, snp, &s->Mnp) || arp::StartArpService(agent, s->Card, &s->Arp) ||
      dhcp4::StartDhcp4Service(agent, s->Card, &s->Dhcp4))
    return nullptr;
  return s;
}

// Takes every frame the services sent off the hub.
inline void DrainPeer(Services &s) {
  uint8_t buf[2048];
  bool truncated;
  while (s.Peer->Receive(buf, sizeof buf, &truncated)) {
  }
}

} // namespace netdrivers_fuzz
