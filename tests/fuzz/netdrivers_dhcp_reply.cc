// DHCP server replies as the DHCP4 driver image's client receives them: the
// packet checks and option walk, then the client state machine (the input's
// transaction id is patched to the running exchange so offers, ACKs and
// NAKs get past the id check), and Parse over the same bytes.
#include <cstring>
#include <vector>

#include "fuzz/netdrivers_fixture.h"
#include "netdrivers/wire/dhcp4_packet.h"
#include "netdrivers/wire/wire_bytes.h"

namespace {
netdrivers_fuzz::Services *gServices;
EFI_DHCP4_PROTOCOL *gDhcp;
dhcp4::Dhcp4Child *gChild;
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  gServices = netdrivers_fuzz::StartServices("fuzzdrvdhcp");
  if (!gServices) return 1;
  EFI_SERVICE_BINDING_PROTOCOL *sb = &gServices->Dhcp4->Sb;
  EFI_HANDLE h = nullptr;
  EFI_GUID g = EFI_DHCP4_PROTOCOL_GUID;
  if (sb->CreateChild(sb, &h) || rt::gBS->HandleProtocol(h, &g, reinterpret_cast<void **>(&gDhcp))) return 1;
  gChild = reinterpret_cast<dhcp4::Dhcp4Child *>(gDhcp);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace netwire;
  if (gChild->State != Dhcp4Selecting && gChild->State != Dhcp4Requesting) {
    EFI_EVENT ev = nullptr;
    rt::gBS->CreateEvent(0, 0, nullptr, nullptr, &ev);
    EFI_DHCP4_CONFIG_DATA c{};
    gDhcp->Stop(gDhcp);
    gDhcp->Configure(gDhcp, &c);
    gDhcp->Start(gDhcp, ev);
    rt::gBS->CloseEvent(ev);
    gChild->Completion = nullptr;
  }
  std::vector<uint8_t> ip(data, data + size);
  if (size >= 20) {
    size_t ihl = size_t(ip[0] & 0x0f) * 4;
    // Mend what random bytes almost never get right, so the deeper checks run.
    if (ihl >= 20 && ihl + 16 <= size) {
      Put32(&ip[ihl + 12], gChild->Xid);
      if (data[1] & 1) {
        Put16(&ip[ihl + 2], kDhcpClientPort);
        Put16(&ip[10], 0);
        Put16(&ip[10], Checksum(ip.data(), ihl));
      }
    }
  }
  dhcp4::Dhcp4Input(*gServices->Dhcp4, ip.data(), ip.size());
  netdrivers_fuzz::DrainPeer(*gServices);
  // Parse over the bytes as an EFI_DHCP4_PACKET (Size, Length, message).
  std::vector<uint8_t> pkt(8 + size + 4, 0);
  uint32_t n = uint32_t(size);
  memcpy(pkt.data(), &n, 4);
  memcpy(pkt.data() + 4, &n, 4);
  memcpy(pkt.data() + 8, data, size);
  auto *p = reinterpret_cast<EFI_DHCP4_PACKET *>(pkt.data());
  UINT32 count = 0;
  if (gDhcp->Parse(gDhcp, p, &count, nullptr) == EFI_BUFFER_TOO_SMALL) {
    std::vector<EFI_DHCP4_PACKET_OPTION *> list(count);
    if (gDhcp->Parse(gDhcp, p, &count, list.data()) == EFI_SUCCESS)
      for (auto *o : list) (void)*(volatile uint8_t *)(o->Data + o->Length - (o->Length ? 1 : 0));
  }
  return 0;
}
