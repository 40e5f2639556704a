// The DHCP4 client against a scripted server on a hub: the whole exchange,
// the lease in the mode data, Parse, retries with back-off, NAK, Stop
// without release, and a service binding that appears later.
#include "net_fixture.h"

#include "netdrivers/wire/dhcp4_packet.h"

namespace emu::test {
namespace {

// These tests act as a DHCP server on an emulated hub and follow the client through its exchange.
// ClientMessage picks the type and transaction id out of a frame the card sent, ServerReply builds
// a matching frame, and Answer joins the two for one step. A test configures a child, calls Start,
// then answers or advances the virtual clock and checks the state in the mode data. The last test
// covers a card whose DHCP service binding appears only after a delay.
const uint8_t kServerMac[6] = {0x02, 0, 0, 0, 0, 0x99};
const uint8_t kCardMac[6] = {0x02, 0, 0, 0, 0, 0x01};
const uint8_t kServerIp[4] = {198, 18, 0, 1}, kLeaseIp[4] = {198, 18, 0, 50};

// Type stays 0 when the message carries no type option, and 0 is not a DHCP message type, so
// Answer never matches it.
struct Seen {
  uint8_t Type = 0;
  uint32_t Xid = 0;
  bool HasRequestedIp = false;
};

// Reads the client's message out of a frame the card sent.
bool ClientMessage(const std::vector<uint8_t> &f, Seen &s) {
  // The length covers 14 bytes of Ethernet, 28 of IPv4 and UDP, the fixed BOOTP part and the
  // 4-byte magic. It is tested first, so the reads below stay inside the frame.
  if (f.size() < 14 + 28 + netwire::kBootpFixed + 4 || net::Get16(f.data() + 12) != 0x0800) return false;
  const uint8_t *m = f.data() + 14 + 28;
  s.Xid = net::Get32(m + 4);
  // The callback gets its state through ctx because a capturing lambda cannot become a plain
  // function pointer. In an option, o[0] is the code, o[1] the length and o[2] the first data
  // byte.
  return netwire::WalkDhcpOptions(m, f.size() - 14 - 28, [](const uint8_t *o, void *ctx) {
    auto *x = static_cast<Seen *>(ctx);
    if (o[0] == 53) x->Type = o[2];
    if (o[0] == 50) x->HasRequestedIp = true;
  }, &s);
}

// Builds a whole broadcast frame from the server. The extra bytes go in as they are before the end
// mark, so a test can add a malformed option.
std::vector<uint8_t> ServerReply(uint8_t type, uint32_t xid, std::vector<uint8_t> extra = {}) {
  std::vector<uint8_t> m(netwire::kBootpFixed + 4, 0);
  m[0] = 2, m[1] = 1, m[2] = 6;
  net::Put32(&m[4], xid);
  memcpy(&m[16], kLeaseIp, 4);
  memcpy(&m[28], kCardMac, 6);
  net::Put32(&m[netwire::kBootpFixed], netwire::kDhcpMagic);
  // Six options: message type, server identifier, subnet mask, router, two DNS servers and lease
  // time. The lease bytes 0x0e10 give 3600 seconds. FullExchange checks this count and order, so
  // changes here affect it.
  std::vector<uint8_t> opts = {53, 1, type, 54, 4, 198, 18, 0, 1, 1, 4, 255, 255, 255, 0,
                               3, 4, 198, 18, 0, 1, 6, 8, 198, 18, 0, 1, 198, 18, 0, 2, 51, 4, 0, 0, 0x0e, 0x10};
  opts.insert(opts.end(), extra.begin(), extra.end());
  opts.push_back(255);
  m.insert(m.end(), opts.begin(), opts.end());
  std::vector<uint8_t> ip(28 + m.size(), 0);
  ip[0] = 0x45;
  net::Put16(&ip[2], uint16_t(ip.size()));
  ip[8] = 64;
  ip[9] = 17;
  memcpy(&ip[12], kServerIp, 4);
  memset(&ip[16], 0xff, 4);
  // Computed after the other header fields are set and while the checksum field is still zero,
  // since the sum covers all 20 header bytes.
  net::Put16(&ip[10], net::Checksum(ip.data(), 20));
  net::Put16(&ip[20], 67);
  net::Put16(&ip[22], 68);
  // The UDP length includes its own 8-byte header. The UDP checksum stays zero, which in IPv4
  // means that none was computed.
  net::Put16(&ip[24], uint16_t(8 + m.size()));
  memcpy(&ip[28], m.data(), m.size());
  const uint8_t bc[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  return EtherFrame(bc, kServerMac, 0x0800, ip);
}

class Dhcp4Test : public NetTest {
protected:
  void SetUp() override { Bring({HubNic("dhcp", 1)}); }
  EFI_DHCP4_PROTOCOL *Configured() {
    auto *d = Protocol<EFI_DHCP4_PROTOCOL>(Child(0, net::kDhcp4ServiceBindingGuid), net::kDhcp4Guid);
    EFI_DHCP4_CONFIG_DATA c{};
    EXPECT_EQ(d->Configure(d, &c), EFI_SUCCESS);
    return d;
  }
  // Answers the next client message of the expected type with reply.
  bool Answer(uint8_t expect, uint8_t reply) {
    // Frames that do not match are taken off the hub and dropped. Reading stops at the first
    // match, so later frames stay for the next call, and false means that none matched.
    for (auto f = Take(peer); !f.empty(); f = Take(peer)) {
      Seen s;
      if (!ClientMessage(f, s) || s.Type != expect) continue;
      // The reply repeats the client's transaction id, without which the client would ignore it.
      auto r = ServerReply(reply, s.Xid);
      peer.Send(r.data(), r.size());
      return true;
    }
    return false;
  }
  net::HubPort peer{"dhcp"};
};

TEST_F(Dhcp4Test, FullExchangeLeavesTheLeaseInTheModeData) {
  auto *d = Configured();
  net::Dhcp4Service *svc = net::Card(0)->Dhcp4;
  EXPECT_FALSE(svc->Listening);  // no exchange: no IPv4 frame is copied to the client
  EFI_EVENT done = WaitEvent();
  ASSERT_EQ(d->Start(d, done), EFI_SUCCESS);
  EXPECT_TRUE(svc->Listening);
  // An exchange is already running, so a second Start is refused.
  EXPECT_EQ(d->Start(d, done), EFI_ALREADY_STARTED);
  ASSERT_TRUE(Answer(netwire::kDhcpDiscover, netwire::kDhcpOffer));
  EFI_DHCP4_MODE_DATA mode;
  d->GetModeData(d, &mode);
  EXPECT_EQ(mode.State, Dhcp4Requesting);
  ASSERT_TRUE(Answer(netwire::kDhcpRequest, netwire::kDhcpAck));
  ASSERT_TRUE(Signalled(done));
  ASSERT_EQ(d->GetModeData(d, &mode), EFI_SUCCESS);
  EXPECT_EQ(mode.State, Dhcp4Bound);
  EXPECT_FALSE(svc->Listening);
  EXPECT_EQ(memcmp(mode.ClientAddress.Addr, kLeaseIp, 4), 0);
  EXPECT_EQ(memcmp(mode.ServerAddress.Addr, kServerIp, 4), 0);
  EXPECT_EQ(memcmp(mode.RouterAddress.Addr, kServerIp, 4), 0);
  const uint8_t mask[4] = {255, 255, 255, 0};
  EXPECT_EQ(memcmp(mode.SubnetMask.Addr, mask, 4), 0);
  EXPECT_EQ(mode.LeaseTime, 3600u);
  ASSERT_NE(mode.ReplyPacket, nullptr);
  UINT32 count = 0;
  // With count 0 and no list, Parse only reports how many options there are. The end mark 255 is
  // not counted.
  ASSERT_EQ(d->Parse(d, mode.ReplyPacket, &count, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(count, 6u);
  std::vector<EFI_DHCP4_PACKET_OPTION *> list(count);
  ASSERT_EQ(d->Parse(d, mode.ReplyPacket, &count, list.data()), EFI_SUCCESS);
  // Index 4 is the fifth option, the DNS servers. Its 8 bytes hold two addresses, and Data[7] is
  // the last byte of 198.18.0.2.
  EXPECT_EQ(list[4]->OpCode, 6);
  EXPECT_EQ(list[4]->Length, 8);
  EXPECT_EQ(list[4]->Data[7], 2);
  ASSERT_EQ(d->Stop(d), EFI_SUCCESS);
  EXPECT_TRUE(Take(peer).empty());  // no release
  d->GetModeData(d, &mode);
  EXPECT_EQ(mode.State, Dhcp4Stopped);
  // Stop also drops the configuration, so Start needs a new Configure first.
  EXPECT_EQ(d->Start(d, done), EFI_NOT_STARTED);
}

TEST_F(Dhcp4Test, RetriesWithDoublingTimeoutsThenFails) {
  auto *d = Protocol<EFI_DHCP4_PROTOCOL>(Child(0, net::kDhcp4ServiceBindingGuid), net::kDhcp4Guid);
  UINT32 timeouts[3] = {1, 2, 4};
  EFI_DHCP4_CONFIG_DATA c{};
  c.DiscoverTryCount = 3;
  c.DiscoverTimeout = timeouts;
  ASSERT_EQ(d->Configure(d, &c), EFI_SUCCESS);
  EFI_EVENT done = WaitEvent();
  uint64_t start = Now100ns();
  ASSERT_EQ(d->Start(d, done), EFI_SUCCESS);
  std::vector<uint64_t> sentAt;
  // The second condition gives up after 20 virtual seconds, so a client that never signals cannot
  // hang the test.
  while (!Signalled(done) && Now100ns() - start < 200000000) {
    // Frames are drained before each clock step, so the first one is recorded at second 0.
    // Dividing by 10000000 turns 100 ns units into whole seconds.
    for (auto f = Take(peer); !f.empty(); f = Take(peer)) sentAt.push_back((Now100ns() - start) / 10000000);
    AdvanceVirtualClock(net::kDhcpTick);
  }
  // The waits of 1 and 2 seconds put the sends at 0, 1 and 1 + 2 = 3. The third wait of 4 seconds
  // ends at 7 with the failure, below the limit of 8 checked next.
  EXPECT_EQ(sentAt, (std::vector<uint64_t>{0, 1, 3}));
  EXPECT_LT(Now100ns() - start, 80000000u);  // failed after 1 + 2 + 4 seconds
  EFI_DHCP4_MODE_DATA mode;
  d->GetModeData(d, &mode);
  EXPECT_EQ(mode.State, Dhcp4Init);
}

TEST_F(Dhcp4Test, NakRestartsDiscoveryAndBadRepliesAreIgnored) {
  auto *d = Configured();
  EFI_EVENT done = WaitEvent();
  ASSERT_EQ(d->Start(d, done), EFI_SUCCESS);
  ASSERT_TRUE(Answer(netwire::kDhcpDiscover, netwire::kDhcpOffer));
  ASSERT_TRUE(Answer(netwire::kDhcpRequest, netwire::kDhcpNak));
  EFI_DHCP4_MODE_DATA mode;
  d->GetModeData(d, &mode);
  // After the NAK the client is back to looking for an offer, and its new discover message is
  // already on the hub.
  EXPECT_EQ(mode.State, Dhcp4Selecting);
  Seen s;
  auto f = Take(peer);
  ASSERT_TRUE(ClientMessage(f, s));
  EXPECT_EQ(s.Type, netwire::kDhcpDiscover);
  // Replies with a bad option length, a wrong transaction id, a bad IP checksum.
  auto bad = ServerReply(netwire::kDhcpOffer, s.Xid, {12, 200, 'x'});
  // Option 12 claims 200 bytes, but only one data byte and the end mark follow, so it runs past
  // the packet.
  peer.Send(bad.data(), bad.size());
  auto wrongXid = ServerReply(netwire::kDhcpOffer, s.Xid + 1);
  peer.Send(wrongXid.data(), wrongXid.size());
  auto badSum = ServerReply(netwire::kDhcpOffer, s.Xid);
  // Offset 14 + 10 is the IPv4 header checksum. Flipping one bit there spoils the frame and leaves
  // the DHCP message intact.
  badSum[14 + 10] ^= 1;
  peer.Send(badSum.data(), badSum.size());
  d->GetModeData(d, &mode);
  EXPECT_EQ(mode.State, Dhcp4Selecting);
  // Accepting any of the three offers would have sent a request.
  EXPECT_TRUE(Take(peer).empty());
  d->Stop(d);
}

VOID EFIAPI Count(EFI_EVENT, VOID *ctx) { ++*static_cast<int *>(ctx); }

class LateDhcp4Test : public NetTest {
protected:
  void SetUp() override {
    NicDesc n = HubNic("late", 1);
    n.Dhcp4 = NicDesc::Dhcp::After;
    // The service binding is due 3 seconds after the start, which the two clock steps in the test
    // are chosen around.
    n.DhcpDelaySeconds = 3;
    Bring({n});
  }
};

TEST_F(LateDhcp4Test, ServiceBindingAppearsLaterAndNotifies) {
  EFI_GUID g = net::kDhcp4ServiceBindingGuid;
  void *p = nullptr;
  EXPECT_NE(bs->HandleProtocol(net::CardHandle(0), &g, &p), EFI_SUCCESS);
  int notified = 0;
  EFI_EVENT ev = nullptr;
  ASSERT_EQ(bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Count, &notified, &ev), EFI_SUCCESS);
  void *reg = nullptr;
  // Registered before the clock moves, so the later installation of the binding cannot be missed.
  ASSERT_EQ(bs->RegisterProtocolNotify(&g, ev, &reg), EFI_SUCCESS);
  AdvanceVirtualClock(20000000);
  EXPECT_EQ(notified, 0);
  // The first step reached 2 seconds, before the delay ran out. This one reaches 4, past the 3
  // seconds, and must bring exactly one notification.
  AdvanceVirtualClock(20000000);
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(bs->HandleProtocol(net::CardHandle(0), &g, &p), EFI_SUCCESS);
}

} // namespace
} // namespace emu::test
