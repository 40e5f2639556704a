// ARP bodies as the ARP driver image's service receives them: parsing,
// learning, answering and completing resolutions, with a resolution pending
// for an address the input may answer and the cache kept bounded.
#include <cstring>

#include "fuzz/netdrivers_fixture.h"

namespace {
netdrivers_fuzz::Services *gServices;
EFI_ARP_PROTOCOL *gArp;
uint8_t gStation[4] = {198, 18, 0, 2};
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  gServices = netdrivers_fuzz::StartServices("fuzzdrvarp");
  if (!gServices) return 1;
  EFI_SERVICE_BINDING_PROTOCOL *sb = &gServices->Arp->Sb;
  EFI_HANDLE h = nullptr;
  EFI_GUID g = EFI_ARP_PROTOCOL_GUID;
  if (sb->CreateChild(sb, &h) || rt::gBS->HandleProtocol(h, &g, reinterpret_cast<void **>(&gArp))) return 1;
  EFI_ARP_CONFIG_DATA c{0x0800, 4, gStation, 0, 0, 0};
  return gArp->Configure(gArp, &c) == EFI_SUCCESS ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static uint8_t mac[6];
  if (size >= 28) {
    uint8_t target[4];
    memcpy(target, data + 14, 4);  // the sender address the input claims
    gArp->Request(gArp, target, nullptr, mac);
  }
  arp::ArpInput(*gServices->Arp, data, size);
  netdrivers_fuzz::DrainPeer(*gServices);
  if (gServices->Arp->CacheCount > arp::kCacheEntries) __builtin_trap();
  emu::AdvanceVirtualClock(arp::kTick);
  return 0;
}
