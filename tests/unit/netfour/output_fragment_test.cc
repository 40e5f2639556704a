// Fragmentation on output: every fragment's header is built in storage the
// driver owns, so the emitted bytes are the datagram's and the consumer's
// transmit buffer is never written. Also the priority rule of the data path:
// link completions arrive at TPL_NOTIFY and nothing the driver runs from them
// may try to raise to TPL_CALLBACK.
#include <cstring>

#include "driver_fixture.h"
#include "wire.h"

namespace netfour_test {
namespace {
using fake::Ip;

const UINT32 kHost = Ip(198, 18, 0, 2), kMask = Ip(255, 255, 255, 0), kPeer = Ip(198, 18, 0, 1);

// RaiseTPL that counts calls asking for a priority below the current one.
inline EFI_RAISE_TPL gRealRaise;
inline int gRaisesBelow;
EFI_TPL EFIAPI CheckedRaise(EFI_TPL New) {
  EFI_TPL old = gRealRaise(New);
  if (New < old) ++gRaisesBelow;
  return old;
}

// AllocatePool that fails the FailAt-th call from now (0: never).
inline EFI_ALLOCATE_POOL gCountedAllocate;
inline int gFailAt;
EFI_STATUS EFIAPI FailingAllocate(EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer) {
  if (gFailAt > 0 && --gFailAt == 0) return EFI_OUT_OF_RESOURCES;
  return gCountedAllocate(Type, Size, Buffer);
}

struct Signals {
  int Count = 0;
  static void EFIAPI Run(EFI_EVENT, void *Context) { ++static_cast<Signals *>(Context)->Count; }
};

// The datagram as fragments on the wire put back together (offset order).
std::vector<UINT8> Reassembled(const std::vector<fake::Frame> &Frames) {
  std::vector<UINT8> whole;
  for (const fake::Frame &f : Frames) {
    wire::Parsed p = wire::Parse(f.Bytes);
    size_t at = (p.FragmentWord & kFragOffsetMask) * 8u;
    if (whole.size() < at + p.Payload.size()) whole.resize(at + p.Payload.size());
    std::copy(p.Payload.begin(), p.Payload.end(), whole.begin() + at);
  }
  return whole;
}

class OutputFragmentTest : public DriverTest {
protected:
  EFI_IP4_PROTOCOL *Child = nullptr;
  void SetUp() override {
    DriverTest::SetUp();
    gRealRaise = Bs.RaiseTPL;
    Bs.RaiseTPL = CheckedRaise;
    gRaisesBelow = 0;
    gCountedAllocate = Bs.AllocatePool;
    Bs.AllocatePool = FailingAllocate;
    gFailAt = 0;
    SetManual(kHost, kMask);
    Nic->ArpTable[kPeer] = fake::Nic::Mac(0x11);
    Child = NewChild();
    EFI_IP4_CONFIG_DATA cfg = StationConfig(kHost, kMask, 1);
    ASSERT_EQ(Child->Configure(Child, &cfg), EFI_SUCCESS);
    Nic->Sent.clear();
  }
  void TearDown() override {
    EXPECT_EQ(gRaisesBelow, 0) << "RaiseTPL calls below the current priority";
    DriverTest::TearDown();
  }
  // Hands Datagram from the peer to the driver in fragments of Piece bytes.
  void InjectFragmented(UINT8 Protocol, const std::vector<UINT8> &Datagram, size_t Piece, UINT16 Id,
                        const std::vector<UINT8> &Options = {}) {
    for (size_t at = 0; at < Datagram.size(); at += Piece) {
      size_t n = Datagram.size() - at < Piece ? Datagram.size() - at : Piece;
      wire::Fields s;
      s.Source = kPeer;
      s.Destination = kHost;
      s.Protocol = Protocol;
      s.Id = Id;
      if (at == 0) s.Options = Options;
      s.FragmentWord = static_cast<UINT16>((at + n < Datagram.size() ? kFragMoreFragments : 0) | at / 8);
      ASSERT_TRUE(Nic->Inject(wire::Datagram(s, {Datagram.begin() + at, Datagram.begin() + at + n})));
    }
  }
};

TEST_F(OutputFragmentTest, FragmentsCarryTheDatagramAndLeaveTheCallersBufferAlone) {
  struct Case {
    const char *Name;
    UINT32 Length, Pieces;
    std::vector<UINT8> Options; // sent with the datagram
    UINT32 LaterHeader;         // header length of the non-first fragments
  } cases[] = {
      {"one caller buffer", 3000, 1, {}, 20},
      {"one caller buffer, exact multiple", 2960, 1, {}, 20},
      {"fragments straddling caller pieces", 5000, 3, {}, 20},
      {"a copied option in every fragment", 4000, 1, {148, 4, 0, 0}, 24},
      {"an uncopied option in the first only", 4000, 2, {7, 7, 4, 0, 0, 0, 0, 0}, 20},
  };
  for (const Case &c : cases) {
    Nic->Sent.clear();
    std::vector<UINT8> data = wire::Bytes(c.Length, 7);
    const std::vector<UINT8> pristine = data;
    std::vector<EFI_IP4_FRAGMENT_DATA> table(c.Pieces);
    for (UINT32 i = 0, at = 0; i < c.Pieces; ++i) {
      UINT32 n = i + 1 < c.Pieces ? c.Length / c.Pieces : c.Length - at;
      table[i] = {n, data.data() + at};
      at += n;
    }
    std::vector<UINT8> txStorage(sizeof(EFI_IP4_TRANSMIT_DATA) + c.Pieces * sizeof(EFI_IP4_FRAGMENT_DATA));
    auto *tx = reinterpret_cast<EFI_IP4_TRANSMIT_DATA *>(txStorage.data());
    tx->DestinationAddress = AddressFromHostOrder(kPeer);
    tx->TotalDataLength = c.Length;
    tx->FragmentCount = c.Pieces;
    std::memcpy(tx->FragmentTable, table.data(), table.size() * sizeof table[0]);
    std::vector<UINT8> options = c.Options;
    tx->OptionsLength = static_cast<UINT32>(options.size());
    tx->OptionsBuffer = options.empty() ? nullptr : options.data();
    Signals done;
    EFI_IP4_COMPLETION_TOKEN token{};
    ASSERT_EQ(rt::gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Signals::Run, &done, &token.Event), EFI_SUCCESS);
    token.Packet.TxData = tx;
    ASSERT_EQ(Child->Transmit(Child, &token), EFI_SUCCESS) << c.Name;
    EXPECT_EQ(done.Count, 1) << c.Name;
    EXPECT_EQ(token.Status, EFI_SUCCESS) << c.Name;
    rt::gBS->CloseEvent(token.Event);

    EXPECT_EQ(data, pristine) << c.Name << ": the caller's transmit buffer was written";
    EXPECT_EQ(std::memcmp(tx->FragmentTable, table.data(), table.size() * sizeof table[0]), 0) << c.Name;
    ASSERT_GE(Nic->Sent.size(), 2u) << c.Name;
    for (const fake::Frame &f : Nic->Sent) {
      wire::Parsed p = wire::Parse(f.Bytes);
      const UINT32 offset = (p.FragmentWord & kFragOffsetMask) * 8u;
      EXPECT_TRUE(p.ChecksumOk) << c.Name << " at " << offset;
      EXPECT_EQ(p.TotalLength, f.Bytes.size()) << c.Name << " at " << offset;
      EXPECT_LE(f.Bytes.size(), 1500u) << c.Name;
      EXPECT_EQ(p.HeaderLength, offset == 0 ? 20 + options.size() : c.LaterHeader) << c.Name << " at " << offset;
      ASSERT_LE(offset + p.Payload.size(), pristine.size()) << c.Name;
      EXPECT_TRUE(std::equal(p.Payload.begin(), p.Payload.end(), pristine.begin() + offset))
          << c.Name << ": the fragment at " << offset << " does not carry the datagram's bytes";
    }
    EXPECT_EQ(Reassembled(Nic->Sent), pristine) << c.Name;
  }
}

// Linux's `ping -s 8000` and pings with options: fragmented requests are
// reassembled and the fragmented reply carries the request's data intact.
TEST_F(OutputFragmentTest, FragmentedEchoRepliesCarryTheRequestsData) {
  struct Case {
    const char *Name;
    size_t Data;
    std::vector<UINT8> Options;
  } cases[] = {
      {"8000 bytes", 8000, {}},
      {"3000 bytes with record route", 3000, {7, 11, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"64 bytes with a timestamp", 56, {68, 12, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  UINT16 id = 40;
  for (const Case &c : cases) {
    Nic->Sent.clear();
    const std::vector<UINT8> echo = wire::Icmp(8, 0, 0x4d2a0001, wire::Bytes(c.Data, 9));
    InjectFragmented(1, echo, 1480, ++id, c.Options);
    ASSERT_FALSE(Nic->Sent.empty()) << c.Name;
    for (const fake::Frame &f : Nic->Sent) EXPECT_TRUE(wire::Parse(f.Bytes).ChecksumOk) << c.Name;
    std::vector<UINT8> reply = Reassembled(Nic->Sent);
    ASSERT_EQ(reply.size(), echo.size()) << c.Name;
    EXPECT_EQ(reply[0], 0) << c.Name;
    EXPECT_EQ(SumBytes(reply.data(), static_cast<UINT32>(reply.size())), 0xFFFF) << c.Name << ": ICMP checksum";
    EXPECT_TRUE(std::equal(echo.begin() + 4, echo.end(), reply.begin() + 4)) << c.Name << ": id, sequence and data";
  }
  EXPECT_EQ(Nic->Unrecycled(), 0u);
}

// A consumer that receives and recycles while pings arrive: the recycle runs
// the driver at TPL_NOTIFY, the link completions too.
TEST_F(OutputFragmentTest, DeliveriesAndRecyclesNeverRaiseBelowThePriority) {
  EFI_IP4_PROTOCOL *udp = NewChild();
  EFI_IP4_CONFIG_DATA cfg = StationConfig(kHost, kMask, 17);
  ASSERT_EQ(udp->Configure(udp, &cfg), EFI_SUCCESS);
  for (int round = 0; round < 3; ++round) {
    Signals got;
    EFI_IP4_COMPLETION_TOKEN rx{};
    ASSERT_EQ(rt::gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Signals::Run, &got, &rx.Event), EFI_SUCCESS);
    ASSERT_EQ(udp->Receive(udp, &rx), EFI_SUCCESS);
    InjectFragmented(1, wire::Icmp(8, 0, 0x00010000u + round, wire::Bytes(3000)), 1480, static_cast<UINT16>(90 + round));
    InjectFragmented(17, wire::Bytes(3000, static_cast<UINT8>(round)), 1480, static_cast<UINT16>(190 + round));
    ASSERT_EQ(got.Count, 1);
    ASSERT_EQ(rx.Status, EFI_SUCCESS);
    EXPECT_EQ(rx.Packet.RxData->DataLength, 3000u);
    rt::gBS->SignalEvent(rx.Packet.RxData->RecycleSignal);
    rt::gBS->CloseEvent(rx.Event);
    Tick();
  }
  EXPECT_EQ(Nic->Unrecycled(), 0u);
}

// An allocation failing anywhere on the echo path (receive, reply, re-arming
// the link receive) loses at most that datagram: no raise below the priority,
// and within a second the link receives again.
TEST_F(OutputFragmentTest, AFailedAllocationOnTheEchoPathLosesOneDatagramOnly) {
  for (int nth = 1; nth <= 12; ++nth) {
    Nic->Sent.clear();
    gFailAt = nth;
    wire::Fields f;
    f.Source = kPeer;
    f.Destination = kHost;
    f.Protocol = 1;
    ASSERT_TRUE(Nic->Inject(wire::Datagram(f, wire::Icmp(8, 0, 0x00020000u + nth, wire::Bytes(56))))) << nth;
    gFailAt = 0;
    EXPECT_EQ(gRaisesBelow, 0) << "allocation " << nth << " failing";
    gRaisesBelow = 0;
    Tick();
    ASSERT_NE(Nic->Receiver(), nullptr) << "the link receive is armed again after allocation " << nth << " failed";
  }
  Nic->ForgetRecycled();
  EXPECT_EQ(Nic->Unrecycled(), 0u);
}
} // namespace
} // namespace netfour_test
