// The driver's start on a NIC: service binding, MTU, names, stop.
#include "driver_fixture.h"
#include "netfour/interface_settings.h"

namespace netfour_test {
namespace {
TEST_F(DriverTest, StartPublishesTheProtocolsAndJoinsAllSystems) {
  ASSERT_NE(Service, nullptr);
  EXPECT_EQ(Service->Tag, kNicServiceTag);
  // The 1500-byte link MTU less the 20-byte IPv4 header.
  EXPECT_EQ(Service->MaxPacketSize, 1480u);
  void *p = nullptr;
  EXPECT_EQ(rt::gBS->HandleProtocol(Nic->Handle, &gIp4Config2Guid, &p), EFI_SUCCESS);
  // Starting the driver publishes the configuration protocol but configures no address. The state
  // changes only when a policy, an address or a child asks for it.
  EXPECT_EQ(Service->State, kServiceUnstarted);
  EXPECT_EQ(Nic->JoinedMacs.size(), 1u) << "224.0.0.1 at link level";
  EXPECT_NE(Nic->Receiver(), nullptr) << "the link receive is armed";
  // A second start on the same NIC must be refused without disturbing the running service.
  EXPECT_EQ(NetfourStart(NetfourBinding(), Nic->Handle, nullptr), EFI_ALREADY_STARTED);
  EXPECT_EQ(Nic->Sent.size(), 0u) << "no IGMP report for 224.0.0.1";
}

TEST_F(DriverTest, SupportedNeedsBothLinkServices) {
  EXPECT_EQ(NetfourSupported(NetfourBinding(), Nic->Handle, nullptr), EFI_SUCCESS);
  EFI_HANDLE other = nullptr;
  // Installing on a null handle makes a new one that carries the MNP binding but no ARP binding.
  // It borrows the interface of Nic, so it is uninstalled again before the NIC goes.
  rt::gBS->InstallProtocolInterface(&other, &gMnpServiceBindingGuid, EFI_NATIVE_INTERFACE, &Nic->Mnp.Sb);
  EXPECT_NE(NetfourSupported(NetfourBinding(), other, nullptr), EFI_SUCCESS);
  rt::gBS->UninstallProtocolInterface(other, &gMnpServiceBindingGuid, &Nic->Mnp.Sb);
}

class VlanDriverTest : public DriverTest {
protected:
  void SetUp() override {
    // BringUp reads Vlan when it installs the NIC, so it has to be set before the base SetUp runs.
    Vlan = 5;
    DriverTest::SetUp();
  }
};

TEST_F(VlanDriverTest, AVlanNodeCostsFourBytesAndNamesTheVariable) {
  // 1500 less 4 bytes for the VLAN tag and 20 for the IPv4 header.
  EXPECT_EQ(Service->MaxPacketSize, 1476u);
  std::u16string text(Service->MacText);
  // MacText is the MAC address in hex, a backslash and the VLAN id as four digits. It is also the
  // name under which the settings are stored, so two VLANs on one card do not share a variable.
  EXPECT_EQ(text, u"02005E100001\\0005");
}

TEST_F(DriverTest, InterfacesAreNamedByTheLowestFreeNumber) {
  // The name is "eth" and a number, so index 3 is the digit.
  EXPECT_EQ(Service->Settings.InterfaceInfo.Name[3], u'0');
  fake::Nic second;
  ASSERT_EQ(second.Install(), EFI_SUCCESS);
  // Gives the second card a MAC address of its own, and does so before the driver starts on it.
  second.Mode.CurrentAddress.Addr[5] = 2;
  ASSERT_EQ(NetfourStart(NetfourBinding(), second.Handle, nullptr), EFI_SUCCESS);
  void *sb = nullptr;
  ASSERT_EQ(rt::gBS->HandleProtocol(second.Handle, &gIp4ServiceBindingGuid, &sb), EFI_SUCCESS);
  NicService *two = ServiceFromBinding(static_cast<EFI_SERVICE_BINDING_PROTOCOL *>(sb));
  EXPECT_EQ(two->Settings.InterfaceInfo.Name[3], u'1');
  // Number 0 becomes free while the second interface keeps 1, so the third must get 0 and not 2.
  // Service is null from here on, and the stop in TearDown does nothing.
  StopService(); // eth0 goes
  fake::Nic third;
  ASSERT_EQ(third.Install(), EFI_SUCCESS);
  ASSERT_EQ(NetfourStart(NetfourBinding(), third.Handle, nullptr), EFI_SUCCESS);
  ASSERT_EQ(rt::gBS->HandleProtocol(third.Handle, &gIp4ServiceBindingGuid, &sb), EFI_SUCCESS);
  NicService *three = ServiceFromBinding(static_cast<EFI_SERVICE_BINDING_PROTOCOL *>(sb));
  EXPECT_EQ(three->Settings.InterfaceInfo.Name[3], u'0');
  // The fixture knows only its own service. These two have to be stopped by hand, before their
  // NICs are uninstalled and before TearDown counts the pool blocks.
  EXPECT_EQ(NetfourStop(NetfourBinding(), three->MnpChild, 0, nullptr), EFI_SUCCESS);
  EXPECT_EQ(NetfourStop(NetfourBinding(), two->MnpChild, 0, nullptr), EFI_SUCCESS);
  third.Uninstall();
  second.Uninstall();
}

TEST_F(DriverTest, ChildrenAreCreatedAndDestroyed) {
  EFI_IP4_PROTOCOL *ip4 = NewChild();
  ASSERT_NE(ip4, nullptr);
  EXPECT_EQ(Service->ChildCount, 1u);
  EFI_IP4_MODE_DATA mode;
  EXPECT_EQ(ip4->GetModeData(ip4, &mode, nullptr, nullptr), EFI_SUCCESS);
  // A created child is not started until Configure succeeds on it.
  EXPECT_FALSE(mode.IsStarted);
  EXPECT_EQ(mode.IcmpTypeCount, 23u);
  EXPECT_EQ(Service->ServiceBinding.DestroyChild(&Service->ServiceBinding, Children.back()), EFI_SUCCESS);
  // Keeps StopService from destroying the same handle a second time.
  Children.pop_back();
  EXPECT_EQ(Service->ChildCount, 0u);
  // Without a place to return the handle the call must fail, and no child may be left behind for
  // the leak check to find.
  EXPECT_EQ(Service->ServiceBinding.CreateChild(&Service->ServiceBinding, nullptr), EFI_INVALID_PARAMETER);
}
} // namespace
} // namespace netfour_test

namespace netfour_test {
namespace {
TEST_F(DriverTest, StoppingTheArpDriverRebuildsTheDefaultInterface) {
  SetManual(fake::Ip(198, 18, 0, 2), fake::Ip(255, 255, 255, 0));
  NewChild(); // with no child left the whole service would go
  // Both old pointers are kept only to be compared with the new ones; after the stop they must not
  // be followed.
  LinkInterface *before = Service->DefaultInterface;
  RoutingTable *routesBefore = Service->DefaultRoutes;
  ASSERT_EQ(Service->State, kServiceConfigured);
  // The handle passed to NetfourStop decides what is stopped. MnpChild ends the whole service,
  // while ArpChild makes it replace the default interface and its routes and carry on.
  ASSERT_EQ(NetfourStop(NetfourBinding(), before->ArpChild, 0, nullptr), EFI_SUCCESS);
  EXPECT_NE(Service->DefaultInterface, before);
  EXPECT_NE(Service->DefaultRoutes, routesBefore);
  // The manual address is not carried over: the new interface starts with address 0 and the
  // service is back in its first state.
  EXPECT_EQ(Service->DefaultInterface->Ip, 0u);
  EXPECT_EQ(Service->State, kServiceUnstarted);
  EXPECT_NE(Nic->Receiver(), nullptr) << "receive re-armed on the new interface";
}

TEST_F(DriverTest, ComponentNamesNameTheDriverAndItsChildren) {
  EFI_COMPONENT_NAME2_PROTOCOL *n2 = NetfourComponentName2();
  EFI_COMPONENT_NAME_PROTOCOL *n1 = NetfourComponentName();
  CHAR16 *name = nullptr;
  ASSERT_EQ(n2->GetDriverName(n2, const_cast<CHAR8 *>("en"), &name), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(name), u"IP4 Network Service Driver");
  // The older Component Name protocol takes three-letter codes such as "eng", Component Name 2
  // takes tags such as "en". Each must refuse the other's form.
  EXPECT_EQ(n1->GetDriverName(n1, const_cast<CHAR8 *>("en"), &name), EFI_UNSUPPORTED);
  EXPECT_EQ(n1->GetDriverName(n1, const_cast<CHAR8 *>("eng"), &name), EFI_SUCCESS);
  // With no child handle the driver is asked to name the NIC itself, which it leaves to others.
  EXPECT_EQ(n2->GetControllerName(n2, Nic->Handle, nullptr, const_cast<CHAR8 *>("en"), &name), EFI_UNSUPPORTED);
  EFI_IP4_PROTOCOL *ip4 = NewChild();
  ASSERT_EQ(n2->GetControllerName(n2, Nic->Handle, Children.back(), const_cast<CHAR8 *>("en"), &name), EFI_SUCCESS);
  // The text follows the child's state: the same handle shows its source address after Configure
  // below.
  EXPECT_EQ(std::u16string(name), u"IPv4 (Not started)");
  EFI_IP4_CONFIG_DATA cfg = StationConfig(fake::Ip(198, 18, 0, 9), fake::Ip(255, 255, 255, 0));
  ASSERT_EQ(ip4->Configure(ip4, &cfg), EFI_SUCCESS);
  ASSERT_EQ(n1->GetControllerName(n1, Nic->Handle, Children.back(), const_cast<CHAR8 *>("eng"), &name), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(name), u"IPv4 (SrcIP=198.18.0.9)");
  EXPECT_EQ(n2->GetControllerName(n2, Nic->Handle, Nic->Handle, const_cast<CHAR8 *>("en"), &name), EFI_UNSUPPORTED)
      << "not a child of this driver";
}

TEST_F(DriverTest, MediaReturnUnderDhcpRestartsTheConfigurationOnce) {
  const UINT32 dhcp = Ip4Config2PolicyDhcp;
  // No DHCP service is installed in this fixture, yet setting the policy succeeds. The test needs
  // only the policy, not a lease.
  ASSERT_EQ(Config()->SetData(Config(), Ip4Config2DataTypePolicy, 4, const_cast<UINT32 *>(&dhcp)), EFI_SUCCESS);
  Nic->Mode.MediaPresent = FALSE;
  // The media state is looked at on the timer, so each change needs a tick before it shows. Losing
  // the media is only recorded; it triggers no rebuild.
  Tick(1);
  EXPECT_FALSE(Service->LastMediaPresent);
  EXPECT_FALSE(Service->RebuildDefault);
  Nic->Mode.MediaPresent = TRUE;
  Tick(1);
  EXPECT_TRUE(Service->RebuildDefault) << "the reconfiguration ran";
  // Cleared by hand so that a second reconfiguration would show. The media stays present during
  // the next tick, and only a change from absent to present may set the flag again.
  Service->RebuildDefault = FALSE;
  Tick(1);
  EXPECT_FALSE(Service->RebuildDefault) << "only at the tick that sees the media return";
}

} // namespace
} // namespace netfour_test
