// Output, input, ICMP and IGMP through a started driver on the fake link.
#include <cstring>

#include "driver_fixture.h"
#include "wire.h"

namespace netfour_test {
namespace {
using fake::Ip;

// All addresses are kept in host order and converted where a protocol structure is filled. kPeer
// shares the /24 with kHost; kRemote lies outside it and needs a route.
const UINT32 kHost = Ip(198, 18, 0, 2), kMask = Ip(255, 255, 255, 0);
const UINT32 kPeer = Ip(198, 18, 0, 1), kRemote = Ip(198, 19, 7, 7);

// Counts the signals instead of noting that one came, so a token completed twice is caught as well
// as one never completed.
struct Completion {
  int Signals = 0;
  static void EFIAPI Run(EFI_EVENT, void *Context) { ++static_cast<Completion *>(Context)->Signals; }
};

// A token with its own event and (for transmit) its data and fragment table.
struct Token {
  EFI_IP4_COMPLETION_TOKEN T{};
  // The event holds the address of this member as its context, so a Token has to stay where it was
  // constructed.
  Completion Done;
  std::vector<UINT8> Data;
  // Raw bytes, because the transmit structure ends in a fragment table whose length is known only
  // at run time.
  std::vector<UINT8> TxStorage;
  EFI_IP4_TRANSMIT_DATA *Tx() { return reinterpret_cast<EFI_IP4_TRANSMIT_DATA *>(TxStorage.data()); }
  Token() { rt::gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Completion::Run, &Done, &T.Event); }
  // Closes whatever event the token holds at this moment. A test that lends it another token's
  // event must put its own back first, or one event is closed twice and the other not at all.
  ~Token() { rt::gBS->CloseEvent(T.Event); }
  // Data split into Pieces fragments.
  void Transmit(UINT32 Destination, size_t Length, UINT32 Pieces = 1) {
    Data = wire::Bytes(Length);
    // The zero fill leaves the options and the other optional fields empty, so a test sets only
    // what it is about.
    TxStorage.assign(sizeof(EFI_IP4_TRANSMIT_DATA) + Pieces * sizeof(EFI_IP4_FRAGMENT_DATA), 0);
    EFI_IP4_TRANSMIT_DATA *tx = Tx();
    tx->DestinationAddress = DriverTest::AddressFromHostOrder(Destination);
    tx->TotalDataLength = static_cast<UINT32>(Length);
    tx->FragmentCount = Pieces;
    size_t at = 0;
    for (UINT32 i = 0; i < Pieces; ++i) {
      // The last piece takes what the division leaves over: 100 bytes in 3 pieces become 33, 33
      // and 34.
      size_t n = i + 1 < Pieces ? Length / Pieces : Length - at;
      tx->FragmentTable[i] = {static_cast<UINT32>(n), Data.data() + at};
      at += n;
    }
    T.Packet.TxData = tx;
  }
};

class DataPathTest : public DriverTest {
protected:
  EFI_IP4_PROTOCOL *Child = nullptr;
  void SetUp() override {
    DriverTest::SetUp();
    SetManual(kHost, kMask);
    // With this entry the peer's address resolves at once, so a frame to it is in Sent when
    // Transmit returns. Tests that want a waiting frame use a host without an entry.
    Nic->ArpTable[kPeer] = fake::Nic::Mac(0x11);
    Child = Configured(StationConfig(kHost, kMask));
    // Whatever the set-up sent is forgotten, so the tests can count their own frames from zero.
    Nic->Sent.clear();
  }
  EFI_IP4_PROTOCOL *Configured(EFI_IP4_CONFIG_DATA Cfg) {
    EFI_IP4_PROTOCOL *c = NewChild();
    EXPECT_EQ(c->Configure(c, &Cfg), EFI_SUCCESS);
    return c;
  }
  // FragWord is the header's flags and offset in one word, the offset in units of 8 bytes.
  // Fragments belong together only if they share Id. The ASSERT inside ends just this helper, not
  // the test that called it.
  void InjectFrom(UINT32 Source, UINT8 Protocol, const std::vector<UINT8> &Payload, UINT16 FragWord = 0,
                  UINT16 Id = 1) {
    wire::Fields s;
    s.Source = Source;
    s.Destination = kHost;
    s.Protocol = Protocol;
    s.FragmentWord = FragWord;
    s.Id = Id;
    ASSERT_TRUE(Nic->Inject(wire::Datagram(s, Payload)));
  }
};

TEST_F(DataPathTest, ADatagramOverTheMtuLeavesInThreeFragmentsLastFirst) {
  Token t;
  // The caller's three pieces of 1000 bytes do not line up with the 1480 bytes that fit into a
  // frame, so fragments have to be put together across piece boundaries.
  t.Transmit(kPeer, 3000, 3);
  ASSERT_EQ(Child->Transmit(Child, &t.T), EFI_SUCCESS);
  ASSERT_EQ(Nic->Sent.size(), 3u);
  // An MTU of 1500 leaves 1480 bytes behind the 20-byte header. 3000 bytes give 1480, 1480 and 40,
  // at the offsets 0, 1480 and 2960; divided by 8 these are 0, 185 and 370. The last piece goes
  // first and is the one without the more-fragments flag.
  const UINT16 words[] = {370, kFragMoreFragments | 185, kFragMoreFragments | 0};
  const size_t sizes[] = {40, 1480, 1480};
  const UINT32 offsets[] = {2960, 1480, 0};
  for (int i = 0; i < 3; ++i) {
    wire::Parsed p = wire::Parse(Nic->Sent[i].Bytes);
    EXPECT_TRUE(p.ChecksumOk);
    EXPECT_EQ(p.FragmentWord, words[i]);
    EXPECT_EQ(p.Payload.size(), sizes[i]);
    // The receiver groups fragments by this number, so it has to be the same in all three.
    EXPECT_EQ(p.Id, wire::Parse(Nic->Sent[0].Bytes).Id);
    EXPECT_EQ(p.Ttl, 64);
    EXPECT_EQ(p.Source, kHost);
    EXPECT_TRUE(std::equal(p.Payload.begin(), p.Payload.end(), t.Data.begin() + offsets[i]));
    EXPECT_EQ(std::memcmp(Nic->Sent[i].Destination.Addr, fake::Nic::Mac(0x11).Addr, 6), 0);
  }
  // Three frames, but one token: it completes once, when the whole datagram is done.
  EXPECT_EQ(t.Done.Signals, 1);
  EXPECT_EQ(t.T.Status, EFI_SUCCESS);
}

TEST_F(DataPathTest, ExactlyTheMtuIsNotFragmentedAndDfRefusesMore) {
  Token t;
  // 1480 bytes and the 20-byte header make exactly 1500.
  t.Transmit(kPeer, 1480);
  ASSERT_EQ(Child->Transmit(Child, &t.T), EFI_SUCCESS);
  ASSERT_EQ(Nic->Sent.size(), 1u);
  EXPECT_EQ(wire::Parse(Nic->Sent[0].Bytes).FragmentWord, 0);
  EFI_IP4_CONFIG_DATA cfg = StationConfig(kHost, kMask);
  cfg.DoNotFragment = TRUE;
  ASSERT_EQ(Child->Configure(Child, &cfg), EFI_SUCCESS);
  Token big;
  big.Transmit(kPeer, 1481);
  // 1481 bytes would need a second fragment, which the flag forbids, so the call fails at once
  // instead of queueing the token.
  EXPECT_EQ(Child->Transmit(Child, &big.T), EFI_BAD_BUFFER_SIZE);
  Token fits;
  fits.Transmit(kPeer, 1480);
  ASSERT_EQ(Child->Transmit(Child, &fits.T), EFI_SUCCESS);
  EXPECT_EQ(wire::Parse(Nic->Sent.back().Bytes).FragmentWord, kFragDontFragment);
}

TEST_F(DataPathTest, TransmitRefusals) {
  // Each row spoils one thing in a token that is otherwise valid: 100 bytes in two pieces of 50.
  struct Case {
    const char *Name;
    void (*Spoil)(Token &);
    EFI_STATUS Expect;
  } cases[] = {
      {"no data", [](Token &t) { t.Tx()->TotalDataLength = 0; }, EFI_INVALID_PARAMETER},
      {"no fragments", [](Token &t) { t.Tx()->FragmentCount = 0; }, EFI_INVALID_PARAMETER},
      {"lengths one short", [](Token &t) { t.Tx()->FragmentTable[1].FragmentLength -= 1; }, EFI_INVALID_PARAMETER},
      {"empty fragment", [](Token &t) { t.Tx()->FragmentTable[0].FragmentLength = 0; }, EFI_INVALID_PARAMETER},
      {"null fragment", [](Token &t) { t.Tx()->FragmentTable[0].FragmentBuffer = nullptr; }, EFI_INVALID_PARAMETER},
      {"above 64 KiB", [](Token &t) { t.Tx()->TotalDataLength = 0x10000; }, EFI_BAD_BUFFER_SIZE},
      {"no event", [](Token &t) { t.T.Event = nullptr; }, EFI_INVALID_PARAMETER},
      {"41 option bytes",
       [](Token &t) {
         // Static, because the lambda has returned by the time Transmit reads the options.
         static UINT8 o[41];
         t.Tx()->OptionsLength = 41;
         t.Tx()->OptionsBuffer = o;
       },
       EFI_INVALID_PARAMETER},
      {"loose route pointer 8",
       [](Token &t) {
         // The option says 7 bytes long, which leaves room for one address, at pointer 4. Pointer
         // 8 lies behind the option's end.
         static UINT8 o[8] = {131, 7, 8, 1, 2, 3, 4, 0};
         t.Tx()->OptionsLength = 8;
         t.Tx()->OptionsBuffer = o;
       },
       EFI_INVALID_PARAMETER},
      {"options without buffer", [](Token &t) { t.Tx()->OptionsLength = 4; }, EFI_INVALID_PARAMETER},
  };
  for (const Case &c : cases) {
    Token t;
    t.Transmit(kPeer, 100, 2);
    EFI_EVENT saved = t.T.Event;
    c.Spoil(t);
    EXPECT_EQ(Child->Transmit(Child, &t.T), c.Expect) << c.Name;
    // The "no event" row has cleared the field; putting the event back lets the destructor close
    // it.
    t.T.Event = saved;
  }
  EXPECT_EQ(Child->Transmit(Child, nullptr), EFI_INVALID_PARAMETER);
  // Every refusal came before anything reached the link, so not even the first part of a bad
  // datagram was sent.
  EXPECT_TRUE(Nic->Sent.empty());
}

TEST_F(DataPathTest, ThirtyNineOptionBytesMakeASixtyByteHeader) {
  Token t;
  t.Transmit(kPeer, 100);
  static UINT8 o[39];
  std::memset(o, 1, sizeof o); // NOPs
  // 39 is no multiple of 4, so the header is padded by one byte: 20 + 39 + 1 = 60, the largest
  // size the header length field can state.
  t.Tx()->OptionsLength = 39;
  t.Tx()->OptionsBuffer = o;
  ASSERT_EQ(Child->Transmit(Child, &t.T), EFI_SUCCESS);
  wire::Parsed p = wire::Parse(Nic->Sent.back().Bytes);
  EXPECT_EQ(p.HeaderLength, 60u);
  EXPECT_TRUE(p.ChecksumOk);
  // Index 39 is the padding byte, the first behind the caller's 39. Zero is the End of Options
  // type.
  EXPECT_EQ(p.Options[39], 0) << "End appended";
}

TEST_F(DataPathTest, UnresolvedNextHopsWaitAndFailWithNoMapping) {
  // No table entry exists for this host, so its frames stay queued until ResolveArp is called.
  const UINT32 stranger = Ip(198, 18, 0, 77);
  Token a, b;
  a.Transmit(stranger, 64);
  b.Transmit(stranger, 64);
  ASSERT_EQ(Child->Transmit(Child, &a.T), EFI_SUCCESS);
  EFI_EVENT own = b.T.Event;
  // Borrowing the other token's event shows that a queued token blocks its event, not just its own
  // address. The event is put back below so that each token closes its own.
  b.T.Event = a.T.Event;
  EXPECT_EQ(Child->Transmit(Child, &b.T), EFI_ACCESS_DENIED) << "two tokens, one event";
  EXPECT_EQ(Child->Transmit(Child, &a.T), EFI_ACCESS_DENIED) << "the same token twice";
  b.T.Event = own;
  EXPECT_TRUE(Nic->Sent.empty());
  Nic->ResolveArp(); // nobody answers
  EXPECT_EQ(a.Done.Signals, 1);
  // Transmit itself had succeeded; the failure to resolve is reported through the token's status
  // and event.
  EXPECT_EQ(a.T.Status, EFI_NO_MAPPING);
  // A later answer lets frames through.
  Nic->ArpTable[stranger] = fake::Nic::Mac(0x77);
  // The failed attempt is not held against the host: once it answers, the next datagram goes out.
  ASSERT_EQ(Child->Transmit(Child, &b.T), EFI_SUCCESS);
  EXPECT_EQ(Nic->Sent.size(), 1u);
}

TEST_F(DataPathTest, ArpResolutionReleasesWaitingFramesAndCancelAbortsThem) {
  const UINT32 late = Ip(198, 18, 0, 88);
  Token a, b;
  a.Transmit(late, 64);
  // This datagram is waiting as three fragments, so the cancel has to remove them all.
  b.Transmit(late, 3000, 2);
  ASSERT_EQ(Child->Transmit(Child, &a.T), EFI_SUCCESS);
  ASSERT_EQ(Child->Transmit(Child, &b.T), EFI_SUCCESS);
  EXPECT_EQ(Child->Cancel(Child, &b.T), EFI_SUCCESS);
  EXPECT_EQ(b.Done.Signals, 1);
  EXPECT_EQ(b.T.Status, EFI_ABORTED);
  Nic->ArpTable[late] = fake::Nic::Mac(0x88);
  Nic->ResolveArp();
  EXPECT_EQ(a.Done.Signals, 1);
  EXPECT_EQ(a.T.Status, EFI_SUCCESS);
  // Only the first token's single frame leaves; a fragment of the cancelled one would raise the
  // count.
  EXPECT_EQ(Nic->Sent.size(), 1u);
  Token unknown;
  // A token that was never queued is not found, while a null token means all of them and succeeds
  // even when nothing is pending.
  EXPECT_EQ(Child->Cancel(Child, &unknown.T), EFI_NOT_FOUND);
  EXPECT_EQ(Child->Cancel(Child, nullptr), EFI_SUCCESS);
}

// Each allocation a transmit makes fails in turn, for a resolved peer, a
// host that waits for ARP, a fragmented datagram and a broadcast: Transmit
// fails with Out of Resources and leaves nothing behind (the same token goes
// through afterwards), or it succeeds; the teardown finds no block left.
TEST_F(DataPathTest, EveryFailedAllocationOfATransmitIsUndone) {
  const struct {
    const char *Name;
    UINT32 To;
    size_t Length;
    UINT32 Pieces;
  } cases[] = {
      {"resolved", kPeer, 64, 1},
      {"waits for ARP", Ip(198, 18, 0, 99), 64, 1},
      {"fragmented", kPeer, 3000, 2},
      {"broadcast", Ip(198, 18, 0, 255), 10, 1},
  };
  for (const auto &c : cases) {
    bool reachedEnd = false;
    // Advances the failing allocation by one each round until a transmit gets by without reaching
    // it. The bound of 64 ends the loop if that never happens, and the check below then reports
    // it.
    for (long k = 0; !reachedEnd && k < 64; ++k) {
      Token t;
      t.Transmit(c.To, c.Length, c.Pieces);
      gFailAllocationIn = k;
      EFI_STATUS s = Child->Transmit(Child, &t.T);
      // The counter is still armed, so the transmit made fewer allocations than this round asked
      // for and every one of them has had its turn.
      reachedEnd = gFailAllocationIn >= 0;  // no k-th allocation came
      gFailAllocationIn = -1;
      if (EFI_ERROR(s)) {
        EXPECT_EQ(s, EFI_OUT_OF_RESOURCES) << c.Name << ", allocation " << k;
        EXPECT_EQ(t.Done.Signals, 0) << c.Name << ", allocation " << k;
        // The same token is sent again: had the failed call left it in the queue, this would be
        // refused with access denied.
        EXPECT_EQ(Child->Transmit(Child, &t.T), EFI_SUCCESS) << c.Name << ": the token was left behind";
      }
      // The token dies at the end of this round, so a datagram still waiting for ARP must be taken
      // back first. The status is ignored because a completed token is no longer there to cancel.
      Child->Cancel(Child, &t.T);
      Child->Poll(Child);
    }
    EXPECT_TRUE(reachedEnd) << c.Name;
  }
}

TEST_F(DataPathTest, SubnetBroadcastUsesTheBroadcastMacWithoutArp) {
  Token t;
  t.Transmit(Ip(198, 18, 0, 255), 10);
  ASSERT_EQ(Child->Transmit(Child, &t.T), EFI_SUCCESS);
  ASSERT_EQ(Nic->Sent.size(), 1u);
  EXPECT_EQ(Nic->Sent[0].Destination.Addr[0], 0xFF);
  EXPECT_EQ(Nic->Sent[0].Destination.Addr[5], 0xFF);
}

TEST_F(DataPathTest, RemoteDestinationsGoThroughTheGateway) {
  Token t;
  t.Transmit(kRemote, 10);
  EXPECT_EQ(Child->Transmit(Child, &t.T), EFI_NOT_FOUND) << "no route yet";
  std::vector<UINT8> gw(4);
  WriteBe32(gw.data(), kPeer);
  ASSERT_EQ(Config()->SetData(Config(), Ip4Config2DataTypeGateway, 4, gw.data()), EFI_SUCCESS);
  // A child on the default address is used here, because the gateway was set for the default
  // address's configuration; the first child has an address of its own.
  EFI_IP4_PROTOCOL *fresh = NewChild();
  EFI_IP4_CONFIG_DATA cfg = StationConfig(0, 0);
  cfg.UseDefaultAddress = TRUE;
  ASSERT_EQ(fresh->Configure(fresh, &cfg), EFI_SUCCESS);
  Token r;
  r.Transmit(kRemote, 10);
  ASSERT_EQ(fresh->Transmit(fresh, &r.T), EFI_SUCCESS);
  ASSERT_EQ(Nic->Sent.size(), 1u);
  EXPECT_EQ(wire::Parse(Nic->Sent[0].Bytes).Destination, kRemote);
  // The IP header still names the remote host; only the link address is the gateway's.
  EXPECT_EQ(Nic->Sent[0].Destination.Addr[5], 0x11) << "the gateway's MAC";
}

// A receive token and the datagram it delivers. Rx and Data may be used only after a successful
// completion and before Recycle, which hands the memory back to the driver.
struct Received {
  Token Tk;
  EFI_IP4_RECEIVE_DATA *Rx() { return Tk.T.Packet.RxData; }
  // Joins the fragments into a copy, so tests can compare contents without caring how many buffers
  // the driver used.
  std::vector<UINT8> Data() {
    std::vector<UINT8> d;
    for (UINT32 i = 0; i < Rx()->FragmentCount; ++i) {
      auto *b = static_cast<UINT8 *>(Rx()->FragmentTable[i].FragmentBuffer);
      d.insert(d.end(), b, b + Rx()->FragmentTable[i].FragmentLength);
    }
    return d;
  }
  void Recycle() { rt::gBS->SignalEvent(Rx()->RecycleSignal); }
};

TEST_F(DataPathTest, AReceivedDatagramReachesTheChildAndIsRecycled) {
  Received r;
  ASSERT_EQ(Child->Receive(Child, &r.Tk.T), EFI_SUCCESS);
  std::vector<UINT8> payload = wire::Bytes(28);
  wire::Fields s;
  s.Source = kPeer;
  s.Destination = kHost;
  std::vector<UINT8> frame = wire::Datagram(s, payload);
  // 20 bytes of header and 28 of data make 48, so 12 bytes of padding follow that must not be
  // delivered.
  frame.resize(60); // Ethernet minimum: link padding
  ASSERT_TRUE(Nic->Inject(frame));
  ASSERT_EQ(r.Tk.Done.Signals, 1);
  ASSERT_EQ(r.Tk.T.Status, EFI_SUCCESS);
  EXPECT_EQ(r.Data(), payload) << "trimmed to the total length";
  EXPECT_EQ(r.Rx()->HeaderLength, 20u);
  EXPECT_EQ(fake::HostOf(&r.Rx()->Header->SourceAddress), kPeer);
  // The link's frame stays out as long as the child holds the datagram, because it is lent and not
  // copied.
  EXPECT_EQ(Nic->Unrecycled(), 1u);
  r.Recycle();
  EXPECT_EQ(Nic->Unrecycled(), 0u);
  EXPECT_NE(Nic->Receiver(), nullptr) << "re-armed";
}

// The records a datagram passes through (link receive, loan, link transmit)
// are kept for the next one: each datagram still reads as its own, and a
// datagram on loan outlives its child and the interface (the pool check of
// the fixture catches a record kept or freed wrongly).
TEST_F(DataPathTest, RecordsServeTheNextDatagramAndLoansOutliveTheirChild) {
  // Large and small sizes alternate, so a reused record that kept an old length or old bytes would
  // show up in the comparison.
  for (size_t size : {28u, 900u, 12u, 900u}) {
    Received r;
    ASSERT_EQ(Child->Receive(Child, &r.Tk.T), EFI_SUCCESS);
    std::vector<UINT8> payload = wire::Bytes(size);
    // Marks the datagram with its size: 900 is stored as 132, its low byte. Rounds of different
    // size therefore differ from the first byte on.
    payload[0] = static_cast<UINT8>(size);
    InjectFrom(kPeer, 17, payload);
    ASSERT_EQ(r.Tk.Done.Signals, 1);
    ASSERT_EQ(r.Tk.T.Status, EFI_SUCCESS);
    EXPECT_EQ(r.Data(), payload);
    EXPECT_EQ(r.Rx()->FragmentCount, 1u);
    // Sent while the received datagram is still on loan, so the two directions must not share a
    // record.
    Token t;
    t.Transmit(kPeer, size);
    ASSERT_EQ(Child->Transmit(Child, &t.T), EFI_SUCCESS);
    EXPECT_EQ(t.Done.Signals, 1);
    EXPECT_EQ(t.T.Status, EFI_SUCCESS);
    r.Recycle();
    r.Recycle();  // a second recycle of the same datagram changes nothing
    EXPECT_EQ(Nic->Unrecycled(), 0u);
  }
  ASSERT_EQ(Nic->Sent.size(), 4u);
  EXPECT_EQ(wire::Parse(Nic->Sent[3].Bytes).TotalLength, 20u + 900u);
  // One datagram recycled (its loan kept as the spare), one still on loan
  // when the child goes.
  Received recycled, kept;
  // Tokens are served in the order they were queued: the 30-byte datagram goes to the first, the
  // 64-byte one to the second.
  ASSERT_EQ(Child->Receive(Child, &recycled.Tk.T), EFI_SUCCESS);
  ASSERT_EQ(Child->Receive(Child, &kept.Tk.T), EFI_SUCCESS);
  std::vector<UINT8> payload = wire::Bytes(64);
  InjectFrom(kPeer, 17, wire::Bytes(30));
  InjectFrom(kPeer, 17, payload);
  ASSERT_EQ(kept.Tk.Done.Signals, 1);
  recycled.Recycle();
  Service->ServiceBinding.DestroyChild(&Service->ServiceBinding, Children.back());
  // The destroyed child's handle is dropped from the list, so that the fixture does not destroy it
  // again.
  Children.pop_back();
  EXPECT_EQ(kept.Data(), payload) << "still on loan";
  // The frame is still out although its child is gone; it comes back when the recycle event is
  // signalled.
  EXPECT_EQ(Nic->Unrecycled(), 1u);
  kept.Recycle();
  EXPECT_EQ(Nic->Unrecycled(), 0u);
}

TEST_F(DataPathTest, MalformedHeadersAreDroppedAndCounted) {
  // Each row damages a good datagram of 60 bytes. The last row is the exception: a checksum field
  // of zero is taken as "not computed" and the datagram is delivered.
  struct Case {
    const char *Name;
    void (*Spoil)(std::vector<UINT8> &);
    bool Delivered;
  } cases[] = {
      {"IHL 4", [](std::vector<UINT8> &d) { d[0] = 0x44; }, false},
      {"version 6", [](std::vector<UINT8> &d) { d[0] = 0x65; }, false},
      {"total length past the frame", [](std::vector<UINT8> &d) { WriteBe16(&d[2], 200); }, false},
      {"IHL past the total length", [](std::vector<UINT8> &d) { d[0] = 0x4F; }, false},
      {"bad checksum", [](std::vector<UINT8> &d) { d[10] ^= 0x40; }, false},
      {"truncated header", [](std::vector<UINT8> &d) { d.resize(19); }, false},
      {"checksum field zero", [](std::vector<UINT8> &d) { d[10] = d[11] = 0; }, true},
  };
  for (const Case &c : cases) {
    Received r;
    ASSERT_EQ(Child->Receive(Child, &r.Tk.T), EFI_SUCCESS);
    wire::Fields s;
    s.Source = kPeer;
    s.Destination = kHost;
    std::vector<UINT8> d = wire::Datagram(s, wire::Bytes(40));
    if (c.Spoil) c.Spoil(d);
    ASSERT_TRUE(Nic->Inject(d)) << c.Name;
    EXPECT_EQ(r.Tk.Done.Signals, c.Delivered ? 1 : 0) << c.Name;
    if (c.Delivered) r.Recycle();
    // In the rows that drop the datagram the receive token is still queued, and it must leave the
    // queue before it goes out of scope.
    Child->Cancel(Child, nullptr);
  }
  // Six of the seven rows are dropped; the one with the zero checksum must not be counted.
  EXPECT_EQ(Service->Counters.BadHeader, 6u);
  EXPECT_EQ(Nic->Unrecycled(), 0u);
}

TEST_F(DataPathTest, FragmentsReassembleInReverseAndExpireOtherwise) {
  Received r;
  ASSERT_EQ(Child->Receive(Child, &r.Tk.T), EFI_SUCCESS);
  std::vector<UINT8> whole = wire::Bytes(3000);
  // The same cuts as on the way out: 1480, 1480 and 40 bytes, at the offsets 0, 185 and 370 in
  // units of 8.
  std::vector<UINT8> last(whole.begin() + 2960, whole.end()), mid(whole.begin() + 1480, whole.begin() + 2960),
      first(whole.begin(), whole.begin() + 1480);
  InjectFrom(kPeer, 17, last, 370, 9);
  InjectFrom(kPeer, 17, mid, kFragMoreFragments | 185, 9);
  // The final piece came first and fixed the total length of 3000, yet nothing may be delivered
  // while the first 1480 bytes are absent.
  EXPECT_EQ(r.Tk.Done.Signals, 0);
  InjectFrom(kPeer, 17, first, kFragMoreFragments, 9);
  ASSERT_EQ(r.Tk.Done.Signals, 1);
  EXPECT_EQ(r.Data(), whole);
  r.Recycle();
  EXPECT_EQ(Nic->Unrecycled(), 0u) << "every fragment frame given back";

  InjectFrom(kPeer, 17, first, kFragMoreFragments, 10); // never completed
  // A fragment that is not the last must be a multiple of 8 bytes long, or the next one could not
  // state its offset.
  InjectFrom(kPeer, 17, std::vector<UINT8>(first.begin(), first.begin() + 13), kFragMoreFragments | 400, 11);
  EXPECT_EQ(Service->Counters.BadFragment, 1u) << "a non-final fragment of 13 bytes";
  InjectFrom(kPeer, 17, first, kFragDontFragment | kFragMoreFragments, 12);
  EXPECT_EQ(Service->Counters.BadFragment, 2u) << "DF on a fragment";
  wire::Fields s;
  s.Source = kPeer;
  s.Destination = kHost;
  // Offset 8190 is byte 65,520; with 200 bytes of data the datagram would end at 65,720.
  s.FragmentWord = static_cast<UINT16>(kFragMoreFragments | 8190); // ends past 65,535
  ASSERT_TRUE(Nic->Inject(wire::Datagram(s, wire::Bytes(200))));
  EXPECT_EQ(Service->Counters.BadFragment, 3u);
  // The one frame still held is the piece with number 10; the three bad fragments were given back
  // at once.
  EXPECT_EQ(Nic->Unrecycled(), 1u);
  // The two steps pin the limit down: the piece is still there after 119 seconds and gone after
  // 120.
  Tick(119);
  EXPECT_EQ(Nic->Unrecycled(), 1u);
  Tick(1);
  EXPECT_EQ(Nic->Unrecycled(), 0u) << "released after 120 seconds";
}

TEST_F(DataPathTest, TwoChildrenBothReceiveAndAClosedTimeoutReceivesNothing) {
  EFI_IP4_PROTOCOL *second = Configured(StationConfig(kHost, kMask));
  EFI_IP4_CONFIG_DATA deaf = StationConfig(kHost, kMask);
  // The largest timeout value closes the child for reception, so its token must stay pending
  // although the address matches.
  deaf.ReceiveTimeout = 0xFFFFFFFF;
  EFI_IP4_PROTOCOL *third = Configured(deaf);
  Received a, b, c;
  ASSERT_EQ(Child->Receive(Child, &a.Tk.T), EFI_SUCCESS);
  ASSERT_EQ(second->Receive(second, &b.Tk.T), EFI_SUCCESS);
  ASSERT_EQ(third->Receive(third, &c.Tk.T), EFI_SUCCESS);
  InjectFrom(kPeer, 17, wire::Bytes(50));
  EXPECT_EQ(a.Tk.Done.Signals, 1);
  EXPECT_EQ(b.Tk.Done.Signals, 1);
  EXPECT_EQ(c.Tk.Done.Signals, 0);
  EXPECT_EQ(a.Data(), b.Data());
  EXPECT_NE(a.Rx()->FragmentTable[0].FragmentBuffer, b.Rx()->FragmentTable[0].FragmentBuffer)
      << "the first receiver got a copy of the shared datagram";
  a.Recycle();
  b.Recycle();
  // The closed child's token is still queued and has to be withdrawn before it is destroyed.
  third->Cancel(third, nullptr);
  Received dup;
  EFI_EVENT own = dup.Tk.T.Event;
  // The event belongs to a token that is about to be queued again, so the second token collides
  // with it by its event alone.
  dup.Tk.T.Event = b.Tk.T.Event;
  ASSERT_EQ(Child->Receive(Child, &b.Tk.T), EFI_SUCCESS);
  EXPECT_EQ(Child->Receive(Child, &dup.Tk.T), EFI_ACCESS_DENIED) << "same event as a queued token";
  dup.Tk.T.Event = own;
  Child->Cancel(Child, nullptr);
}

TEST_F(DataPathTest, AQueuedDatagramExpiresWithItsReceiveTimeout) {
  EFI_IP4_CONFIG_DATA cfg = StationConfig(kHost, kMask);
  // The timeout is in microseconds, so this is 1.5 seconds. No token is queued, and the datagram
  // waits in the child: it survives the first one-second tick and is released by the second.
  cfg.ReceiveTimeout = 1500000;
  ASSERT_EQ(Child->Configure(Child, &cfg), EFI_SUCCESS);
  InjectFrom(kPeer, 17, wire::Bytes(20));
  EXPECT_EQ(Nic->Unrecycled(), 1u);
  Tick(1);
  EXPECT_EQ(Nic->Unrecycled(), 1u);
  Tick(1);
  EXPECT_EQ(Nic->Unrecycled(), 0u);
}

TEST_F(DataPathTest, EchoRequestsAreAnswered) {
  for (bool zeroChecksum : {false, true}) {
    Nic->Sent.clear();
    std::vector<UINT8> echo = wire::Icmp(8, 0, 0x12340007, wire::Bytes(56));
    // Bytes 2 and 3 are the checksum. A request with zero there is answered like one with a
    // correct checksum.
    if (zeroChecksum) echo[2] = echo[3] = 0;
    InjectFrom(kPeer, 1, echo);
    ASSERT_EQ(Nic->Sent.size(), 1u) << zeroChecksum;
    wire::Parsed p = wire::Parse(Nic->Sent[0].Bytes);
    EXPECT_EQ(p.Destination, kPeer);
    EXPECT_EQ(p.Source, kHost);
    EXPECT_EQ(p.Ttl, 64);
    EXPECT_EQ(p.Protocol, 1);
    ASSERT_EQ(p.Payload.size(), echo.size());
    EXPECT_EQ(p.Payload[0], 0);
    // A one's complement sum over a message that includes its own correct checksum is 0xFFFF.
    EXPECT_EQ(SumBytes(p.Payload.data(), static_cast<UINT32>(p.Payload.size())), 0xFFFF);
    // The comparison starts at byte 4 because type, code and checksum differ between request and
    // reply; everything behind them has to come back unchanged.
    EXPECT_TRUE(std::equal(echo.begin() + 4, echo.end(), p.Payload.begin() + 4)) << "id, sequence and data";
  }
  EXPECT_EQ(Nic->Unrecycled(), 0u);
}

TEST_F(DataPathTest, IcmpErrorsReachChildrenThatAcceptThem) {
  EFI_IP4_CONFIG_DATA cfg = StationConfig(kHost, kMask);
  // Without this setting a child is not asking for ICMP errors; Configure accepts the change
  // because the address stays the same.
  cfg.AcceptIcmpErrors = TRUE;
  ASSERT_EQ(Child->Configure(Child, &cfg), EFI_SUCCESS);
  Received r;
  ASSERT_EQ(Child->Receive(Child, &r.Tk.T), EFI_SUCCESS);
  // An ICMP error quotes the datagram that caused it, so the inner header runs from this host to
  // the peer, opposite to the message that carries it.
  wire::Fields quoted;
  quoted.Source = kHost;
  quoted.Destination = kPeer;
  quoted.Protocol = 17;
  std::vector<UINT8> inner = wire::Datagram(quoted, wire::Bytes(8));
  InjectFrom(kPeer, 1, wire::Icmp(14, 0, 0, wire::Bytes(12)));
  EXPECT_EQ(r.Tk.Done.Signals, 0) << "type 14 reaches no child";
  InjectFrom(kPeer, 1, wire::Icmp(3, 3, 0, inner));
  ASSERT_EQ(r.Tk.Done.Signals, 1);
  EXPECT_EQ(r.Tk.T.Status, EFI_ICMP_ERROR);
  r.Recycle();
  InjectFrom(kPeer, 1, wire::Icmp(3, 3, 0, wire::Bytes(8))); // quotes garbage, short
  // Three ICMP messages arrived and one of them was delivered; the other two are the ones counted.
  EXPECT_EQ(Service->Counters.BadIcmp, 2u);
}

TEST_F(DataPathTest, GroupsReportJoinAnswerQueriesAndLeave) {
  EFI_IPv4_ADDRESS group = AddressFromHostOrder(Ip(224, 1, 2, 3));
  ASSERT_EQ(Child->Groups(Child, TRUE, &group), EFI_SUCCESS);
  EXPECT_EQ(Child->Groups(Child, TRUE, &group), EFI_ALREADY_STARTED);
  EFI_IPv4_ADDRESS unicast = AddressFromHostOrder(kPeer);
  EXPECT_EQ(Child->Groups(Child, TRUE, &unicast), EFI_INVALID_PARAMETER);
  // One frame for the accepted join: neither the repeated join nor the unicast address sent a
  // report.
  ASSERT_EQ(Nic->Sent.size(), 1u);
  wire::Parsed report = wire::Parse(Nic->Sent[0].Bytes);
  EXPECT_EQ(report.Destination, Ip(224, 1, 2, 3));
  EXPECT_EQ(report.Ttl, 1);
  EXPECT_EQ(report.Protocol, 2);
  // These four bytes are the Router Alert option, which IGMP messages carry so that routers look
  // at them.
  EXPECT_EQ(report.Options, (std::vector<UINT8>{0x94, 0x04, 0, 0}));
  EXPECT_EQ(report.Payload[0], 0x16);
  // An IP multicast maps to a link multicast address, which begins with 01, so no ARP is needed.
  EXPECT_EQ(Nic->Sent[0].Destination.Addr[0], 0x01);
  Tick(10);
  EXPECT_EQ(Nic->Sent.size(), 2u) << "the unsolicited repeat";

  EFI_IP4_PROTOCOL *other = Configured(StationConfig(kHost, kMask));
  ASSERT_EQ(other->Groups(other, TRUE, &group), EFI_SUCCESS);
  EXPECT_EQ(Nic->Sent.size(), 2u) << "one membership for both children";

  wire::Fields q;
  q.Source = kPeer;
  q.Destination = Ip(224, 0, 0, 1);
  q.Protocol = 2;
  q.Ttl = 1;
  // The response time is in tenths of a second: 25 divided by 10 is 2 in whole ticks, so the first
  // tick below sends nothing and the second sends the report.
  ASSERT_TRUE(Nic->Inject(wire::Datagram(q, wire::Igmp(0x11, 25, 0))));
  Tick(1);
  EXPECT_EQ(Nic->Sent.size(), 2u);
  Tick(1);
  EXPECT_EQ(Nic->Sent.size(), 3u) << "answered after MaxRespTime/10 = 2 seconds";
  // A response time of 0 marks a version 1 query. The report that follows therefore has type 0x12
  // instead of 0x16.
  ASSERT_TRUE(Nic->Inject(wire::Datagram(q, wire::Igmp(0x11, 0, 0)))); // a version 1 querier
  Tick(10);
  ASSERT_EQ(Nic->Sent.size(), 4u);
  EXPECT_EQ(wire::Parse(Nic->Sent[3].Bytes).Payload[0], 0x12);

  ASSERT_EQ(Child->Groups(Child, FALSE, &group), EFI_SUCCESS);
  // A null group leaves all groups of the child. This was the last membership, the point at which
  // a leave would otherwise go out.
  ASSERT_EQ(other->Groups(other, FALSE, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Nic->Sent.size(), 4u) << "no leave while a version 1 querier is present";
  EXPECT_EQ(Child->Groups(Child, FALSE, &group), EFI_NOT_FOUND);
}

TEST_F(DataPathTest, LeavingTheLastMembershipSendsALeave) {
  EFI_IPv4_ADDRESS group = AddressFromHostOrder(Ip(224, 1, 2, 3));
  ASSERT_EQ(Child->Groups(Child, TRUE, &group), EFI_SUCCESS);
  ASSERT_EQ(Child->Groups(Child, FALSE, &group), EFI_SUCCESS);
  ASSERT_EQ(Nic->Sent.size(), 2u);
  wire::Parsed leave = wire::Parse(Nic->Sent[1].Bytes);
  EXPECT_EQ(leave.Destination, Ip(224, 0, 0, 2));
  EXPECT_EQ(leave.Payload[0], 0x17);
}

TEST_F(DataPathTest, ExplicitAddressesAreChecked) {
  EFI_IP4_PROTOCOL *c = NewChild();
  struct Case {
    UINT32 Ip, Mask;
    EFI_STATUS Expect;
  } cases[] = {
      {Ip(10, 0, 0, 0), Ip(255, 0, 0, 0), EFI_INVALID_PARAMETER},
      {Ip(10, 255, 255, 255), Ip(255, 0, 0, 0), EFI_INVALID_PARAMETER},
      {Ip(224, 0, 0, 5), Ip(240, 0, 0, 0), EFI_INVALID_PARAMETER},
      {Ip(10, 1, 2, 3), Ip(255, 0, 255, 0), EFI_INVALID_PARAMETER},
      {Ip(10, 1, 255, 255), Ip(255, 255, 0, 0), EFI_INVALID_PARAMETER},
      {Ip(10, 255, 255, 255), Ip(255, 255, 255, 0), EFI_INVALID_PARAMETER},
      {Ip(10, 1, 2, 3), 0, EFI_INVALID_PARAMETER},
  };
  // One child serves for all rows: a refused Configure must leave it unconfigured, or the next
  // call would answer with already started.
  for (const Case &k : cases) {
    EFI_IP4_CONFIG_DATA cfg = StationConfig(k.Ip, k.Mask);
    EXPECT_EQ(c->Configure(c, &cfg), k.Expect) << std::hex << k.Ip;
  }
  EFI_IP4_CONFIG_DATA any = StationConfig(0, 0);
  EXPECT_EQ(c->Configure(c, &any), EFI_SUCCESS) << "0.0.0.0/0 is the DHCP case";
  EFI_IP4_CONFIG_DATA moved = StationConfig(kHost, kMask);
  // A configured child cannot change its address; it has to be reset with a null configuration
  // first.
  EXPECT_EQ(c->Configure(c, &moved), EFI_ALREADY_STARTED);
  EXPECT_EQ(c->Configure(c, nullptr), EFI_SUCCESS);
  // The state is checked before the argument: the same null token gives an invalid parameter on a
  // started child.
  EXPECT_EQ(c->Transmit(c, nullptr), EFI_NOT_STARTED);
}

TEST_F(DataPathTest, ChildrenWithTheSameAddressShareAnInterface) {
  const UINT32 other = Ip(198, 18, 5, 9);
  EFI_IP4_PROTOCOL *a = Configured(StationConfig(other, kMask));
  EFI_IP4_PROTOCOL *b = Configured(StationConfig(other, kMask));
  // Two interfaces: the default one, and one that both new children share.
  EXPECT_EQ(ListLength(&Service->Interfaces), 2u);
  // The second to last handle is the first of the two children. It is removed from the list too,
  // so that the fixture does not destroy it again.
  Service->ServiceBinding.DestroyChild(&Service->ServiceBinding, Children[Children.size() - 2]);
  Children.erase(Children.end() - 2);
  Nic->ArpTable[Ip(198, 18, 5, 1)] = fake::Nic::Mac(0x51);
  Token t;
  t.Transmit(Ip(198, 18, 5, 1), 10);
  // The interface must live as long as any child uses it, not just as long as the one that created
  // it.
  EXPECT_EQ(b->Transmit(b, &t.T), EFI_SUCCESS) << "the second still works";
  EXPECT_EQ(wire::Parse(Nic->Sent.back().Bytes).Source, other);
  (void)a;
}

TEST_F(DataPathTest, ADefaultAddressChildWaitsForAnAddress) {
  const UINT32 dhcp = Ip4Config2PolicyDhcp;
  // Switching to DHCP drops the manual address of the fixture, so the default address is now
  // unset.
  ASSERT_EQ(Config()->SetData(Config(), Ip4Config2DataTypePolicy, 4, const_cast<UINT32 *>(&dhcp)), EFI_SUCCESS);
  EFI_IP4_PROTOCOL *c = NewChild();
  EFI_IP4_CONFIG_DATA cfg = StationConfig(0, 0);
  cfg.UseDefaultAddress = TRUE;
  // The status reports the absent address, but the configuration is kept: the child counts as
  // started, and Transmit answers with no mapping instead of not started.
  EXPECT_EQ(c->Configure(c, &cfg), EFI_NO_MAPPING);
  Token t;
  t.Transmit(kPeer, 10);
  EXPECT_EQ(c->Transmit(c, &t.T), EFI_NO_MAPPING);
  EFI_IP4_MODE_DATA mode;
  ASSERT_EQ(c->GetModeData(c, &mode, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_TRUE(mode.IsStarted);
  EXPECT_FALSE(mode.IsConfigured);
}
} // namespace
} // namespace netfour_test

namespace netfour_test {
namespace {
TEST_F(DataPathTest, AFloodOfFragmentIdsHoldsBoundedMemory) {
  const std::vector<UINT8> piece = wire::Bytes(1400);
  size_t peakFrames = 0;
  // Each number opens a new reassembly that never completes, because only first pieces are sent.
  for (UINT32 id = 0; id < 3000; ++id) {
    InjectFrom(kPeer, 17, piece, kFragMoreFragments, static_cast<UINT16>(id));
    peakFrames = std::max(peakFrames, Nic->Unrecycled());
    // Checked after each frame, so that going over the cap for a moment is caught as well.
    ASSERT_LE(Service->Reassembly.HeldMemory, kReassemblyMemoryCap);
    Nic->ForgetRecycled();
  }
  // Each entry holds a single frame here, so the number of frames still out is bounded by the
  // number of entries.
  EXPECT_LE(peakFrames, kReassemblyMaxEntries);
  // Shows that the limit was really reached and old entries had to make room; without this the two
  // bounds above could hold by chance.
  EXPECT_GT(Service->Reassembly.Stats.Evicted, 0u);
  Tick(120);
  EXPECT_EQ(Nic->Unrecycled(), 0u);
}
} // namespace
} // namespace netfour_test

namespace netfour_test {
namespace {
TEST_F(DataPathTest, RawChildrenSendTheirOwnHeader) {
  EFI_IP4_CONFIG_DATA cfg = StationConfig(kHost, kMask);
  cfg.RawData = TRUE;
  ASSERT_EQ(Child->Configure(Child, &cfg), EFI_SUCCESS);
  wire::Fields f;
  f.Source = kHost;
  f.Destination = kPeer;
  f.Id = 0x4242;
  f.Ttl = 33;
  f.FragmentWord = kFragDontFragment;
  // The caller's header comes without a checksum, while the sent frame is expected to check out.
  f.Checksum = false;
  struct Case {
    const char *Name;
    UINT8 FirstByte;
    UINT16 FragmentWord;
    EFI_STATUS Expect;
  } cases[] = {
      {"good", 0x45, kFragDontFragment, EFI_SUCCESS},
      {"IHL 4", 0x44, kFragDontFragment, EFI_INVALID_PARAMETER},
      {"no DF", 0x45, 0, EFI_INVALID_PARAMETER},
  };
  for (const Case &c : cases) {
    Nic->Sent.clear();
    f.FragmentWord = c.FragmentWord;
    std::vector<UINT8> header = wire::Datagram(f, {});
    header[0] = c.FirstByte;
    std::vector<UINT8> payload = wire::Bytes(100);
    Token t;
    t.Transmit(kPeer, 20 + payload.size(), 2);
    // The table built by Transmit is redirected to the header and the payload; their 20 + 100
    // bytes match the total length given above.
    t.Tx()->FragmentTable[0] = {20, header.data()};
    t.Tx()->FragmentTable[1] = {static_cast<UINT32>(payload.size()), payload.data()};
    ASSERT_EQ(Child->Transmit(Child, &t.T), c.Expect) << c.Name;
    if (c.Expect != EFI_SUCCESS) continue;
    ASSERT_EQ(Nic->Sent.size(), 1u);
    wire::Parsed p = wire::Parse(Nic->Sent[0].Bytes);
    // The number and the lifetime come from the caller's header; a child that does not send raw
    // data gets 64 as its lifetime in the tests above.
    EXPECT_EQ(p.Id, 0x4242);
    EXPECT_EQ(p.Ttl, 33);
    EXPECT_EQ(p.FragmentWord, kFragDontFragment);
    EXPECT_TRUE(p.ChecksumOk);
    EXPECT_EQ(p.Payload, payload);
    EXPECT_EQ(t.Tx()->FragmentTable[0].FragmentLength, 20u) << "the caller's table is left as it was";
  }
}

TEST_F(DataPathTest, RedirectsRewriteCachedNextHopsInsideTheSubnetOnly) {
  std::vector<UINT8> gw(4);
  WriteBe32(gw.data(), kPeer);
  ASSERT_EQ(Config()->SetData(Config(), Ip4Config2DataTypeGateway, 4, gw.data()), EFI_SUCCESS);
  EFI_IPv4_ADDRESS dest = AddressFromHostOrder(kRemote), mask = AddressFromHostOrder(0xFFFFFFFF),
                   via = AddressFromHostOrder(kPeer);
  // FALSE adds the route. With a mask of all ones it matches this one destination.
  ASSERT_EQ(Child->Routes(Child, FALSE, &dest, &mask, &via), EFI_SUCCESS);
  Token t;
  t.Transmit(kRemote, 10);
  // Sending first is what puts the next hop into the cache; a redirect can change only an entry
  // that exists.
  ASSERT_EQ(Child->Transmit(Child, &t.T), EFI_SUCCESS);
  Ip4Child *rec = ChildFromProtocol(Child);
  CachedRoute *c = PeekCachedRoute(rec->OwnRoutes, kRemote, kHost);
  ASSERT_NE(c, nullptr);
  wire::Fields quoted;
  // The quoted header tells the driver which cached route is meant: from this host to kRemote.
  quoted.Source = kHost;
  quoted.Destination = kRemote;
  std::vector<UINT8> inner = wire::Datagram(quoted, wire::Bytes(8));
  InjectFrom(kPeer, 1, wire::Icmp(5, 1, Ip(10, 9, 9, 9), inner)); // gateway outside the subnet
  EXPECT_EQ(c->NextHop, kPeer);
  InjectFrom(kPeer, 1, wire::Icmp(5, 1, Ip(198, 18, 0, 9), inner));
  EXPECT_EQ(c->NextHop, Ip(198, 18, 0, 9));
  EFI_IPv4_ADDRESS outside = AddressFromHostOrder(Ip(10, 0, 0, 1));
  // The same rule holds for routes set by hand: the gateway must lie in the child's own subnet.
  EXPECT_EQ(Child->Routes(Child, FALSE, &dest, &mask, &outside), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Child->Routes(Child, TRUE, &dest, &mask, &via), EFI_SUCCESS);
  EXPECT_EQ(Child->Routes(Child, TRUE, &dest, &mask, &via), EFI_NOT_FOUND);
}
} // namespace
} // namespace netfour_test

namespace netfour_test {
namespace {
TEST_F(DataPathTest, LimitedBroadcastFromOutsideTheSubnetNeedsPromiscuity) {
  EFI_IP4_CONFIG_DATA cfg = StationConfig(kHost, kMask);
  cfg.AcceptBroadcast = TRUE;
  ASSERT_EQ(Child->Configure(Child, &cfg), EFI_SUCCESS);
  Received r;
  ASSERT_EQ(Child->Receive(Child, &r.Tk.T), EFI_SUCCESS);
  wire::Fields f;
  f.Source = Ip(10, 1, 1, 1);
  f.Destination = 0xFFFFFFFF;
  ASSERT_TRUE(Nic->Inject(wire::Datagram(f, wire::Bytes(10)), true));
  // Accepting broadcasts is not enough: a source outside the subnet keeps the datagram away, and
  // it counts as not meant for this host.
  EXPECT_EQ(r.Tk.Done.Signals, 0);
  EXPECT_EQ(Service->Counters.NotForUs, 1u);
  f.Source = kPeer; // inside the subnet
  ASSERT_TRUE(Nic->Inject(wire::Datagram(f, wire::Bytes(10)), true));
  ASSERT_EQ(r.Tk.Done.Signals, 1);
  r.Recycle();
  EFI_IP4_PROTOCOL *snoop = NewChild();
  EFI_IP4_CONFIG_DATA p = StationConfig(Ip(198, 18, 0, 3), kMask);
  // One child's wish changes the link for the whole service, and the next checks show that it is
  // undone when that child is reset.
  p.AcceptPromiscuous = TRUE;
  ASSERT_EQ(snoop->Configure(snoop, &p), EFI_SUCCESS);
  EXPECT_TRUE(Nic->LastPromiscuous) << "MNP reconfigured for promiscuous reception";
  Received s;
  ASSERT_EQ(snoop->Receive(snoop, &s.Tk.T), EFI_SUCCESS);
  f.Source = Ip(10, 1, 1, 1);
  ASSERT_TRUE(Nic->Inject(wire::Datagram(f, wire::Bytes(10)), true));
  ASSERT_EQ(s.Tk.Done.Signals, 1);
  s.Recycle();
  ASSERT_EQ(snoop->Configure(snoop, nullptr), EFI_SUCCESS);
  EXPECT_FALSE(Nic->LastPromiscuous);
}

TEST_F(DataPathTest, ALongerQueryLeavesAShorterPendingDelay) {
  EFI_IPv4_ADDRESS group = AddressFromHostOrder(Ip(224, 1, 2, 3));
  ASSERT_EQ(Child->Groups(Child, TRUE, &group), EFI_SUCCESS);
  // Lets the repeat of the join report go out first, so that only answers to queries are counted
  // below.
  Tick(10);
  Nic->Sent.clear();
  wire::Fields q;
  q.Source = kPeer;
  q.Destination = Ip(224, 0, 0, 1);
  q.Protocol = 2;
  q.Ttl = 1;
  ASSERT_TRUE(Nic->Inject(wire::Datagram(q, wire::Igmp(0x11, 25, 0))));
  // 100 tenths would put the answer off to 10 seconds, but the report is already due in 2, and the
  // earlier time stands.
  ASSERT_TRUE(Nic->Inject(wire::Datagram(q, wire::Igmp(0x11, 100, 0))));
  Tick(2);
  EXPECT_EQ(Nic->Sent.size(), 1u) << "still due after 2 seconds";
  ASSERT_TRUE(Nic->Inject(wire::Datagram(q, wire::Igmp(0x11, 100, Ip(224, 0, 0, 1)))));
  Tick(10);
  EXPECT_EQ(Nic->Sent.size(), 1u) << "a query for 224.0.0.1 is ignored";
}

TEST_F(DataPathTest, ChangingOnlyFiltersAbortsPendingTokens) {
  Received r;
  ASSERT_EQ(Child->Receive(Child, &r.Tk.T), EFI_SUCCESS);
  Token t;
  t.Transmit(Ip(198, 18, 0, 99), 10); // waits for ARP
  ASSERT_EQ(Child->Transmit(Child, &t.T), EFI_SUCCESS);
  EFI_IP4_CONFIG_DATA cfg = StationConfig(kHost, kMask);
  // Address and mask stay as they are, so no reset is needed first; the tokens queued under the
  // old settings are still aborted, each with one signal.
  cfg.AcceptBroadcast = TRUE;
  ASSERT_EQ(Child->Configure(Child, &cfg), EFI_SUCCESS);
  EXPECT_EQ(r.Tk.T.Status, EFI_ABORTED);
  EXPECT_EQ(t.T.Status, EFI_ABORTED);
  EXPECT_EQ(r.Tk.Done.Signals, 1);
  EXPECT_EQ(t.Done.Signals, 1);
}

TEST_F(DataPathTest, ModeDataListsRoutesLongestFirstEachTime) {
  std::vector<UINT8> gw(4);
  WriteBe32(gw.data(), kPeer);
  ASSERT_EQ(Config()->SetData(Config(), Ip4Config2DataTypeGateway, 4, gw.data()), EFI_SUCCESS);
  EFI_IP4_PROTOCOL *c = NewChild();
  EFI_IP4_CONFIG_DATA cfg = StationConfig(0, 0);
  cfg.UseDefaultAddress = TRUE;
  ASSERT_EQ(c->Configure(c, &cfg), EFI_SUCCESS);
  EFI_IPv4_ADDRESS d = AddressFromHostOrder(Ip(198, 19, 0, 0)), m = AddressFromHostOrder(Ip(255, 255, 0, 0)),
                   g = AddressFromHostOrder(kPeer);
  ASSERT_EQ(c->Routes(c, FALSE, &d, &m, &g), EFI_SUCCESS);
  // Asked twice, because building the answer must not change the order or the number of the
  // routes.
  for (int round = 0; round < 2; ++round) {
    EFI_IP4_MODE_DATA mode;
    ASSERT_EQ(c->GetModeData(c, &mode, nullptr, nullptr), EFI_SUCCESS);
    // Three routes: the child's own /24, the added /16 and the default route through the gateway,
    // in this order, so a search from the front meets the most specific match first.
    ASSERT_EQ(mode.RouteCount, 3u);
    EXPECT_EQ(fake::HostOf(&mode.RouteTable[0].SubnetMask), kMask);
    EXPECT_EQ(fake::HostOf(&mode.RouteTable[1].SubnetAddress), Ip(198, 19, 0, 0));
    EXPECT_EQ(fake::HostOf(&mode.RouteTable[2].GatewayAddress), kPeer);
  }
}
} // namespace
} // namespace netfour_test

namespace netfour_test {
namespace {
class HostileSourceTest : public DataPathTest {
protected:
  const UINT32 kSecond = Ip(198, 18, 0, 9), kGroup = Ip(224, 1, 2, 3);
  void SetUp() override {
    DataPathTest::SetUp();
    std::vector<UINT8> gw(4);
    WriteBe32(gw.data(), kPeer);
    ASSERT_EQ(Config()->SetData(Config(), Ip4Config2DataTypeGateway, 4, gw.data()), EFI_SUCCESS);
    Nic->ArpTable[kHost] = Nic->Mode.CurrentAddress; // a reply to itself would leave at once
    Configured(StationConfig(kSecond, kMask));       // a second address on the link
    // Broadcasts are switched on and a group is joined, so the filters of the child cannot be the
    // reason when a datagram in these tests is dropped.
    EFI_IP4_CONFIG_DATA cfg = StationConfig(kHost, kMask);
    cfg.AcceptBroadcast = TRUE;
    ASSERT_EQ(Child->Configure(Child, &cfg), EFI_SUCCESS);
    EFI_IPv4_ADDRESS group = AddressFromHostOrder(kGroup);
    ASSERT_EQ(Child->Groups(Child, TRUE, &group), EFI_SUCCESS);
    Nic->Sent.clear();
  }
  // Like InjectFrom, but with a free choice of destination, so the source check can be tried for
  // unicast, group and broadcast alike.
  void Inject(UINT32 Source, UINT32 Destination, UINT8 Protocol, const std::vector<UINT8> &Payload) {
    wire::Fields f;
    f.Source = Source;
    f.Destination = Destination;
    f.Protocol = Protocol;
    ASSERT_TRUE(Nic->Inject(wire::Datagram(f, Payload)));
  }
  // Counts the lookups still waiting for an answer. A wrong reply to an address nobody owns would
  // not appear in Sent; it would be stuck here.
  size_t ArpRequests() const {
    size_t n = 0;
    for (auto &c : Nic->ArpChildren) n += c->Waiting.size();
    return n;
  }
};

// A source that cannot be one host (RFC 1122 3.2.1.3) is dropped before
// anything answers or delivers it: an echo reply to it would be a broadcast,
// a multicast, a datagram through the gateway or one to the driver itself.
TEST_F(HostileSourceTest, DatagramsFromSourcesThatNameNoSingleHostAreDroppedSilently) {
  const struct Case {
    const char *Name;
    UINT32 Source;
  } cases[] = {
      {"limited broadcast", 0xFFFFFFFF},
      {"multicast", Ip(224, 1, 1, 1)},
      {"local multicast", Ip(224, 0, 0, 1)},
      {"loopback", Ip(127, 0, 0, 1)},
      {"loopback net", Ip(127, 200, 0, 5)},
      {"class E", Ip(240, 0, 0, 1)},
      {"unspecified", 0},
      {"this network", Ip(0, 1, 2, 3)},
      {"own address", kHost},
      {"the link's second address", kSecond},
      {"subnet broadcast", Ip(198, 18, 0, 255)},
  };
  Received r;
  // One token stays queued through all the refused datagrams, so the first one wrongly delivered
  // completes it.
  ASSERT_EQ(Child->Receive(Child, &r.Tk.T), EFI_SUCCESS);
  UINT64 dropped = 0;
  for (const Case &c : cases) {
    for (UINT32 destination : {kHost, kGroup}) {
      Inject(c.Source, destination, 1, wire::Icmp(8, 0, 0x12340001, wire::Bytes(32)));
      Inject(c.Source, destination, 17, wire::Bytes(24));
      // Two datagrams per source and destination. Eleven sources with two destinations each give
      // 44 drops in the end, and the exact count shows that the source was the reason each time.
      dropped += 2;
      EXPECT_EQ(Nic->Sent.size(), 0u) << c.Name << " to " << std::hex << destination;
      EXPECT_EQ(ArpRequests(), 0u) << c.Name << " to " << std::hex << destination;
      EXPECT_EQ(r.Tk.Done.Signals, 0) << c.Name << " to " << std::hex << destination;
      EXPECT_EQ(Service->Counters.BadSource, dropped) << c.Name << " to " << std::hex << destination;
      Nic->Sent.clear();
    }
  }
  EXPECT_EQ(Nic->Unrecycled(), 0u);

  // The same datagrams from real hosts, near and behind the gateway.
  for (UINT32 source : {kPeer, kRemote}) {
    Inject(source, kHost, 1, wire::Icmp(8, 0, 0x12340001, wire::Bytes(32)));
    ASSERT_EQ(Nic->Sent.size(), 1u) << std::hex << source;
    EXPECT_EQ(wire::Parse(Nic->Sent[0].Bytes).Destination, source);
    // Both replies carry the same link address, since kPeer is a destination in one round and the
    // gateway to kRemote in the other.
    EXPECT_EQ(std::memcmp(Nic->Sent[0].Destination.Addr, fake::Nic::Mac(0x11).Addr, 6), 0);
    Nic->Sent.clear();
  }
  Inject(kPeer, kGroup, 17, wire::Bytes(24));
  // The token that waited through the drops is completed now, which shows that the child was able
  // to receive all along.
  ASSERT_EQ(r.Tk.Done.Signals, 1);
  r.Recycle();
  EXPECT_EQ(Service->Counters.BadSource, dropped);
}

// 0.0.0.0 is the source of hosts that have no address yet: a DHCP client's
// broadcasts and IGMP messages (RFC 3376 4.2.13) pass the source check; the
// driver itself never answers such a source.
TEST_F(HostileSourceTest, AnUnspecifiedSourcePassesOnlyToTheLimitedBroadcastAndInIgmp) {
  EFI_IP4_PROTOCOL *client = NewChild();
  EFI_IP4_CONFIG_DATA any = StationConfig(0, 0);
  any.AcceptBroadcast = TRUE;
  ASSERT_EQ(client->Configure(client, &any), EFI_SUCCESS);
  Received r;
  ASSERT_EQ(client->Receive(client, &r.Tk.T), EFI_SUCCESS);
  Inject(0, 0xFFFFFFFF, 17, wire::Bytes(240)); // a DHCPDISCOVER
  ASSERT_EQ(r.Tk.Done.Signals, 1);
  EXPECT_EQ(fake::HostOf(&r.Rx()->Header->SourceAddress), 0u);
  r.Recycle();
  EXPECT_EQ(Service->Counters.BadSource, 0u);
  Inject(0, 0xFFFFFFFF, 1, wire::Icmp(8, 0, 0x12340001, wire::Bytes(32)));
  EXPECT_EQ(Nic->Sent.size(), 0u) << "no echo reply to 0.0.0.0";
  EXPECT_EQ(ArpRequests(), 0u);
  EXPECT_EQ(Service->Counters.BadSource, 1u) << "counted when the reply is refused";

  // Another member's report suppresses the pending one; from a multicast
  // source it is dropped and the report for that group still goes out.
  const UINT32 other = Ip(224, 1, 2, 4);
  EFI_IPv4_ADDRESS group = AddressFromHostOrder(other);
  // Joining sends one report at once and leaves a second pending. The group joined in SetUp still
  // has one pending as well.
  ASSERT_EQ(Child->Groups(Child, TRUE, &group), EFI_SUCCESS);
  Nic->Sent.clear();
  Inject(0, kGroup, 2, wire::Igmp(0x16, 0, kGroup));
  Inject(Ip(224, 9, 9, 9), other, 2, wire::Igmp(0x16, 0, other));
  EXPECT_EQ(Service->Counters.BadSource, 2u);
  Tick(10);
  // Just one report is left of the two pending, and its destination shows that it is the one whose
  // suppression was refused.
  ASSERT_EQ(Nic->Sent.size(), 1u);
  EXPECT_EQ(wire::Parse(Nic->Sent[0].Bytes).Destination, other);
  EXPECT_EQ(Nic->Unrecycled(), 0u);
}
} // namespace
} // namespace netfour_test
