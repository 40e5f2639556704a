// ARP over a hub: answering for every configured station address,
// resolving through a peer, retries then failure on the virtual clock,
// cache expiry, cancel, and the DPC queue the network services use.
#include "net_fixture.h"

#include "netdrivers/wire/arp_packet.h"
#include "firmware/dpc.h"

namespace emu::test {
namespace {

// These tests play the other station on an emulated hub and check how the card's ARP service
// answers, resolves, retries and forgets addresses. ArpFrame builds the peer's packets, peer puts
// them on the hub, and Take collects what the card sent back. Configured must be called before a
// test uses the service, since it creates the child and gives it a station address. Timeouts pass
// only when a test advances the virtual clock. The DpcTest cases use no card: they queue callbacks
// and compare the order recorded in gRan.
const uint8_t kPeerMac[6] = {0x02, 0, 0, 0, 0, 0x99};
const uint8_t kCardMac[6] = {0x02, 0, 0, 0, 0, 0x01};
const uint8_t kBroadcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
// Not const, because the ARP protocol takes its address arguments through non-const pointers.
uint8_t kOurIp[4] = {198, 18, 0, 2}, kSecondIp[4] = {198, 18, 0, 3}, kPeerIp[4] = {198, 18, 0, 1};

// The frame always comes from kPeerMac, both in the Ethernet header and as the ARP sender. A null
// targetMac leaves that field zero, as in a request, where the address is not yet known.
std::vector<uint8_t> ArpFrame(uint16_t op, const uint8_t *dstMac, const uint8_t *senderIp,
                              const uint8_t *targetMac, const uint8_t *targetIp) {
  netwire::ArpPacket p{};
  p.Op = op;
  memcpy(p.SenderMac, kPeerMac, 6);
  memcpy(p.SenderIp, senderIp, 4);
  if (targetMac) memcpy(p.TargetMac, targetMac, 6);
  memcpy(p.TargetIp, targetIp, 4);
  std::vector<uint8_t> body(netwire::kArpBody);
  netwire::BuildArp(p, body.data());
  body.resize(46);  // Ethernet minimum payload: padding must be accepted
  return EtherFrame(dstMac, kPeerMac, 0x0806, body);
}

class ArpTest : public NetTest {
protected:
  void SetUp() override { Bring({HubNic("arp", 1)}); }
  // Each call makes a new child on card 0, so two calls give the card two station addresses. The
  // three zeros select the default entry timeout, retry count and retry timeout, which the expiry
  // and retry tests count on.
  EFI_ARP_PROTOCOL *Configured(uint8_t *ip) {
    auto *a = Protocol<EFI_ARP_PROTOCOL>(Child(0, net::kArpServiceBindingGuid), net::kArpGuid);
    EFI_ARP_CONFIG_DATA c{0x0800, 4, ip, 0, 0, 0};
    EXPECT_EQ(a->Configure(a, &c), EFI_SUCCESS);
    return a;
  }
  // The name must match the hub given to HubNic in SetUp, or the two ends never meet.
  net::HubPort peer{"arp"};
};

TEST_F(ArpTest, AnswersRequestsForEveryConfiguredStationAddress) {
  Configured(kOurIp);
  Configured(kSecondIp);
  uint8_t unknownIp[4] = {198, 18, 0, 77};
  for (uint8_t *target : {kOurIp, kSecondIp, unknownIp}) {
    auto f = ArpFrame(netwire::kArpRequest, kBroadcast, kPeerIp, nullptr, target);
    peer.Send(f.data(), f.size());
    auto reply = Take(peer);
    // This compares pointers, not address bytes, which works because the loop runs over the arrays
    // themselves.
    if (target == unknownIp) {
      EXPECT_TRUE(reply.empty());
      continue;
    }
    ASSERT_GE(reply.size(), 14 + netwire::kArpBody);
    netwire::ArpPacket p;
    ASSERT_TRUE(netwire::ParseArp(reply.data() + 14, reply.size() - 14, p));
    EXPECT_EQ(p.Op, netwire::kArpReply);
    // The answer goes straight to the asker and is not broadcast.
    EXPECT_EQ(memcmp(reply.data(), kPeerMac, 6), 0);
    EXPECT_EQ(memcmp(p.SenderMac, kCardMac, 6), 0);
    EXPECT_EQ(memcmp(p.SenderIp, target, 4), 0);
    EXPECT_EQ(memcmp(p.TargetIp, kPeerIp, 4), 0);
  }
}

TEST_F(ArpTest, ResolvesThroughThePeerThenFromTheCache) {
  auto *a = Configured(kOurIp);
  EFI_EVENT done = WaitEvent();
  uint8_t mac[6] = {};
  // EFI_NOT_READY means that resolution has started. The service writes mac later and then signals
  // done, so both must stay alive until then.
  ASSERT_EQ(a->Request(a, kPeerIp, done, mac), EFI_NOT_READY);
  auto req = Take(peer);
  ASSERT_FALSE(req.empty());
  EXPECT_EQ(memcmp(req.data(), kBroadcast, 6), 0);
  auto reply = ArpFrame(netwire::kArpReply, kCardMac, kPeerIp, kCardMac, kOurIp);
  peer.Send(reply.data(), reply.size());
  ASSERT_TRUE(Signalled(done));
  EXPECT_EQ(memcmp(mac, kPeerMac, 6), 0);
  uint8_t again[6] = {};
  EXPECT_EQ(a->Request(a, kPeerIp, nullptr, again), EFI_SUCCESS);
  EXPECT_EQ(memcmp(again, kPeerMac, 6), 0);
  EXPECT_TRUE(Take(peer).empty());  // no second request on the wire
  // The clock counts in 100 ns units, so this goes one second past the entry timeout.
  AdvanceVirtualClock(net::kArpDefaultEntryTimeout + 10000000);
  EXPECT_EQ(a->Request(a, kPeerIp, nullptr, again), EFI_NOT_READY);  // expired
}

TEST_F(ArpTest, RetriesThenSignalsFailureWithTheAddressLeftZero) {
  auto *a = Configured(kOurIp);
  EFI_EVENT done = WaitEvent();
  uint8_t mac[6] = {};
  ASSERT_EQ(a->Request(a, kPeerIp, done, mac), EFI_NOT_READY);
  int requests = 0;
  // The limit of 40 ticks ends the loop even if done is never signalled. All frames are drained
  // after each tick, so none is left uncounted.
  for (int i = 0; i < 40 && !Signalled(done); ++i) {
    AdvanceVirtualClock(net::kArpTick);
    while (!Take(peer).empty()) ++requests;
  }
  // The first transmission is not a retry, hence the 1.
  EXPECT_EQ(requests, 1 + int(net::kArpDefaultRetries));
  const uint8_t zero[6] = {};
  EXPECT_EQ(memcmp(mac, zero, 6), 0);
  EXPECT_EQ(a->Request(a, kPeerIp, nullptr, mac), EFI_NOT_READY);  // a new attempt starts
}

TEST_F(ArpTest, CancelRemovesTheWaiterAndConfigureRules) {
  auto *a = Configured(kOurIp);
  EFI_EVENT done = WaitEvent();
  uint8_t mac[6] = {};
  ASSERT_EQ(a->Request(a, kPeerIp, done, mac), EFI_NOT_READY);
  EXPECT_EQ(a->Cancel(a, kPeerIp, done), EFI_SUCCESS);
  // The first Cancel removed the waiter, so there is nothing left to find.
  EXPECT_EQ(a->Cancel(a, kPeerIp, done), EFI_NOT_FOUND);
  auto reply = ArpFrame(netwire::kArpReply, kCardMac, kPeerIp, kCardMac, kOurIp);
  // The reply comes after the cancel and must not signal the event.
  peer.Send(reply.data(), reply.size());
  EXPECT_FALSE(Signalled(done));
  EFI_ARP_CONFIG_DATA other{0x0800, 4, kSecondIp, 0, 0, 0};
  // A configured child cannot switch to another station address. It must first be reset with a
  // null configuration, as done below.
  EXPECT_EQ(a->Configure(a, &other), EFI_ACCESS_DENIED);
  // Without a target address the request asks for the broadcast address, which is known at once
  // and needs no event.
  EXPECT_EQ(a->Request(a, nullptr, nullptr, mac), EFI_SUCCESS);
  EXPECT_EQ(memcmp(mac, kBroadcast, 6), 0);
  ASSERT_EQ(a->Configure(a, nullptr), EFI_SUCCESS);
  EXPECT_EQ(a->Request(a, kPeerIp, nullptr, mac), EFI_NOT_STARTED);
}

TEST_F(ArpTest, MalformedPacketsAreIgnored) {
  Configured(kOurIp);
  auto good = ArpFrame(netwire::kArpRequest, kBroadcast, kPeerIp, nullptr, kOurIp);
  // Each case spoils one byte after the 14-byte Ethernet header: hardware type, protocol type, the
  // two address lengths, the operation, and last the first byte of the sender MAC, where 0x01 sets
  // the group bit that no sender may have.
  struct Case {
    size_t Offset;
    uint8_t Value;
  } cases[] = {{14 + 1, 6}, {14 + 3, 0xdd}, {14 + 4, 8}, {14 + 5, 16}, {14 + 7, 9}, {14 + 8, 0x01}};
  for (const Case &c : cases) {
    auto f = good;
    f[c.Offset] = c.Value;
    peer.Send(f.data(), f.size());
    EXPECT_TRUE(Take(peer).empty()) << c.Offset;
  }
  auto shortFrame = good;
  // 20 bytes are too few for an ARP body, which takes 28 for Ethernet and IPv4.
  shortFrame.resize(14 + 20);
  peer.Send(shortFrame.data(), shortFrame.size());
  EXPECT_TRUE(Take(peer).empty());
}

// ---- DPC queue and TPL ----------------------------------------------------------------
std::vector<int> gRan;
// The context pointer carries a small number, not an address, which tells the callbacks apart in
// gRan.
VOID EFIAPI Note(VOID *ctx) { gRan.push_back(int(reinterpret_cast<intptr_t>(ctx))); }
VOID EFIAPI NotifyNote(EFI_EVENT, VOID *ctx) { Note(ctx); }

class DpcTest : public NetTest {
protected:
  void SetUp() override {
    Bring({});
    // gRan is global and would otherwise keep entries from the previous test.
    gRan.clear();
    EFI_GUID g = EFI_DPC_PROTOCOL_GUID;
    ASSERT_EQ(bs->LocateProtocol(&g, nullptr, reinterpret_cast<void **>(&dpc)), EFI_SUCCESS);
  }
  EFI_DPC_PROTOCOL *dpc = nullptr;
};

TEST_F(DpcTest, RunsOnDispatchInPriorityOrderOrWhenThePriorityDrops) {
  // At TPL_NOTIFY nothing queued below runs by itself, so the test decides when each dispatch
  // happens.
  EFI_TPL old = bs->RaiseTPL(TPL_NOTIFY);
  ASSERT_EQ(dpc->QueueDpc(dpc, TPL_CALLBACK, Note, reinterpret_cast<void *>(1)), EFI_SUCCESS);
  ASSERT_EQ(dpc->QueueDpc(dpc, TPL_NOTIFY, Note, reinterpret_cast<void *>(2)), EFI_SUCCESS);
  EXPECT_EQ(dpc->DispatchDpc(dpc), EFI_SUCCESS);  // at TPL_NOTIFY only the NOTIFY one
  EXPECT_EQ(gRan, (std::vector<int>{2}));
  // The level falls to TPL_CALLBACK but not below it, so the callback queued there still waits for
  // an explicit dispatch.
  bs->RestoreTPL(TPL_CALLBACK);
  EXPECT_EQ(gRan, (std::vector<int>{2}));
  EXPECT_EQ(dpc->DispatchDpc(dpc), EFI_SUCCESS);
  EXPECT_EQ(gRan, (std::vector<int>{2, 1}));
  EXPECT_EQ(dpc->DispatchDpc(dpc), EFI_NOT_READY);
  ASSERT_EQ(dpc->QueueDpc(dpc, TPL_CALLBACK, Note, reinterpret_cast<void *>(3)), EFI_SUCCESS);
  bs->RestoreTPL(old);  // below TPL_CALLBACK: it runs by itself
  EXPECT_EQ(gRan, (std::vector<int>{2, 1, 3}));
  EXPECT_EQ(dpc->QueueDpc(dpc, TPL_HIGH_LEVEL + 1, Note, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(dpc->QueueDpc(dpc, TPL_CALLBACK, nullptr, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(DpcTest, StallAtCallbackStillRunsNotifyWork) {
  EFI_EVENT timer = nullptr;
  ASSERT_EQ(bs->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_NOTIFY, NotifyNote, reinterpret_cast<void *>(9),
                            &timer),
            EFI_SUCCESS);
  EFI_TPL old = bs->RaiseTPL(TPL_CALLBACK);
  bs->SetTimer(timer, TimerRelative, 1000);
  // Stall counts microseconds and the timer 100 ns units, so the timer is due after 100 of the
  // 1000 microseconds. TPL_NOTIFY is above the current TPL_CALLBACK, so its callback can run
  // during the stall.
  bs->Stall(1000);
  EXPECT_EQ(gRan, (std::vector<int>{9}));
  bs->RestoreTPL(old);
  bs->CloseEvent(timer);
}

} // namespace
} // namespace emu::test

namespace emu::test {
namespace {

TEST_F(ArpTest, ServiceCanGoAwayAndComeBack) {
  Configured(kOurIp);
  EFI_GUID g = net::kArpServiceBindingGuid;
  void *p = nullptr;
  // Stopping takes the service binding off the card handle while the handle itself stays usable.
  net::StopCardArp(0);
  EXPECT_NE(bs->HandleProtocol(net::CardHandle(0), &g, &p), EFI_SUCCESS);
  auto req = ArpFrame(netwire::kArpRequest, kBroadcast, kPeerIp, nullptr, kOurIp);
  peer.Send(req.data(), req.size());
  EXPECT_TRUE(Take(peer).empty());
  ASSERT_EQ(net::StartCardArp(0), EFI_SUCCESS);
  Configured(kOurIp);
  // The very frame that went unanswered while the service was stopped now gets a reply.
  peer.Send(req.data(), req.size());
  EXPECT_FALSE(Take(peer).empty());
}

} // namespace
} // namespace emu::test
