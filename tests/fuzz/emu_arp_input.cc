// ARP bodies as the emulator's ARP service receives them: parsing,
// learning, answering and completing resolutions, with a resolution pending
// for an address the input may answer and the cache kept bounded.
#include <cstring>

#include "emulator/core/firmware.h"
#include "emulator/net/arp_service.h"
#include "emulator/net/link.h"
#include "emulator/net/net_util.h"
#include "emulator/net/network_services.h"

namespace {
EFI_ARP_PROTOCOL *gArp;
emu::net::HubPort *gPeer;
uint8_t gStation[4] = {198, 18, 0, 2};
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  emu::Machine m;
  m.VirtualClock = true;
  emu::NicDesc nic;
  nic.Link = "hub:fuzzarp";
  m.Nics.push_back(nic);
  if (emu::InitFirmware(m) != EFI_SUCCESS || emu::StartNetworkServices(m) != EFI_SUCCESS) return 1;
  gPeer = new emu::net::HubPort("fuzzarp");
  EFI_BOOT_SERVICES *bs = emu::BootServices();
  EFI_GUID sbGuid = emu::net::kArpServiceBindingGuid, g = emu::net::kArpGuid;
  EFI_SERVICE_BINDING_PROTOCOL *sb = nullptr;
  bs->HandleProtocol(emu::net::CardHandle(0), &sbGuid, reinterpret_cast<void **>(&sb));
  EFI_HANDLE h = nullptr;
  sb->CreateChild(sb, &h);
  bs->HandleProtocol(h, &g, reinterpret_cast<void **>(&gArp));
  EFI_ARP_CONFIG_DATA c{0x0800, 4, gStation, 0, 0, 0};
  gArp->Configure(gArp, &c);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static uint8_t mac[6];
  if (size >= 28) {
    uint8_t target[4];
    memcpy(target, data + 14, 4);  // the sender address the input claims
    gArp->Request(gArp, target, nullptr, mac);
  }
  auto *svc = emu::net::Card(0)->Arp;
  emu::net::ArpInput(*svc, data, size);
  uint8_t buf[2048];
  bool truncated;
  while (gPeer->Receive(buf, sizeof buf, &truncated)) {
  }
  if (svc->Cache.size() > emu::net::kArpCacheEntries) __builtin_trap();
  emu::AdvanceVirtualClock(emu::net::kArpTick);
  return 0;
}
