// The simple network card and the managed network above it, over a hub:
// copies per child, recycling, transmit completion, filters, groups, queue
// bounds, reconfiguration, cancel and VLAN tagging.
#include "net_fixture.h"

#include <algorithm>
#include <vector>

#include "emulator/net/managed_network.h"
#include "emulator/net/simple_network.h"

namespace emu::test {
namespace {

// Drives the managed network from both ends: child instances on the card, and a raw peer port on
// the same hub. A frame from peer.Send passes each configured child's filters and ends in a
// waiting token or in that child's queue; the received data belongs to the test until it signals
// the RecycleEvent. Transmitted frames go the other way and are read with Take. A child must be
// configured before it can transmit, and Configure with null resets it and aborts its pending
// tokens.
const uint8_t kPeer[6] = {0x02, 0, 0, 0, 0, 0x99};
const uint8_t kCard[6] = {0x02, 0, 0, 0, 0, 0x01};
const uint8_t kBroadcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

EFI_MANAGED_NETWORK_CONFIG_DATA Ipv4Config() {
  EFI_MANAGED_NETWORK_CONFIG_DATA c{};
  c.ProtocolTypeFilter = 0x0800;
  c.EnableUnicastReceive = c.EnableMulticastReceive = c.EnableBroadcastReceive = TRUE;
  // With this set, a reset drops the frames still queued; the queue test needs that to find its
  // second token pending after reconfiguring.
  c.FlushQueuesOnReset = TRUE;
  return c;
}

class MnpTest : public NetTest {
protected:
  void SetUp() override { Bring({HubNic("lan", 1)}); }
  EFI_MANAGED_NETWORK_PROTOCOL *NewChild(EFI_HANDLE *h = nullptr) {
    EFI_HANDLE c = Child(0, net::kMnpServiceBindingGuid);
    if (h) *h = c;
    return Protocol<EFI_MANAGED_NETWORK_PROTOCOL>(c, net::kMnpGuid);
  }
  // As a member, the port is constructed before SetUp brings up the card and outlives TearDown, so
  // it is on the hub for the whole life of the card.
  net::HubPort peer{"lan"};
};

TEST_F(MnpTest, EachChildGetsItsOwnCopyWithItsOwnRecycleEvent) {
  auto *a = NewChild();
  auto *b = NewChild();
  auto cfg = Ipv4Config();
  ASSERT_EQ(a->Configure(a, &cfg), EFI_SUCCESS);
  ASSERT_EQ(b->Configure(b, &cfg), EFI_SUCCESS);
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN ta{WaitEvent(), 0, {}}, tb{WaitEvent(), 0, {}};
  ASSERT_EQ(a->Receive(a, &ta), EFI_SUCCESS);
  ASSERT_EQ(b->Receive(b, &tb), EFI_SUCCESS);
  auto f = EtherFrame(kCard, kPeer, 0x0800, {0x45, 1, 2, 3});
  peer.Send(f.data(), f.size());
  // There is no Poll here: both waiting tokens have to complete without one.
  ASSERT_TRUE(Signalled(ta.Event));
  ASSERT_TRUE(Signalled(tb.Event));
  ASSERT_EQ(ta.Status, EFI_SUCCESS);
  EFI_MANAGED_NETWORK_RECEIVE_DATA *ra = ta.Packet.RxData, *rb = tb.Packet.RxData;
  EXPECT_NE(ra, rb);
  EXPECT_NE(ra->RecycleEvent, rb->RecycleEvent);
  EXPECT_NE(ra->PacketData, rb->PacketData);
  EXPECT_EQ(ra->DataLength, 4u);
  // Two 6-byte addresses and the 2-byte type.
  EXPECT_EQ(ra->HeaderLength, 14u);
  EXPECT_EQ(ra->ProtocolType, 0x0800);
  EXPECT_FALSE(ra->BroadcastFlag);
  EXPECT_EQ(memcmp(ra->SourceAddress, kPeer, 6), 0);
  bs->SignalEvent(ra->RecycleEvent);
  EXPECT_EQ(static_cast<uint8_t *>(rb->PacketData)[0], 0x45);  // b's copy stays valid
  bs->SignalEvent(rb->RecycleEvent);
}

// The last child to take a frame gets the card's own buffer and the card a
// spare one back: frames queued, held and recycled in any order keep their
// bytes, for every child, as the buffers go round.
TEST_F(MnpTest, CopiesKeepTheirBytesWhileTheCardsBuffersCirculate) {
  auto *a = NewChild();
  auto *b = NewChild();
  auto cfg = Ipv4Config();
  ASSERT_EQ(a->Configure(a, &cfg), EFI_SUCCESS);
  ASSERT_EQ(b->Configure(b, &cfg), EFI_SUCCESS);
  std::vector<EFI_MANAGED_NETWORK_RECEIVE_DATA *> held[2];
  EFI_MANAGED_NETWORK_PROTOCOL *children[2] = {a, b};
  for (uint8_t round = 0; round < 3; ++round) {
    for (uint8_t i = 0; i < 4; ++i) {
      // Length and fill byte both identify the frame: lengths are 20, 320, 620 and 920, and frame
      // 3 of round 2 is filled with 2 * 16 + 3 = 35. A buffer handed to the wrong child or reused
      // too early shows up in one of them.
      auto f = EtherFrame(kCard, kPeer, 0x0800, std::vector<uint8_t>(size_t(20 + 300 * i), uint8_t(round * 16 + i)));
      peer.Send(f.data(), f.size());
    }
    // Only a is polled, yet the loop below expects b to have its own four frames as well.
    a->Poll(a);
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < 4; ++i) {
        EFI_MANAGED_NETWORK_COMPLETION_TOKEN t{WaitEvent(), 0, {}};
        ASSERT_EQ(children[c]->Receive(children[c], &t), EFI_SUCCESS);
        ASSERT_TRUE(Signalled(t.Event));
        held[c].push_back(t.Packet.RxData);
      }
    // a's frames go back newest first, b's oldest first; each still holds
    // its own bytes until it goes.
    for (int c = 0; c < 2; ++c) {
      for (size_t k = 0; k < 4; ++k) {
        size_t i = c == 0 ? 3 - k : k;
        EFI_MANAGED_NETWORK_RECEIVE_DATA *rx = held[c][i];
        ASSERT_EQ(rx->DataLength, 20 + 300 * i);
        auto *p = static_cast<const uint8_t *>(rx->PacketData);
        EXPECT_TRUE(std::all_of(p, p + rx->DataLength, [&](uint8_t v) { return v == round * 16 + i; }))
            << "child " << c << " frame " << i << " round " << int(round);
        bs->SignalEvent(rx->RecycleEvent);
      }
      // The pointers are dead once recycled, and index i must again mean frame i in the next
      // round.
      held[c].clear();
    }
  }
}

TEST_F(MnpTest, FramesAreFilteredByTypeAddressAndGroup) {
  auto *m = NewChild();
  auto cfg = Ipv4Config();
  ASSERT_EQ(m->Configure(m, &cfg), EFI_SUCCESS);
  EFI_IP_ADDRESS group{};
  group.v4 = {{224, 1, 2, 3}};
  EFI_MAC_ADDRESS gmac{};
  ASSERT_EQ(m->McastIpToMac(m, FALSE, &group, &gmac), EFI_SUCCESS);
  const uint8_t want[6] = {0x01, 0x00, 0x5e, 0x01, 0x02, 0x03};
  EXPECT_EQ(memcmp(gmac.Addr, want, 6), 0);
  const uint8_t other[6] = {0x02, 0, 0, 0, 0, 0x55};
  struct Case {
    const uint8_t *Dst;
    uint16_t Type;
    bool Joined, Delivered;
  } cases[] = {
      {kCard, 0x0800, false, true},      {kCard, 0x0806, false, false},
      {other, 0x0800, false, false},     {kBroadcast, 0x0800, false, true},
      {want, 0x0800, false, false},      {want, 0x0800, true, true},
  };
  for (const Case &c : cases) {
    // The join lasts beyond its row, so the joined row has to stay last: an earlier one would let
    // the unjoined group row through. The EFI_ALREADY_STARTED check after the loop relies on it
    // too.
    if (c.Joined) ASSERT_EQ(m->Groups(m, TRUE, &gmac), EFI_SUCCESS);
    EFI_MANAGED_NETWORK_COMPLETION_TOKEN t{WaitEvent(), 0, {}};
    ASSERT_EQ(m->Receive(m, &t), EFI_SUCCESS);
    auto f = EtherFrame(c.Dst, kPeer, c.Type, {1, 2, 3, 4});
    peer.Send(f.data(), f.size());
    // Polling even for frames that should be dropped means an unsignalled event shows a filter at
    // work, not a frame still waiting on the hub.
    m->Poll(m);
    EXPECT_EQ(Signalled(t.Event), c.Delivered) << int(c.Dst[5]) << " type " << c.Type;
    // A token that got nothing is still pending and would take the next row's frame, so it is
    // cancelled; the success of Cancel also proves it was pending.
    if (c.Delivered) bs->SignalEvent(t.Packet.RxData->RecycleEvent);
    else EXPECT_EQ(m->Cancel(m, &t), EFI_SUCCESS);
  }
  EXPECT_EQ(m->Groups(m, TRUE, &gmac), EFI_ALREADY_STARTED);
  EXPECT_EQ(m->Groups(m, FALSE, &gmac), EFI_SUCCESS);
  EXPECT_EQ(m->Groups(m, FALSE, &gmac), EFI_NOT_FOUND);
  // The first byte of kPeer is 0x02, whose lowest bit, the group bit, is clear, so this is no
  // multicast address to join.
  EFI_MAC_ADDRESS unicast{};
  memcpy(unicast.Addr, kPeer, 6);
  EXPECT_EQ(m->Groups(m, TRUE, &unicast), EFI_INVALID_PARAMETER);
}

TEST_F(MnpTest, TransmitCompletesOnceAndBuildsTheHeader) {
  auto *m = NewChild();
  // Status starts as EFI_NOT_READY so that the success seen later must have been written by
  // Transmit. The refused call before Configure uses the same token.
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN t{WaitEvent(), EFI_NOT_READY, {}};
  uint8_t payload[3] = {7, 8, 9};
  EFI_MAC_ADDRESS dst{};
  memcpy(dst.Addr, kPeer, 6);
  EFI_MANAGED_NETWORK_TRANSMIT_DATA tx{};
  tx.DestinationAddress = &dst;
  tx.ProtocolType = 0x0800;
  tx.DataLength = 3;
  tx.FragmentCount = 1;
  tx.FragmentTable[0] = {3, payload};
  t.Packet.TxData = &tx;
  EXPECT_EQ(m->Transmit(m, &t), EFI_NOT_STARTED);
  auto cfg = Ipv4Config();
  ASSERT_EQ(m->Configure(m, &cfg), EFI_SUCCESS);
  ASSERT_EQ(m->Transmit(m, &t), EFI_SUCCESS);
  EXPECT_EQ(t.Status, EFI_SUCCESS);
  EXPECT_TRUE(Signalled(t.Event));
  // The check before this one cleared the event, so it reads as unsignalled now.
  EXPECT_FALSE(Signalled(t.Event));
  auto f = Take(peer);
  // A 14-byte header and 3 payload bytes, with no padding to the Ethernet minimum; the last byte,
  // at index 16, is the 9.
  ASSERT_EQ(f.size(), 17u);
  EXPECT_EQ(memcmp(f.data(), kPeer, 6), 0);
  EXPECT_EQ(memcmp(f.data() + 6, kCard, 6), 0);
  EXPECT_EQ(net::Get16(f.data() + 12), 0x0800);
  EXPECT_EQ(f[16], 9);
  tx.DataLength = 4;  // disagrees with the fragments
  EXPECT_EQ(m->Transmit(m, &t), EFI_INVALID_PARAMETER);
  // One byte over the 1500-byte Ethernet payload. DataLength and the fragment agree this time, so
  // only the size can be the reason for the refusal.
  std::vector<uint8_t> big(1501);
  tx.DataLength = 1501;
  tx.FragmentTable[0] = {1501, big.data()};
  EXPECT_EQ(m->Transmit(m, &t), EFI_INVALID_PARAMETER);
}

TEST_F(MnpTest, ReconfigureKeepsThePendingReceiveAndResetAbortsIt) {
  auto *m = NewChild();
  auto cfg = Ipv4Config();
  ASSERT_EQ(m->Configure(m, &cfg), EFI_SUCCESS);
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN t{WaitEvent(), 0, {}};
  ASSERT_EQ(m->Receive(m, &t), EFI_SUCCESS);
  // A token that is already pending can't be queued a second time.
  EXPECT_EQ(m->Receive(m, &t), EFI_ACCESS_DENIED);
  cfg.EnablePromiscuousReceive = TRUE;
  ASSERT_EQ(m->Configure(m, &cfg), EFI_SUCCESS);
  EXPECT_FALSE(Signalled(t.Event));
  const uint8_t other[6] = {0x02, 0, 0, 0, 0, 0x55};
  // Addressed to a third station, so only the promiscuous setting lets it in: the token queued
  // under the old configuration is served under the new one.
  auto f = EtherFrame(other, kPeer, 0x0800, {1});
  peer.Send(f.data(), f.size());
  ASSERT_TRUE(Signalled(t.Event));
  EXPECT_TRUE(t.Packet.RxData->PromiscuousFlag);
  bs->SignalEvent(t.Packet.RxData->RecycleEvent);
  // The token can be used again because it has completed and the Signalled check cleared its
  // event.
  ASSERT_EQ(m->Receive(m, &t), EFI_SUCCESS);
  ASSERT_EQ(m->Configure(m, nullptr), EFI_SUCCESS);
  EXPECT_TRUE(Signalled(t.Event));
  EXPECT_EQ(t.Status, EFI_ABORTED);
  EFI_SIMPLE_NETWORK_MODE mode;
  // The call reports that the child is not configured but still fills in the card's mode, which
  // the next check reads.
  EXPECT_EQ(m->GetModeData(m, nullptr, &mode), EFI_NOT_STARTED);
  EXPECT_EQ(mode.HwAddressSize, 6u);
}

TEST_F(MnpTest, QueueIsBoundedAndCancelEndsTokens) {
  auto *m = NewChild();
  auto cfg = Ipv4Config();
  ASSERT_EQ(m->Configure(m, &cfg), EFI_SUCCESS);
  auto f = EtherFrame(kCard, kPeer, 0x0800, {1});
  for (size_t i = 0; i < net::kMnpChildQueueFrames + 10; ++i) {
    // Byte 14 is the first payload byte, right after the header, and serves as the frame's number.
    // Ten frames more than the queue holds push out numbers 0 to 9, which leaves 10 at the front.
    f[14] = uint8_t(i);
    peer.Send(f.data(), f.size());
  }
  m->Poll(m);
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN t{WaitEvent(), 0, {}};
  ASSERT_EQ(m->Receive(m, &t), EFI_SUCCESS);
  ASSERT_TRUE(Signalled(t.Event));
  EXPECT_EQ(static_cast<uint8_t *>(t.Packet.RxData->PacketData)[0], 10);  // the oldest ten went
  bs->SignalEvent(t.Packet.RxData->RecycleEvent);
  // The reset empties the queue, so the receive posted after reconfiguring finds no frame and
  // stays pending for Cancel.
  m->Configure(m, nullptr);
  m->Configure(m, &cfg);
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN u{WaitEvent(), 0, {}};
  ASSERT_EQ(m->Receive(m, &u), EFI_SUCCESS);
  // t completed earlier, so the child no longer holds it.
  EXPECT_EQ(m->Cancel(m, &t), EFI_NOT_FOUND);
  EXPECT_EQ(m->Cancel(m, &u), EFI_SUCCESS);
  EXPECT_EQ(u.Status, EFI_ABORTED);
  EXPECT_TRUE(Signalled(u.Event));
}

TEST_F(MnpTest, SimpleNetworkStatisticsAndStationAddress) {
  auto *snp = Protocol<EFI_SIMPLE_NETWORK_PROTOCOL>(net::CardHandle(0), net::kSimpleNetworkGuid);
  EXPECT_EQ(snp->Mode->State, uint32_t(EfiSimpleNetworkInitialized));
  EXPECT_TRUE(snp->Mode->MediaPresent);
  auto *m = NewChild();
  auto cfg = Ipv4Config();
  m->Configure(m, &cfg);
  auto f = EtherFrame(kBroadcast, kPeer, 0x0800, {1, 2});
  peer.Send(f.data(), f.size());
  m->Poll(m);
  EFI_NETWORK_STATISTICS st;
  UINTN size = sizeof st;
  ASSERT_EQ(snp->Statistics(snp, FALSE, &size, &st), EFI_SUCCESS);
  EXPECT_EQ(st.RxBroadcastFrames, 1u);
  // The count includes the header: 14 bytes plus 2 of payload.
  EXPECT_EQ(st.RxTotalBytes, 16u);
  // Too small on purpose; the failing call must write the size it needs back into size.
  size = 8;
  EXPECT_EQ(snp->Statistics(snp, TRUE, &size, &st), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, sizeof st);
  EFI_MAC_ADDRESS mc{};
  // A lowest bit of 1 in the first byte marks a group address, which no station may have as its
  // own.
  mc.Addr[0] = 1;
  EXPECT_EQ(snp->StationAddress(snp, FALSE, &mc), EFI_INVALID_PARAMETER);
  EXPECT_EQ(snp->ReceiveFilters(snp, 0x80, 0, FALSE, 0, nullptr), EFI_INVALID_PARAMETER);
  // The media change is made on the card and then read through the managed network child, whose
  // mode data must follow it.
  net::SetCardMedia(0, false);
  EFI_SIMPLE_NETWORK_MODE mode;
  m->GetModeData(m, nullptr, &mode);
  EXPECT_FALSE(mode.MediaPresent);
}

TEST_F(MnpTest, DevicePathEndsInTheMacNode) {
  auto *dp = Protocol<EFI_DEVICE_PATH_PROTOCOL>(net::CardHandle(0), net::kDevicePathGuid);
  const uint8_t *p = reinterpret_cast<const uint8_t *>(dp);
  size_t size = DevicePathSize(dp);
  ASSERT_GT(size, 41u);
  // DevicePathSize counts the 4-byte end node, so stepping back over that and the 37-byte MAC node
  // lands on the node's start. The node is a 4-byte header, a 32-byte address field and the
  // interface type at index 36, where 1 means Ethernet.
  const uint8_t *mac = p + size - 4 - 37;
  EXPECT_EQ(mac[0], MESSAGING_DEVICE_PATH);
  EXPECT_EQ(mac[1], MSG_MAC_ADDR_DP);
  EXPECT_EQ(memcmp(mac + 4, kCard, 6), 0);
  EXPECT_EQ(mac[36], 1);
}

class VlanTest : public NetTest {
protected:
  void SetUp() override { Bring({HubNic("vlan", 1, 5)}); }
  net::HubPort peer{"vlan"};
};

TEST_F(VlanTest, FramesAreTaggedAndOnlyOurVlanIsDelivered) {
  auto *dp = Protocol<EFI_DEVICE_PATH_PROTOCOL>(net::CardHandle(0), net::kDevicePathGuid);
  const uint8_t *p = reinterpret_cast<const uint8_t *>(dp);
  size_t size = DevicePathSize(dp);
  // The VLAN node is 6 bytes, a 4-byte header and the 2-byte id, and sits just before the 4-byte
  // end node. Its subtype is at offset 1, and the low byte of the id is 2 bytes before the end
  // node.
  EXPECT_EQ(p[size - 4 - 6 + 1], MSG_VLAN_DP);
  EXPECT_EQ(p[size - 4 - 2], 5);
  EFI_HANDLE h = Child(0, net::kMnpServiceBindingGuid);
  auto *m = Protocol<EFI_MANAGED_NETWORK_PROTOCOL>(h, net::kMnpGuid);
  auto cfg = Ipv4Config();
  m->Configure(m, &cfg);
  uint8_t payload[2] = {0xaa, 0xbb};
  EFI_MAC_ADDRESS dst{};
  memcpy(dst.Addr, kPeer, 6);
  EFI_MANAGED_NETWORK_TRANSMIT_DATA tx{&dst, nullptr, 0x0800, 2, 0, 1, {{2, payload}}};
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN t{WaitEvent(), 0, {}};
  t.Packet.TxData = &tx;
  ASSERT_EQ(m->Transmit(m, &t), EFI_SUCCESS);
  auto f = Take(peer);
  // The 14-byte header, 4 bytes of tag and 2 of payload. The tag moves the real type from offset
  // 12 to 16, with 0x8100 in its old place and the VLAN id at 14.
  ASSERT_EQ(f.size(), 20u);
  EXPECT_EQ(net::Get16(f.data() + 12), 0x8100);
  EXPECT_EQ(net::Get16(f.data() + 14), 5);
  EXPECT_EQ(net::Get16(f.data() + 16), 0x0800);
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN r{WaitEvent(), 0, {}};
  ASSERT_EQ(m->Receive(m, &r), EFI_SUCCESS);
  for (uint16_t vid : {7, 5}) {
    // The tag's id in network byte order, then the inner type 0x0800 and one data byte, so a
    // delivered frame has DataLength 1 once the tag is taken off.
    std::vector<uint8_t> body = {0, uint8_t(vid), 0x08, 0x00, 0x45};
    auto in = EtherFrame(kCard, kPeer, 0x8100, body);
    peer.Send(in.data(), in.size());
  }
  ASSERT_TRUE(Signalled(r.Event));
  EXPECT_EQ(r.Packet.RxData->DataLength, 1u);
  EXPECT_EQ(r.Packet.RxData->ProtocolType, 0x0800);
  bs->SignalEvent(r.Packet.RxData->RecycleEvent);
  // Had both frames passed, the first would have completed r and the second would be queued for
  // r2. An unsignalled r2 therefore shows that just one got through.
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN r2{WaitEvent(), 0, {}};
  ASSERT_EQ(m->Receive(m, &r2), EFI_SUCCESS);
  EXPECT_FALSE(Signalled(r2.Event));  // the VLAN 7 frame was not ours
  // Null cancels every pending token of the child. r2 lives on this stack frame, which is gone
  // before TearDown runs, so it must not stay queued.
  m->Cancel(m, nullptr);
}

} // namespace
} // namespace emu::test
