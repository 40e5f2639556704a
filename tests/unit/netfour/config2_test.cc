// EFI_IP4_CONFIG2_PROTOCOL: every data type's checks, notifications and the
// persisted variable.
#include <cstring>

#include "driver_fixture.h"
#include "netfour/byte_order.h"
#include "netfour/settings_image.h"

namespace netfour_test {
namespace {
using fake::Ip;

// Exercises the Config2 data types through SetData and GetData and checks three results of each
// change: the value read back, the signals counted here, and the bytes in the stored variable.
// Watch hands a counter to an event as its Context, and Run casts it back, since a firmware
// callback is a plain function pointer without an object. Because the event holds a raw pointer,
// the counter has to be alive whenever the event can still be signalled.
struct Counter {
  int Signals = 0;
  static void EFIAPI Run(EFI_EVENT, void *Context) { ++static_cast<Counter *>(Context)->Signals; }
};

class Config2Test : public DriverTest {
protected:
  // Reads in two steps: a call with size 0 yields the needed size, then the vector is filled. Any
  // status other than EFI_BUFFER_TOO_SMALL gives an empty vector, so for the tests empty means
  // that no variable is stored. The attributes are checked on each successful read.
  std::vector<UINT8> ReadVariable() {
    UINTN size = 0;
    UINT32 attr = 0;
    if (rt::gRT->GetVariable(Service->MacText, &gIp4Config2Guid, &attr, &size, nullptr) != EFI_BUFFER_TOO_SMALL)
      return {};
    std::vector<UINT8> v(size);
    EXPECT_EQ(rt::gRT->GetVariable(Service->MacText, &gIp4Config2Guid, &attr, &size, v.data()), EFI_SUCCESS);
    EXPECT_EQ(attr, EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS);
    return v;
  }
  // Uses the same attributes that ReadVariable expects, because UEFI refuses to overwrite a
  // variable under different ones. An ASSERT here leaves only this helper, not the test that
  // called it.
  void WriteVariable(const std::vector<UINT8> &v) {
    ASSERT_EQ(rt::gRT->SetVariable(Service->MacText, &gIp4Config2Guid,
                                   EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, v.size(),
                                   const_cast<UINT8 *>(v.data())),
              EFI_SUCCESS);
  }
  // Takes the type as a plain number so that a test can pass values past the enum's last data
  // type. The const_cast is needed because SetData takes a non-const pointer.
  EFI_STATUS Set(UINT32 Type, UINTN Size, const void *Data) {
    return Config()->SetData(Config(), static_cast<EFI_IP4_CONFIG2_DATA_TYPE>(Type), Size, const_cast<void *>(Data));
  }
  // Asks for the size first, then reads. A first status other than EFI_BUFFER_TOO_SMALL, such as
  // EFI_NOT_FOUND for an unset item, is returned as it is and Out keeps its old content.
  EFI_STATUS Get(UINT32 Type, std::vector<UINT8> &Out) {
    UINTN size = 0;
    EFI_STATUS s = Config()->GetData(Config(), static_cast<EFI_IP4_CONFIG2_DATA_TYPE>(Type), &size, nullptr);
    if (s != EFI_BUFFER_TOO_SMALL) return s;
    Out.resize(size);
    return Config()->GetData(Config(), static_cast<EFI_IP4_CONFIG2_DATA_TYPE>(Type), &size, Out.data());
  }
  // Packs the addresses with no gaps, 4 bytes each, the form in which the gateway and DNS lists
  // are set: two addresses give 8 bytes.
  std::vector<UINT8> Addresses(std::initializer_list<UINT32> list) {
    std::vector<UINT8> v;
    for (UINT32 a : list) {
      EFI_IPv4_ADDRESS x = AddressFromHostOrder(a);
      v.insert(v.end(), x.Addr, x.Addr + 4);
    }
    return v;
  }
  // Remembers the pair of type and event because TearDown needs both to unregister. The checks are
  // EXPECT because ASSERT cannot be used in a function that returns a value.
  EFI_EVENT Watch(UINT32 Type, Counter *C) {
    EFI_EVENT e;
    EXPECT_EQ(rt::gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Counter::Run, C, &e), EFI_SUCCESS);
    EXPECT_EQ(Config()->RegisterDataNotify(Config(), static_cast<EFI_IP4_CONFIG2_DATA_TYPE>(Type), e), EFI_SUCCESS);
    Watched.push_back({Type, e});
    return e;
  }
  // Unregisters and closes the events before the base class shuts the driver down. The counters
  // are locals of a test body that has already returned, so a signal during that shutdown would
  // write through a dead pointer. The result of unregistering is ignored since a test may have
  // done it itself, and without a Service there is no protocol to call.
  void TearDown() override {
    for (auto &w : Watched) {
      if (Service)
        Config()->UnregisterDataNotify(Config(), static_cast<EFI_IP4_CONFIG2_DATA_TYPE>(w.first), w.second);
      rt::gBS->CloseEvent(w.second);
    }
    DriverTest::TearDown();
  }
  std::vector<std::pair<UINT32, EFI_EVENT>> Watched;
};

// Pins the stored layout byte by byte, since a later start has to read what this one wrote: 4
// bytes of header, one 12-byte record and 4 bytes of data make 20. The data sits at offset 16,
// right after the record.
TEST_F(Config2Test, AFreshInterfaceStoresOnlyThePolicy) {
  std::vector<UINT8> v = ReadVariable();
  ASSERT_EQ(v.size(), 4u + 12 + 4);
  // An intact image sums to 0xFFFF in ones' complement because its checksum field is part of the
  // sum.
  EXPECT_EQ(SumBytes(v.data(), static_cast<UINT32>(v.size())), 0xFFFF);
  EXPECT_EQ(ReadLe16(&v[2]), 1);
  EXPECT_EQ(ReadLe16(&v[4]), 16) << "data in the last 4 bytes";
  EXPECT_EQ(ReadLe32(&v[8]), 4u);
  // The record's type field: 1 is the value of Ip4Config2DataTypePolicy in the UEFI enum.
  EXPECT_EQ(ReadLe32(&v[12]), 1u);
  EXPECT_EQ(ReadLe32(&v[16]), 0u) << "Static";
}

TEST_F(Config2Test, GetDataChecksAndSizes) {
  UINTN size = 0;
  // Starts at 9, a value no policy has, so the 0 expected below must have been written by GetData.
  UINT32 policy = 9;
  EXPECT_EQ(Config()->GetData(nullptr, Ip4Config2DataTypePolicy, &size, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Config()->GetData(Config(), Ip4Config2DataTypePolicy, nullptr, nullptr), EFI_INVALID_PARAMETER);
  // A null buffer is accepted only as a size query with size 0. Claiming 4 bytes with no buffer is
  // an error.
  size = 4;
  EXPECT_EQ(Config()->GetData(Config(), Ip4Config2DataTypePolicy, &size, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Config()->GetData(Config(), Ip4Config2DataTypeMaximum, &size, &policy), EFI_NOT_FOUND);
  // Too small a size is refused but updated to the needed 4, so the next call can reuse the same
  // variable and succeed.
  size = 2;
  EXPECT_EQ(Config()->GetData(Config(), Ip4Config2DataTypePolicy, &size, &policy), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(Config()->GetData(Config(), Ip4Config2DataTypePolicy, &size, &policy), EFI_SUCCESS);
  EXPECT_EQ(policy, 0u);
  std::vector<UINT8> out;
  for (UINT32 t : {Ip4Config2DataTypeManualAddress, Ip4Config2DataTypeGateway, Ip4Config2DataTypeDnsServer})
    EXPECT_EQ(Get(t, out), EFI_NOT_FOUND) << t;
  size = 0;
  EXPECT_EQ(Config()->GetData(Config(), Ip4Config2DataTypeInterfaceInfo, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  // The bare structure with no routes behind it. Each route adds 12 bytes, as the test with two
  // routes shows.
  EXPECT_EQ(size, 128u);
}

TEST_F(Config2Test, SetDataRefusals) {
  SetManual(Ip(198, 18, 0, 2), Ip(255, 255, 255, 0));
  const UINT32 badPolicy = 2;
  // Seven bytes fit neither one 8-byte address and mask pair nor a multiple of it. The interface
  // info case claims 128 bytes of this buffer, so it has to be refused before the data is read.
  const UINT8 sevenBytes[7] = {};
  EFI_IP4_CONFIG2_MANUAL_ADDRESS holeMask{AddressFromHostOrder(Ip(10, 0, 0, 1)), AddressFromHostOrder(Ip(255, 0, 255, 0))};
  // Serves several cases by varying the size: 3 and 6 bytes cut an address short, while 8 bytes
  // are well formed but name the same address twice.
  std::vector<UINT8> dup = Addresses({Ip(198, 18, 0, 1), Ip(198, 18, 0, 1)});
  std::vector<UINT8> hostZero = Addresses({Ip(198, 18, 0, 0)});
  std::vector<UINT8> hostOnes = Addresses({Ip(198, 18, 0, 255)});
  std::vector<UINT8> dnsZero = Addresses({0});
  std::vector<UINT8> dnsAllOnes = Addresses({0xFFFFFFFF});
  struct Case {
    const char *Name;
    UINT32 Type;
    UINTN Size;
    const void *Data;
    EFI_STATUS Expect;
  } cases[] = {
      {"interface info is read-only", Ip4Config2DataTypeInterfaceInfo, 128, sevenBytes, EFI_WRITE_PROTECTED},
      {"type past the last", Ip4Config2DataTypeMaximum, 4, &badPolicy, EFI_UNSUPPORTED},
      {"null data", Ip4Config2DataTypePolicy, 4, nullptr, EFI_INVALID_PARAMETER},
      {"policy size", Ip4Config2DataTypePolicy, 3, &badPolicy, EFI_BAD_BUFFER_SIZE},
      {"policy value", Ip4Config2DataTypePolicy, 4, &badPolicy, EFI_INVALID_PARAMETER},
      {"manual 7 bytes", Ip4Config2DataTypeManualAddress, 7, sevenBytes, EFI_BAD_BUFFER_SIZE},
      {"manual mask with a hole", Ip4Config2DataTypeManualAddress, 8, &holeMask, EFI_INVALID_PARAMETER},
      {"gateway size", Ip4Config2DataTypeGateway, 3, dup.data(), EFI_BAD_BUFFER_SIZE},
      {"gateway duplicate", Ip4Config2DataTypeGateway, 8, dup.data(), EFI_INVALID_PARAMETER},
      {"gateway host part zero", Ip4Config2DataTypeGateway, 4, hostZero.data(), EFI_INVALID_PARAMETER},
      {"gateway host part ones", Ip4Config2DataTypeGateway, 4, hostOnes.data(), EFI_INVALID_PARAMETER},
      {"dns size", Ip4Config2DataTypeDnsServer, 6, dup.data(), EFI_BAD_BUFFER_SIZE},
      {"dns zero", Ip4Config2DataTypeDnsServer, 4, dnsZero.data(), EFI_INVALID_PARAMETER},
      {"dns broadcast", Ip4Config2DataTypeDnsServer, 4, dnsAllOnes.data(), EFI_INVALID_PARAMETER},
      {"dns duplicate", Ip4Config2DataTypeDnsServer, 8, dup.data(), EFI_INVALID_PARAMETER},
  };
  // EXPECT lets the remaining cases run after a failure, and the name tells which one failed.
  for (const Case &c : cases) EXPECT_EQ(Set(c.Type, c.Size, c.Data), c.Expect) << c.Name;
  EXPECT_EQ(Config()->SetData(nullptr, Ip4Config2DataTypePolicy, 4, const_cast<UINT32 *>(&badPolicy)),
            EFI_INVALID_PARAMETER);
}

TEST_F(Config2Test, ManualAddressGatewayAndDnsAreAppliedAndReadBack) {
  // Two counters show that a change signals the event of its own type.
  Counter manualEvents, gatewayEvents;
  Watch(Ip4Config2DataTypeManualAddress, &manualEvents);
  Watch(Ip4Config2DataTypeGateway, &gatewayEvents);
  SetManual(Ip(198, 18, 0, 2), Ip(255, 255, 255, 0));
  EXPECT_EQ(manualEvents.Signals, 1);
  EXPECT_EQ(Service->State, kServiceConfigured);
  // The station address has to reach ARP too, or the host could not answer for it.
  ASSERT_EQ(Nic->ArpChildren.size(), 1u);
  EXPECT_EQ(Nic->ArpChildren[0]->Station, Ip(198, 18, 0, 2));

  std::vector<UINT8> gw = Addresses({Ip(198, 18, 0, 1)});
  ASSERT_EQ(Set(Ip4Config2DataTypeGateway, gw.size(), gw.data()), EFI_SUCCESS);
  EXPECT_EQ(gatewayEvents.Signals, 1);
  std::vector<UINT8> dns = Addresses({Ip(198, 18, 0, 53), Ip(198, 18, 1, 53)});
  ASSERT_EQ(Set(Ip4Config2DataTypeDnsServer, dns.size(), dns.data()), EFI_SUCCESS);

  std::vector<UINT8> info;
  ASSERT_EQ(Get(Ip4Config2DataTypeInterfaceInfo, info), EFI_SUCCESS);
  // Two routes of three 4-byte addresses each follow the structure: 128 + 24 = 152 bytes.
  ASSERT_EQ(info.size(), 128u + 2 * 12);
  auto *ii = reinterpret_cast<EFI_IP4_CONFIG2_INTERFACE_INFO *>(info.data());
  EXPECT_EQ(std::u16string(ii->Name), u"eth0");
  EXPECT_EQ(fake::HostOf(&ii->StationAddress), Ip(198, 18, 0, 2));
  EXPECT_EQ(fake::HostOf(&ii->SubnetMask), Ip(255, 255, 255, 0));
  ASSERT_EQ(ii->RouteTableSize, 2u);
  EXPECT_EQ(fake::HostOf(&ii->RouteTable[0].SubnetAddress), Ip(198, 18, 0, 0)) << "longest prefix first";
  EXPECT_EQ(fake::HostOf(&ii->RouteTable[1].GatewayAddress), Ip(198, 18, 0, 1));

  std::vector<UINT8> out;
  ASSERT_EQ(Get(Ip4Config2DataTypeDnsServer, out), EFI_SUCCESS);
  EXPECT_EQ(out, dns);

  // Replacing the gateway replaces the default route.
  std::vector<UINT8> gw2 = Addresses({Ip(198, 18, 0, 254)});
  ASSERT_EQ(Set(Ip4Config2DataTypeGateway, gw2.size(), gw2.data()), EFI_SUCCESS);
  // Still the subnet route and one default route. A count of 3 would mean that the old gateway had
  // stayed behind.
  EXPECT_EQ(Service->DefaultRoutes->NumRoutes, 2u);
}

TEST_F(Config2Test, TheSameDnsListAgainSignalsButDoesNotRewrite) {
  Counter dnsEvents;
  Watch(Ip4Config2DataTypeDnsServer, &dnsEvents);
  std::vector<UINT8> dns = Addresses({Ip(198, 18, 0, 53), Ip(198, 18, 1, 53)});
  ASSERT_EQ(Set(Ip4Config2DataTypeDnsServer, dns.size(), dns.data()), EFI_SUCCESS);
  // Deletes the variable, since a size of 0 removes it in UEFI. If the next SetData saved
  // anything, the variable would exist again.
  ASSERT_EQ(rt::gRT->SetVariable(Service->MacText, &gIp4Config2Guid, 0, 0, nullptr), EFI_SUCCESS);
  // The same two servers in the other order count as the same list, so the comparison must not
  // depend on position.
  std::vector<UINT8> reversed = Addresses({Ip(198, 18, 1, 53), Ip(198, 18, 0, 53)});
  ASSERT_EQ(Set(Ip4Config2DataTypeDnsServer, reversed.size(), reversed.data()), EFI_SUCCESS);
  EXPECT_EQ(dnsEvents.Signals, 2);
  EXPECT_TRUE(ReadVariable().empty()) << "not rewritten";
}

TEST_F(Config2Test, SwitchingToDhcpClearsTheStaticItems) {
  SetManual(Ip(198, 18, 0, 2), Ip(255, 255, 255, 0));
  std::vector<UINT8> gw = Addresses({Ip(198, 18, 0, 1)});
  ASSERT_EQ(Set(Ip4Config2DataTypeGateway, gw.size(), gw.data()), EFI_SUCCESS);
  // Registered only after the address was set, so the one signal counted comes from the clearing
  // and not from SetManual.
  Counter manualEvents;
  Watch(Ip4Config2DataTypeManualAddress, &manualEvents);
  const UINT32 dhcp = Ip4Config2PolicyDhcp;
  ASSERT_EQ(Set(Ip4Config2DataTypePolicy, 4, &dhcp), EFI_SUCCESS);
  EXPECT_EQ(manualEvents.Signals, 1);
  std::vector<UINT8> out;
  EXPECT_EQ(Get(Ip4Config2DataTypeManualAddress, out), EFI_NOT_FOUND);
  EXPECT_EQ(Get(Ip4Config2DataTypeGateway, out), EFI_NOT_FOUND);
  EXPECT_EQ(Service->DefaultInterface->Ip, 0u) << "a new default interface";
  std::vector<UINT8> v = ReadVariable();
  // Back to 20 bytes: one policy record, with no address or gateway left to return at the next
  // start.
  ASSERT_EQ(v.size(), 20u);
  EXPECT_EQ(ReadLe32(&v[16]), 1u);
  EFI_IP4_CONFIG2_MANUAL_ADDRESS m{AddressFromHostOrder(Ip(198, 18, 0, 2)), AddressFromHostOrder(Ip(255, 255, 255, 0))};
  // The pair was accepted under the static policy, so the refusal can only come from the DHCP
  // policy, under which these items belong to the DHCP client.
  EXPECT_EQ(Set(Ip4Config2DataTypeManualAddress, sizeof m, &m), EFI_WRITE_PROTECTED);
  EXPECT_EQ(Set(Ip4Config2DataTypeGateway, gw.size(), gw.data()), EFI_WRITE_PROTECTED);
  EXPECT_EQ(Set(Ip4Config2DataTypeDnsServer, gw.size(), gw.data()), EFI_WRITE_PROTECTED);
}

// Registrations are kept per data type and event: the same pair twice is refused, and an event
// registered for the policy is not found under the gateway.
TEST_F(Config2Test, NotifyRegistration) {
  Counter c;
  EFI_EVENT e = Watch(Ip4Config2DataTypePolicy, &c);
  EXPECT_EQ(Config()->RegisterDataNotify(Config(), Ip4Config2DataTypePolicy, e), EFI_ACCESS_DENIED);
  EXPECT_EQ(Config()->RegisterDataNotify(Config(), Ip4Config2DataTypePolicy, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Config()->RegisterDataNotify(Config(), Ip4Config2DataTypeMaximum, e), EFI_UNSUPPORTED);
  EXPECT_EQ(Config()->UnregisterDataNotify(Config(), Ip4Config2DataTypeMaximum, e), EFI_NOT_FOUND);
  EXPECT_EQ(Config()->UnregisterDataNotify(Config(), Ip4Config2DataTypeGateway, e), EFI_NOT_FOUND);
  const UINT32 same = Ip4Config2PolicyStatic;
  ASSERT_EQ(Set(Ip4Config2DataTypePolicy, 4, &same), EFI_SUCCESS);
  EXPECT_EQ(c.Signals, 1) << "an unchanged policy still notifies";
  EXPECT_EQ(Config()->UnregisterDataNotify(Config(), Ip4Config2DataTypePolicy, e), EFI_SUCCESS);
  // The event is still open here, so a count that stays at 1 proves that unregistering alone stops
  // the signals.
  ASSERT_EQ(Set(Ip4Config2DataTypePolicy, 4, &same), EFI_SUCCESS);
  EXPECT_EQ(c.Signals, 1);
}

// Sets the items one after another, so the variable has to hold them together when the driver
// comes up again. The state and interface address are checked too, because restoring the stored
// values without applying them would leave the host unconfigured.
TEST_F(Config2Test, TheConfigurationSurvivesARestart) {
  SetManual(Ip(198, 18, 0, 2), Ip(255, 255, 255, 0));
  std::vector<UINT8> gw = Addresses({Ip(198, 18, 0, 1)});
  std::vector<UINT8> dns = Addresses({Ip(198, 18, 0, 53)});
  ASSERT_EQ(Set(Ip4Config2DataTypeGateway, gw.size(), gw.data()), EFI_SUCCESS);
  ASSERT_EQ(Set(Ip4Config2DataTypeDnsServer, dns.size(), dns.data()), EFI_SUCCESS);
  Restart();
  std::vector<UINT8> out;
  ASSERT_EQ(Get(Ip4Config2DataTypeManualAddress, out), EFI_SUCCESS);
  // The item holds address and mask, and the first 4 bytes are the address.
  EXPECT_EQ(fake::HostOf(out.data()), Ip(198, 18, 0, 2));
  ASSERT_EQ(Get(Ip4Config2DataTypeGateway, out), EFI_SUCCESS);
  EXPECT_EQ(out, gw);
  ASSERT_EQ(Get(Ip4Config2DataTypeDnsServer, out), EFI_SUCCESS);
  EXPECT_EQ(out, dns);
  EXPECT_EQ(Service->State, kServiceConfigured);
  EXPECT_EQ(Service->DefaultInterface->Ip, Ip(198, 18, 0, 2));
}

TEST_F(Config2Test, AVariableWithABadChecksumIsReplaced) {
  std::vector<UINT8> v = ReadVariable();
  // Turns the record's data offset from 16 into 17 without adjusting the checksum, so the sum is
  // no longer 0xFFFF.
  v[4] ^= 1;
  WriteVariable(v);
  Restart();
  std::vector<UINT8> fresh = ReadVariable();
  ASSERT_EQ(fresh.size(), 20u);
  EXPECT_EQ(SumBytes(fresh.data(), 20), 0xFFFF);
}

// Builds an image that is well formed as a whole but holds bad values, to show that loading
// applies the same checks as SetData.
TEST_F(Config2Test, StoredValuesTheSettersRefuseAreDropped) {
  const UINT32 policy = 7;                         // out of range
  const UINT8 manual[7] = {198, 18, 0, 2, 255, 255, 255}; // wrong size
  const UINT8 dns[4] = {0, 0, 0, 0};               // refused address
  // Indexed by data type. Types left zeroed, such as the gateway, carry no data.
  SettingsRecordInput in[kSettingsTypes] = {};
  in[Ip4Config2DataTypePolicy] = {&policy, 4};
  in[Ip4Config2DataTypeManualAddress] = {manual, 7};
  in[Ip4Config2DataTypeDnsServer] = {dns, 4};
  UINT32 size = 0;
  // The encoder computes a valid checksum, without which the image would be rejected as a whole
  // and the single values would not be reached. The caller owns the result and copies it before
  // freeing it.
  UINT8 *image = EncodeSettingsImage(in, &size);
  ASSERT_NE(image, nullptr);
  std::vector<UINT8> v(image, image + size);
  rt::Free(image);
  WriteVariable(v);
  Restart();
  std::vector<UINT8> out;
  EXPECT_EQ(Get(Ip4Config2DataTypeManualAddress, out), EFI_NOT_FOUND);
  EXPECT_EQ(Get(Ip4Config2DataTypeDnsServer, out), EFI_NOT_FOUND);
  ASSERT_EQ(Get(Ip4Config2DataTypePolicy, out), EFI_SUCCESS);
  // The refused policy 7 falls back to 0, the static policy of a fresh interface.
  EXPECT_EQ(ReadLe32(out.data()), 0u);
  EXPECT_EQ(ReadVariable().size(), 20u) << "rewritten without the refused items";
}
} // namespace
} // namespace netfour_test
