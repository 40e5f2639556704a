// A card on a descriptor link (UDP pair on 127.0.0.1) read only through
// Poll, with no event pump in between: every frame is seen on the first
// Poll after it arrived, however the previous delivery round ended.
#include <unistd.h>

#include "net_fixture.h"

#include "emulator/net/managed_network.h"

namespace emu::test {
namespace {

const uint8_t kCardA[6] = {0x02, 0, 0, 0, 0, 0x0A};
const uint8_t kCardB[6] = {0x02, 0, 0, 0, 0, 0x0B};

NicDesc UdpNic(uint16_t local, uint16_t remote, const uint8_t mac[6]) {
  NicDesc d;
  d.Link = "udp:" + std::to_string(local) + ":" + std::to_string(remote);
  memcpy(d.Mac, mac, 6);
  d.MacSet = true;
  return d;
}

VOID EFIAPI CountCompletion(EFI_EVENT, VOID *ctx) { ++*static_cast<int *>(ctx); }

class LinkPollTest : public NetTest {
protected:
  void SetUp() override {
    uint16_t base = uint16_t(20000 + getpid() % 20000);
    Bring({UdpNic(base, uint16_t(base + 1), kCardA), UdpNic(uint16_t(base + 1), base, kCardB)});
  }
  EFI_MANAGED_NETWORK_PROTOCOL *Configured(size_t card) {
    auto *m = Protocol<EFI_MANAGED_NETWORK_PROTOCOL>(Child(card, net::kMnpServiceBindingGuid), net::kMnpGuid);
    EFI_MANAGED_NETWORK_CONFIG_DATA c{};
    c.ProtocolTypeFilter = 0x0800;
    c.EnableUnicastReceive = TRUE;
    c.DisableBackgroundPolling = TRUE;
    EXPECT_EQ(m->Configure(m, &c), EFI_SUCCESS);
    return m;
  }
};

TEST_F(LinkPollTest, EachFrameIsSeenOnTheFirstPollAfterItArrived) {
  auto *a = Configured(0);
  auto *b = Configured(1);
  int sent = 0, received = 0;
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN tx{}, rx{};
  ASSERT_EQ(bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountCompletion, &sent, &tx.Event), EFI_SUCCESS);
  ASSERT_EQ(bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountCompletion, &received, &rx.Event), EFI_SUCCESS);
  EFI_MAC_ADDRESS dst{};
  memcpy(dst.Addr, kCardB, 6);
  uint8_t payload[4] = {0x45, 0, 0, 0};
  EFI_MANAGED_NETWORK_TRANSMIT_DATA data{};
  data.DestinationAddress = &dst;
  data.ProtocolType = 0x0800;
  data.DataLength = sizeof payload;
  data.FragmentCount = 1;
  data.FragmentTable[0] = {sizeof payload, payload};
  tx.Packet.TxData = &data;
  // Polls with nothing waiting between the frames, and one round that ends
  // on the frame it delivered (the link found empty right after it).
  for (int i = 1; i <= 4; ++i) {
    ASSERT_EQ(b->Receive(b, &rx), EFI_SUCCESS);
    EXPECT_EQ(b->Poll(b), EFI_NOT_READY);
    payload[3] = uint8_t(i);
    ASSERT_EQ(a->Transmit(a, &tx), EFI_SUCCESS);
    ASSERT_EQ(sent, i);
    EXPECT_EQ(b->Poll(b), EFI_SUCCESS) << "frame " << i;
    ASSERT_EQ(received, i) << "frame " << i;
    ASSERT_EQ(rx.Status, EFI_SUCCESS);
    EXPECT_EQ(static_cast<uint8_t *>(rx.Packet.RxData->PacketData)[3], i);
    bs->SignalEvent(rx.Packet.RxData->RecycleEvent);
  }
  bs->CloseEvent(tx.Event);
  bs->CloseEvent(rx.Event);
}

} // namespace
} // namespace emu::test
