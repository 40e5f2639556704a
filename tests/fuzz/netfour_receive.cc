// The driver's receive path from raw frames: headers of every shape,
// fragments (overlapping, past 65,535 bytes, never completed, floods of ids),
// ICMP errors quoting garbage, IGMP junk. Every frame must be dropped or
// delivered without a crash, a leak or unbounded memory: after the frames the
// clock runs past every lifetime and everything the driver held must be back,
// except route cache entries: an echo reply caches its next hop, and the cache
// has no expiry (it is bounded per bucket), so its entries are counted exactly.
//
// Input: a mode byte, then frames as {2-byte length, bytes}. Mode bit 0 fixes
// up each frame's total length and bit 1 its header checksum (so mutations
// get past the first checks); bit 2 marks frames as link broadcast; bit 3
// builds a well-formed header around each frame's bytes instead: byte 0
// picks the destination, 1 the protocol, 2-3 the identification, 4-5 the
// fragment word, the rest is the payload (reaches reassembly, ICMP and IGMP);
// with bit 4 also set, bits 2-4 of byte 0 pick the source among real and
// impossible hosts. Whatever arrives, the driver sends only to single remote
// hosts, and to groups only IGMP.
#include <cstdio>
#include <cstdlib>
#include <set>

#include "netfour/byte_order.h"
#include "netfour/ip4_header.h"
#include "unit/netfour/driver_fixture.h"
#include "unit/netfour/wire.h"

namespace {
using namespace netfour_test;
using fake::Ip;

const UINT32 kHost = Ip(198, 18, 0, 2), kMask = Ip(255, 255, 255, 0);

// Entries in the route caches of the default table and every child's own
// table; aborts when a bucket holds more than the cache keeps.
long CachedRoutes(NicService *Service) {
  std::set<RoutingTable *> tables{Service->DefaultRoutes};
  LIST_FOR_EACH(e, &Service->Children) tables.insert(ChildFromLink(e)->OwnRoutes);
  tables.erase(nullptr);
  long n = 0;
  for (RoutingTable *t : tables)
    for (ListEntry &bucket : t->Cache) {
      UINT32 depth = 0;
      LIST_FOR_EACH(e, &bucket) ++depth;
      if (depth > kRouteCacheDepth) std::abort();
      n += depth;
    }
  return n;
}

// Receive and transmit requests the interfaces keep for reuse, and the
// children's spare loan records (their number varies with the traffic, as
// the route caches' does).
long SpareRequests(NicService *Service) {
  std::set<LinkInterface *> interfaces{Service->DefaultInterface};
  LIST_FOR_EACH(e, &Service->Interfaces) interfaces.insert(LIST_RECORD(e, LinkInterface, Link));
  interfaces.erase(nullptr);
  long n = 0;
  for (LinkInterface *If : interfaces) n += (If->SpareRx ? 1 : 0) + (If->SpareTx ? 1 : 0);
  LIST_FOR_EACH(e, &Service->Children) n += ChildFromLink(e)->SpareLoan ? 1 : 0;
  return n;
}

struct Rig : DriverHarness {
  long Baseline = 0, BaselineRoutes = 0, BaselineSpares = 0;
  bool Up = false;

  void Start() {
    StorePath = "/tmp/netfour-fuzz-receive-" + std::to_string(getpid()) + ".vars";
    std::remove(StorePath.c_str());
    if (EFI_ERROR(BringUp()) || EFI_ERROR(StartService()) || EFI_ERROR(SetManualAddress(kHost, kMask))) std::abort();
    Nic->ArpTable[Ip(198, 18, 0, 1)] = fake::Nic::Mac(0x11);
    struct {
      EFI_IP4_CONFIG_DATA Cfg;
    } kinds[4] = {{StationConfig(kHost, kMask, 17)}, {StationConfig(kHost, kMask, 6)}, {StationConfig(0, 0)},
                  {StationConfig(kHost, kMask, 1)}};
    kinds[0].Cfg.AcceptIcmpErrors = TRUE;
    kinds[1].Cfg.AcceptAnyProtocol = TRUE;
    kinds[1].Cfg.AcceptBroadcast = TRUE;
    kinds[1].Cfg.RawData = TRUE;
    kinds[2].Cfg.UseDefaultAddress = TRUE;
    kinds[2].Cfg.AcceptPromiscuous = TRUE;
    for (auto &k : kinds) {
      k.Cfg.ReceiveTimeout = 1000000; // queued datagrams leave after a second
      EFI_IP4_PROTOCOL *c = NewChild();
      if (!c || EFI_ERROR(c->Configure(c, &k.Cfg))) std::abort();
      EFI_IPv4_ADDRESS g = AddressFromHostOrder(Ip(224, 1, 2, 3));
      c->Groups(c, TRUE, &g);
    }
    Tick(11); // the join reports are out
    Nic->Sent.clear();
    Baseline = gLivePool;
    BaselineRoutes = CachedRoutes(Service);
    BaselineSpares = SpareRequests(Service);
    Up = true;
  }
};

Rig &TheRig() {
  static Rig rig;
  if (!rig.Up) rig.Start();
  return rig;
}

std::vector<UINT8> Wrapped(const std::vector<UINT8> &f, bool PickSource) {
  if (f.size() < 6) return f;
  static const UINT32 kDestinations[4] = {kHost, Ip(198, 18, 0, 255), Ip(224, 1, 2, 3), 0xFFFFFFFF};
  static const UINT32 kSources[8] = {Ip(198, 18, 0, 1), 0,     0xFFFFFFFF,          Ip(224, 1, 1, 1),
                                     Ip(127, 0, 0, 1),  kHost, Ip(198, 18, 0, 255), Ip(240, 0, 0, 1)};
  wire::Fields h;
  h.Source = kSources[PickSource ? f[0] >> 2 & 7 : 0];
  h.Destination = kDestinations[f[0] & 3];
  h.Protocol = f[1];
  h.Id = static_cast<UINT16>(f[2] << 8 | f[3]);
  h.FragmentWord = static_cast<UINT16>(f[4] << 8 | f[5]);
  return wire::Datagram(h, std::vector<UINT8>(f.begin() + 6, f.end()));
}

void FixUp(std::vector<UINT8> &f, UINT8 Mode) {
  if (Mode & 8) {
    f = Wrapped(f, Mode & 16);
    return;
  }
  if (f.size() < 20) return;
  if (Mode & 1) WriteBe16(&f[2], static_cast<UINT16>(f.size()));
  UINT32 hl = (f[0] & 15) * 4u;
  if ((Mode & 2) && hl >= 20 && hl <= f.size()) {
    f[10] = f[11] = 0;
    WriteLe16(&f[10], static_cast<UINT16>(~SumBytes(f.data(), hl)));
  }
}
bool SentOnlyToRemoteHosts(const fake::Nic &Nic) {
  for (const fake::Frame &f : Nic.Sent) {
    const wire::Parsed p = wire::Parse(f.Bytes);
    if (IsMulticastAddress(p.Destination) ? p.Protocol != kProtoIgmp
                                          : !CanNameHost(p.Destination) || p.Destination == kHost ||
                                                p.Destination == Ip(198, 18, 0, 255))
      return false;
  }
  return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  Rig &rig = TheRig();
  if (Size < 1) return 0;
  const UINT8 mode = Data[0];
  size_t at = 1;
  unsigned frames = 0;
  while (at + 2 <= Size && frames < 256) {
    size_t len = static_cast<size_t>(Data[at]) << 8 | Data[at + 1];
    at += 2;
    if (len > Size - at) len = Size - at;
    std::vector<UINT8> f(Data + at, Data + at + len);
    at += len;
    FixUp(f, mode);
    if (!rig.Nic->Inject(f, mode & 4)) std::abort(); // the receive must always be re-armed
    rig.Nic->ResolveArp();
    if (!SentOnlyToRemoteHosts(*rig.Nic)) std::abort();
    rig.Nic->Sent.clear();
    ++frames;
    if (rig.Service->Reassembly.HeldMemory > kReassemblyMemoryCap) std::abort();
  }
  rig.Tick(121);
  rig.Nic->ResolveArp();
  rig.Nic->Sent.clear();
  const long routes = CachedRoutes(rig.Service) - rig.BaselineRoutes;
  const long spares = SpareRequests(rig.Service) - rig.BaselineSpares;
  if (rig.Nic->Unrecycled() != 0 || gLivePool - rig.Baseline != routes + spares) {
    std::fprintf(stderr,
                 "held after ageing: %zu frames, %ld pool blocks over the baseline (%ld of them cached routes, %ld spare "
                 "requests)\n",
                 rig.Nic->Unrecycled(), gLivePool - rig.Baseline, routes, spares);
    std::abort();
  }
  rig.Nic->ForgetRecycled();
  return 0;
}
