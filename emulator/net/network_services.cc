/*
 * Brings the network stack up and down card by card, or loads driver images that serve the cards
 * instead. StartNetworkServices starts the DPC queue, then builds each card and layers managed
 * network, ARP, DHCP4 and the boot agent on it, storing the results in gCards as it goes.
 * StopNetworkServices works from the same records, so it can also take down a start that failed
 * halfway. With a driver directory set, the start ends at the bare cards and
 * LoadNetworkDriverImages loads the drivers above them, DHCP4 possibly from a timer.
 */
#include "emulator/net/network_services.h"

#include <cstdio>
#include <string>
#include <memory>
#include <vector>

#include "emulator/net/arp_service.h"
#include "emulator/net/boot_agent.h"
#include "emulator/net/dhcp4_service.h"
#include "emulator/net/dpc_queue.h"
#include "emulator/net/managed_network.h"
#include "emulator/net/simple_network.h"
#include "emulator/net/net_util.h"

namespace emu {
namespace {

struct CardRecord {
  std::unique_ptr<net::Nic> Nic;
  net::CardServices Services{};
  net::BootAgent *Agent = nullptr;
};

// Null while the services are stopped; the accessors at the end check this before indexing.
std::vector<CardRecord> *gCards;
EFI_EVENT gLateDhcp4;
std::string *gDhcp4Image;  // the DHCP4 image loaded by gLateDhcp4

EFI_STATUS LoadDriverImage(const std::string &path) {
  EFI_HANDLE h = nullptr;
  EFI_STATUS s = LoadHostImage(path, {}, &h);
  if (!EFI_ERROR(s)) s = BootServices()->StartImage(h, nullptr, nullptr);
  if (EFI_ERROR(s))
    fprintf(stderr, "uefi-emu: network driver %s failed to start (status 0x%llx)\n", path.c_str(),
            (unsigned long long)s);
  return s;
}

// A card's DHCP4 appears late: the image is loaded then and connected to
// the cards, so consumers see the service binding arrive.
VOID EFIAPI OnLateDhcp4(EFI_EVENT, VOID *) {
  if (!gDhcp4Image || EFI_ERROR(LoadDriverImage(*gDhcp4Image))) return;
  for (auto &c : *gCards)
    if (c.Nic && c.Nic->Handle) BootServices()->ConnectController(c.Nic->Handle, nullptr, nullptr, TRUE);
}

} // namespace

EFI_STATUS StartNetworkServices(const Machine &m) {
  // A repeated start first removes what the previous one left, so gCards is not leaked or mixed
  // with old cards.
  StopNetworkServices();
  gCards = new std::vector<CardRecord>;
  EFI_STATUS s = net::StartDpcQueue();
  if (EFI_ERROR(s)) return s;
  // Card hands out pointers into these records, and reserving up front keeps push_back from moving
  // them.
  gCards->reserve(m.Nics.size());
  for (size_t i = 0; i < m.Nics.size(); ++i) {
    std::string error;
    CardRecord rec;
    rec.Nic = net::CreateNic(m.Nics[i], unsigned(i), error);
    if (!rec.Nic) {
      fprintf(stderr, "uefi-emu: network card %zu: %s\n", i, error.c_str());
      return EFI_DEVICE_ERROR;
    }
    // The record is stored before anything is installed, so a failure further down still leaves
    // the card where StopNetworkServices finds it.
    gCards->push_back(std::move(rec));
    CardRecord &r = gCards->back();
    net::Nic &nic = *r.Nic;
    r.Services.Card = &nic;
    if ((s = net::InstallNic(nic))) return s;
    // The service pointers of this record stay null in that case.
    if (!m.NetDriverDir.empty()) continue;  // the driver images serve the card
    if ((s = net::StartMnpService(nic, &r.Services.Mnp))) return s;
    if ((s = net::StartArpService(nic, *r.Services.Mnp, &r.Services.Arp))) return s;
    if (m.Nics[i].Dhcp4 != NicDesc::Dhcp::No &&
        (s = net::StartDhcp4Service(nic, *r.Services.Mnp, m.Nics[i].Dhcp4 == NicDesc::Dhcp::After,
                                    m.Nics[i].DhcpDelaySeconds, &r.Services.Dhcp4)))
      return s;
    // The agent is stored before the status is checked, so the stop path gets whatever was
    // returned even on failure.
    r.Agent = net::StartBootAgent(nic, s);
    if (EFI_ERROR(s)) return s;
  }
  return EFI_SUCCESS;
}

void StopNetworkServices() {
  if (!gCards) return;
  // Drivers above the cards stop first, while the services they use work.
  for (auto &c : *gCards)
    if (c.Nic && c.Nic->Handle) BootServices()->DisconnectController(c.Nic->Handle, nullptr, nullptr);
  // Cards go in reverse order of their start, and within a card the users of the managed network
  // stop before it does, the card itself last.
  for (auto it = gCards->rbegin(); it != gCards->rend(); ++it) {
    net::StopBootAgent(it->Agent);
    net::StopDhcp4Service(it->Services.Dhcp4);
    net::StopArpService(it->Services.Arp);
    net::StopMnpService(it->Services.Mnp);
    if (it->Nic) net::UninstallNic(*it->Nic);
  }
  delete gCards;
  gCards = nullptr;
  net::StopDpcQueue();
  if (gLateDhcp4) BootServices()->CloseEvent(gLateDhcp4);
  gLateDhcp4 = nullptr;
  delete gDhcp4Image;
  gDhcp4Image = nullptr;
}

EFI_STATUS LoadNetworkDriverImages(const Machine &m) {
  if (m.NetDriverDir.empty()) return EFI_SUCCESS;
  EFI_STATUS s = LoadDriverImage(m.NetDriverDir + "/Mnp.efi");
  if (!EFI_ERROR(s)) s = LoadDriverImage(m.NetDriverDir + "/Arp.efi");
  if (EFI_ERROR(s)) return s;
  bool any = false;
  uint32_t delay = 0;
  for (const NicDesc &n : m.Nics) {
    if (n.Dhcp4 == NicDesc::Dhcp::No) continue;
    any = true;
    // One image serves all cards, so a single delay counts: with cards set to yes, after:3 and
    // after:10, DHCP4 loads after 10 seconds for all three.
    if (n.Dhcp4 == NicDesc::Dhcp::After && n.DhcpDelaySeconds > delay) delay = n.DhcpDelaySeconds;
  }
  if (!any) return EFI_SUCCESS;
  std::string dhcp4 = m.NetDriverDir + "/Dhcp4.efi";
  if (!delay) return LoadDriverImage(dhcp4);
  gDhcp4Image = new std::string(dhcp4);
  EFI_BOOT_SERVICES *bs = BootServices();
  s = bs->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnLateDhcp4, nullptr, &gLateDhcp4);
  // Timer units are 100 ns: a delay of 3 seconds becomes 30000001.
  if (!EFI_ERROR(s)) s = bs->SetTimer(gLateDhcp4, TimerRelative, uint64_t(delay) * 10000000 + 1);
  return s;
}

namespace net {

size_t CardCount() { return gCards ? gCards->size() : 0; }

const CardServices *Card(size_t index) {
  return gCards && index < gCards->size() ? &(*gCards)[index].Services : nullptr;
}

EFI_HANDLE CardHandle(size_t index) {
  const CardServices *c = Card(index);
  return c ? c->Card->Handle : nullptr;
}

void SetCardMedia(size_t index, bool present) {
  if (const CardServices *c = Card(index)) {
    c->Card->ForcedMediaOff = !present;
    c->Card->RefreshMedia(true);
  }
}

void StopCardArp(size_t index) {
  if (!gCards || index >= gCards->size()) return;
  CardServices &c = (*gCards)[index].Services;
  StopArpService(c.Arp);
  // Clearing the pointer keeps StopNetworkServices from stopping the same service twice and lets
  // StartCardArp start a new one.
  c.Arp = nullptr;
}

EFI_STATUS StartCardArp(size_t index) {
  if (!gCards || index >= gCards->size()) return EFI_INVALID_PARAMETER;
  CardServices &c = (*gCards)[index].Services;
  if (c.Arp) return EFI_ALREADY_STARTED;
  return StartArpService(*c.Card, *c.Mnp, &c.Arp);
}

} // namespace net
} // namespace emu
