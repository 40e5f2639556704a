// Frames as the managed-network driver image hands them to its children:
// four children with different filters (IPv4 unicast and broadcast, ARP,
// a joined multicast group, promiscuous), each with a receive token posted.
// Every frame is delivered to the children that want it, with its lengths
// and flags inside the frame; received frames are recycled and the tokens
// posted again; the queues stay bounded.
// Input: frames as {2-byte length, bytes}.
#include <cstring>

#include "fuzz/netdrivers_fixture.h"

namespace {
netdrivers_fuzz::Services *gServices;
struct Taker {
  EFI_MANAGED_NETWORK_PROTOCOL *Mnp;
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN Token;
};
Taker gTakers[4];

bool Configure(Taker &t, UINT16 type, bool unicast, bool broadcast, bool multicast, bool promiscuous) {
  EFI_SERVICE_BINDING_PROTOCOL *sb = &gServices->Mnp->Sb;
  EFI_HANDLE h = nullptr;
  EFI_GUID g = EFI_MANAGED_NETWORK_PROTOCOL_GUID;
  if (sb->CreateChild(sb, &h) || rt::gBS->HandleProtocol(h, &g, reinterpret_cast<void **>(&t.Mnp))) return false;
  EFI_MANAGED_NETWORK_CONFIG_DATA c{};
  c.ProtocolTypeFilter = type;
  c.EnableUnicastReceive = unicast;
  c.EnableBroadcastReceive = broadcast;
  c.EnableMulticastReceive = multicast;
  c.EnablePromiscuousReceive = promiscuous;
  c.DisableBackgroundPolling = TRUE;
  if (t.Mnp->Configure(t.Mnp, &c)) return false;
  if (multicast) {
    EFI_MAC_ADDRESS group{{0x01, 0x00, 0x5e, 0x00, 0x00, 0x01}};
    t.Mnp->Groups(t.Mnp, TRUE, &group);
  }
  if (rt::gBS->CreateEvent(0, 0, nullptr, nullptr, &t.Token.Event)) return false;
  return t.Mnp->Receive(t.Mnp, &t.Token) == EFI_SUCCESS;
}

// Checks a received frame, recycles it and posts the token again.
void Take(Taker &t) {
  if (t.Token.Status == EFI_NOT_READY) return;
  EFI_MANAGED_NETWORK_RECEIVE_DATA *rx = t.Token.Packet.RxData;
  if (t.Token.Status != EFI_SUCCESS || !rx) __builtin_trap();
  auto *media = static_cast<const volatile uint8_t *>(rx->MediaHeader);
  if (rx->HeaderLength + rx->DataLength != rx->PacketLength || rx->HeaderLength != 14 ||
      static_cast<const uint8_t *>(rx->PacketData) != static_cast<const uint8_t *>(rx->MediaHeader) + 14)
    __builtin_trap();
  (void)media[rx->PacketLength - 1];
  rt::gBS->SignalEvent(rx->RecycleEvent);
  t.Token.Status = EFI_NOT_READY;
  t.Token.Packet.RxData = nullptr;
  t.Mnp->Receive(t.Mnp, &t.Token);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  gServices = netdrivers_fuzz::StartServices("fuzzdrvmnp");
  if (!gServices) return 1;
  bool ok = Configure(gTakers[0], 0x0800, true, true, false, false) &&
            Configure(gTakers[1], 0x0806, true, true, false, false) &&
            Configure(gTakers[2], 0x0800, false, false, true, false) &&
            Configure(gTakers[3], 0, false, false, false, true);
  return ok ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  for (size_t at = 0; at + 2 <= size;) {
    size_t n = size_t(data[at]) << 8 | data[at + 1];
    at += 2;
    if (n > size - at) n = size - at;
    mnp::MnpDeliverFrame(*gServices->Mnp, data + at, n);
    at += n;
    // Every other frame waits in the queues, so they fill and drop.
    if (at & 1)
      for (Taker &t : gTakers) Take(t);
  }
  for (Taker &t : gTakers) Take(t);
  LIST_FOR_EACH(e, &gServices->Mnp->Children) {
    if (LIST_RECORD(e, mnp::MnpChild, Link)->Queued > mnp::kChildQueueFrames) __builtin_trap();
  }
  netdrivers_fuzz::DrainPeer(*gServices);
  return 0;
}
