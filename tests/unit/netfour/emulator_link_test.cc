// Two services over the emulator's own managed network, ARP and an in-process
// hub: an echo request from a child of one is answered by the other driver,
// and a datagram larger than the MTU crosses fragmented and reassembled.
#include <cstring>

#include "driver_fixture.h"
#include "emulator/net/network_services.h"
#include "wire.h"

namespace netfour_test {
namespace {
using fake::Ip;

// Host byte order, both in the same /24, so each driver reaches the other directly through ARP
// without a router.
const UINT32 kA = Ip(198, 18, 3, 1), kB = Ip(198, 18, 3, 2), kMask = Ip(255, 255, 255, 0);

// Counts how often an event was signalled. The object is the event's context, so it must live
// until the event is closed.
struct Signals {
  int N = 0;
  static void EFIAPI Run(EFI_EVENT, void *C) { ++static_cast<Signals *>(C)->N; }
};

// Does not use DriverHarness for the bring-up, since that installs a fake NIC. Here the emulator
// supplies two cards with its own link services, and one driver binding is started on both; only
// the static helpers are borrowed.
class EmulatorLinkTest : public ::testing::Test {
protected:
  EFI_BOOT_SERVICES Bs{};
  EFI_HANDLE DriverHandle = nullptr;
  NicService *Services[2] = {};
  // Each child is kept with the service that created it, because it has to be destroyed through
  // that service's binding.
  std::vector<std::pair<NicService *, EFI_HANDLE>> Children;
  // SetUp copies both values into the card descriptions, so a derived test sets them before it
  // calls the base SetUp.
  emu::NicDesc::Dhcp Dhcp = emu::NicDesc::Dhcp::No;
  UINT32 DhcpDelay = 0;

  void SetUp() override {
    emu::Machine m;
    m.VirtualClock = true;
    m.VariableStoreFile = "/tmp/netfour-link-" + std::to_string(getpid()) + ".vars";
    std::remove(m.VariableStoreFile.c_str());
    for (int i = 0; i < 2; ++i) {
      emu::NicDesc n;
      // Both cards name the same hub, which is what connects them.
      n.Link = "hub:netfour";
      n.Dhcp4 = Dhcp;
      n.DhcpDelaySeconds = DhcpDelay;
      m.Nics.push_back(n);
    }
    emu::FirmwareOptions o;
    o.FrontEnd = emu::ConsoleFrontEnd::Silent;
    ASSERT_EQ(emu::InitFirmware(m, o), EFI_SUCCESS);
    ASSERT_EQ(emu::StartPlatformServices(m), EFI_SUCCESS);
    // Null tells TearDown that the driver part was not reached. If a step before the assignment
    // below fails, TearDown shuts down only the emulator.
    rt::gBS = nullptr;
    ASSERT_EQ(emu::net::CardCount(), 2u);
    // As in DriverHarness, the counting wrappers go into a copy, so only calls through rt::gBS are
    // counted.
    Bs = *emu::BootServices();
    gRealAllocate = Bs.AllocatePool;
    gRealFree = Bs.FreePool;
    Bs.AllocatePool = CountingAllocate;
    Bs.FreePool = CountingFree;
    gLivePool = 0;
    gDriverBlocks.clear();
    rt::gBS = &Bs;
    rt::gST = emu::SystemTable();
    rt::gRT = emu::RuntimeServices();
    EFI_DRIVER_BINDING_PROTOCOL *b = NetfourBinding();
    ASSERT_EQ(rt::gBS->InstallProtocolInterface(&DriverHandle, &gBindingGuid, EFI_NATIVE_INTERFACE, b), EFI_SUCCESS);
    b->ImageHandle = b->DriverBindingHandle = DriverHandle;
    InitDriverState(DriverHandle);
    const UINT32 addresses[2] = {kA, kB};
    // Each card is checked, started and given its address in turn. An entry of Services stays null
    // if its card fails, and TearDown skips it.
    for (int i = 0; i < 2; ++i) {
      EFI_HANDLE nic = emu::net::CardHandle(i);
      ASSERT_EQ(NetfourSupported(b, nic, nullptr), EFI_SUCCESS);
      ASSERT_EQ(NetfourStart(b, nic, nullptr), EFI_SUCCESS);
      void *sb = nullptr;
      ASSERT_EQ(rt::gBS->HandleProtocol(nic, &gIp4ServiceBindingGuid, &sb), EFI_SUCCESS);
      Services[i] = ServiceFromBinding(static_cast<EFI_SERVICE_BINDING_PROTOCOL *>(sb));
      EFI_IP4_CONFIG2_MANUAL_ADDRESS ma{DriverHarness::AddressFromHostOrder(addresses[i]),
                                        DriverHarness::AddressFromHostOrder(kMask)};
      EFI_IP4_CONFIG2_PROTOCOL *c = &Services[i]->Settings.Config2;
      ASSERT_EQ(c->SetData(c, Ip4Config2DataTypeManualAddress, sizeof ma, &ma), EFI_SUCCESS);
    }
  }
  void TearDown() override {
    if (!rt::gBS) { // the bring-up failed half way
      emu::StopPlatformServices();
      emu::ShutdownFirmware();
      return;
    }
    for (auto &c : Children) c.first->ServiceBinding.DestroyChild(&c.first->ServiceBinding, c.second);
    for (NicService *s : Services)
      if (s) EXPECT_EQ(NetfourStop(NetfourBinding(), s->MnpChild, 0, nullptr), EFI_SUCCESS);
    // One counter covers both services, so the check makes sense only after both have been
    // stopped.
    EXPECT_EQ(gLivePool, 0);
    rt::gBS->UninstallProtocolInterface(DriverHandle, &gBindingGuid, NetfourBinding());
    ShutdownDeferred();
    emu::StopPlatformServices();
    emu::ShutdownFirmware();
    rt::gBS = nullptr;
  }
  // Creates a child on one of the two services and configures it with the default address.
  // Configure succeeds at once because SetUp has already set a manual address; under DHCP without
  // a lease it would give EFI_NO_MAPPING.
  EFI_IP4_PROTOCOL *Child(int Service, UINT8 Protocol) {
    NicService *s = Services[Service];
    EFI_HANDLE h = nullptr;
    EXPECT_EQ(s->ServiceBinding.CreateChild(&s->ServiceBinding, &h), EFI_SUCCESS);
    Children.push_back({s, h});
    void *p = nullptr;
    rt::gBS->HandleProtocol(h, &gIp4Guid, &p);
    auto *ip4 = static_cast<EFI_IP4_PROTOCOL *>(p);
    EFI_IP4_CONFIG_DATA cfg = DriverHarness::StationConfig(0, 0, Protocol);
    cfg.UseDefaultAddress = TRUE;
    EXPECT_EQ(ip4->Configure(ip4, &cfg), EFI_SUCCESS);
    return ip4;
  }
  // Polls until Done or the step budget runs out (virtual time moves too).
  void PollUntil(EFI_IP4_PROTOCOL *Ip4, const int &Done, int Steps = 200) {
    // Done is a reference to a counter raised by an event notification, so the loop sees the
    // change made during Poll or while the clock moves. The default 200 steps come to 200 ms of
    // virtual time.
    for (int i = 0; i < Steps && !Done; ++i) {
      Ip4->Poll(Ip4);
      emu::AdvanceVirtualClock(10000); // 1 ms
    }
  }
};

TEST_F(EmulatorLinkTest, AnEchoRequestIsAnsweredAcrossTheHub) {
  // Protocol 1 is ICMP. No child is created on the other service: its driver must answer the
  // request by itself.
  EFI_IP4_PROTOCOL *ping = Child(0, 1);
  std::vector<UINT8> echo = wire::Icmp(8, 0, 0x00420001, wire::Bytes(32));
  EFI_IP4_COMPLETION_TOKEN tx{}, rx{};
  Signals sent, got;
  rt::gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Signals::Run, &sent, &tx.Event);
  rt::gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Signals::Run, &got, &rx.Event);
  // The vector is zero-filled, so no override data or options are set. The structure already holds
  // one FragmentTable entry, which is enough for FragmentCount 1.
  std::vector<UINT8> txStorage(sizeof(EFI_IP4_TRANSMIT_DATA));
  auto *td = reinterpret_cast<EFI_IP4_TRANSMIT_DATA *>(txStorage.data());
  td->DestinationAddress = DriverHarness::AddressFromHostOrder(kB);
  td->TotalDataLength = static_cast<UINT32>(echo.size());
  td->FragmentCount = 1;
  td->FragmentTable[0] = {td->TotalDataLength, echo.data()};
  tx.Packet.TxData = td;
  // The receive token is queued before sending, so one is already waiting when the reply comes in.
  ASSERT_EQ(ping->Receive(ping, &rx), EFI_SUCCESS);
  ASSERT_EQ(ping->Transmit(ping, &tx), EFI_SUCCESS);
  PollUntil(ping, got.N);
  EXPECT_EQ(sent.N, 1);
  EXPECT_EQ(tx.Status, EFI_SUCCESS);
  ASSERT_EQ(got.N, 1);
  ASSERT_EQ(rx.Status, EFI_SUCCESS);
  EFI_IP4_RECEIVE_DATA *r = rx.Packet.RxData;
  EXPECT_EQ(fake::HostOf(&r->Header->SourceAddress), kB);
  ASSERT_EQ(r->DataLength, echo.size());
  std::vector<UINT8> reply;
  // The payload may be spread over several buffers, so it is joined before it is compared.
  for (UINT32 i = 0; i < r->FragmentCount; ++i) {
    auto *b = static_cast<UINT8 *>(r->FragmentTable[i].FragmentBuffer);
    reply.insert(reply.end(), b, b + r->FragmentTable[i].FragmentLength);
  }
  // Type 0 is the echo reply, against type 8 in the request.
  EXPECT_EQ(reply[0], 0);
  // The first four bytes are type, code and checksum. The type differs in the reply and so does
  // the checksum; everything after them must come back unchanged.
  EXPECT_TRUE(std::equal(echo.begin() + 4, echo.end(), reply.begin() + 4));
  // Gives the received buffers back to the driver. Nothing reached through r may be used after
  // this, and a packet not returned would still be held when TearDown counts blocks.
  rt::gBS->SignalEvent(r->RecycleSignal);
  rt::gBS->CloseEvent(tx.Event);
  rt::gBS->CloseEvent(rx.Event);
}

TEST_F(EmulatorLinkTest, ALargeDatagramIsFragmentedAndReassembled) {
  EFI_IP4_PROTOCOL *sender = Child(0, 17);
  // Unlike the echo test this needs a child at the far end, with the same protocol number as the
  // sender, to take the datagram.
  EFI_IP4_PROTOCOL *receiver = Child(1, 17);
  // Far above one packet: at 1480 bytes each, 20 fragments carry 29600 bytes and a 21st the last
  // 400.
  std::vector<UINT8> data = wire::Bytes(30000);
  EFI_IP4_COMPLETION_TOKEN tx{}, rx{};
  Signals sent, got;
  rt::gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Signals::Run, &sent, &tx.Event);
  rt::gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Signals::Run, &got, &rx.Event);
  std::vector<UINT8> txStorage(sizeof(EFI_IP4_TRANSMIT_DATA));
  auto *td = reinterpret_cast<EFI_IP4_TRANSMIT_DATA *>(txStorage.data());
  td->DestinationAddress = DriverHarness::AddressFromHostOrder(kB);
  td->TotalDataLength = static_cast<UINT32>(data.size());
  td->FragmentCount = 1;
  td->FragmentTable[0] = {td->TotalDataLength, data.data()};
  tx.Packet.TxData = td;
  ASSERT_EQ(receiver->Receive(receiver, &rx), EFI_SUCCESS);
  ASSERT_EQ(sender->Transmit(sender, &tx), EFI_SUCCESS);
  // Both ends are polled, since sending the fragments and putting them together happen in
  // different drivers. The limit is 400 rounds of 1 ms.
  for (int i = 0; i < 400 && !got.N; ++i) {
    sender->Poll(sender);
    receiver->Poll(receiver);
    emu::AdvanceVirtualClock(10000);
  }
  // One transmit token completes once, and one receive token gets the whole datagram, however many
  // fragments crossed the link.
  EXPECT_EQ(sent.N, 1);
  ASSERT_EQ(got.N, 1);
  EFI_IP4_RECEIVE_DATA *r = rx.Packet.RxData;
  ASSERT_EQ(r->DataLength, data.size());
  std::vector<UINT8> out;
  for (UINT32 i = 0; i < r->FragmentCount; ++i) {
    auto *b = static_cast<UINT8 *>(r->FragmentTable[i].FragmentBuffer);
    out.insert(out.end(), b, b + r->FragmentTable[i].FragmentLength);
  }
  EXPECT_EQ(out, data);
  rt::gBS->SignalEvent(r->RecycleSignal);
  rt::gBS->CloseEvent(tx.Event);
  rt::gBS->CloseEvent(rx.Event);
}
class LateDhcpTest : public EmulatorLinkTest {
protected:
  void SetUp() override {
    // Set before the base SetUp, which reads them while describing the cards. The DHCP service
    // then appears 5 seconds after the start and not at once.
    Dhcp = emu::NicDesc::Dhcp::After;
    DhcpDelay = 5;
    EmulatorLinkTest::SetUp();
  }
};

TEST_F(LateDhcpTest, TheDhcpPolicyStartsTheClientWhenItsServiceAppears) {
  InterfaceSettings *s = &Services[0]->Settings;
  const UINT32 dhcp = Ip4Config2PolicyDhcp;
  // Setting the policy succeeds even though there is no service to create a client from. The
  // driver waits with a protocol notification instead, which the two checks below confirm.
  ASSERT_EQ(s->Config2.SetData(&s->Config2, Ip4Config2DataTypePolicy, 4, const_cast<UINT32 *>(&dhcp)), EFI_SUCCESS);
  EXPECT_EQ(s->Dhcp4Child, nullptr) << "no DHCP4 service yet";
  EXPECT_NE(s->Dhcp4Notify, nullptr);
  // Six seconds, one more than the delay, so the service has appeared by the time the call
  // returns.
  emu::AdvanceVirtualClock(6 * 10000000ull);
  EXPECT_NE(s->Dhcp4Child, nullptr) << "started from the protocol notification";
  // Started but not configured: the client is running and no lease has been taken over yet.
  EXPECT_EQ(Services[0]->State, kServiceStarted);
  const UINT32 fixed = Ip4Config2PolicyStatic;
  // Going back to static must end the client even though it was started by the notification and
  // not by SetData.
  ASSERT_EQ(s->Config2.SetData(&s->Config2, Ip4Config2DataTypePolicy, 4, const_cast<UINT32 *>(&fixed)), EFI_SUCCESS);
  EXPECT_EQ(s->Dhcp4Child, nullptr) << "the static policy stops and destroys the client";
}
} // namespace
} // namespace netfour_test
