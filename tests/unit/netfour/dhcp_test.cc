// The DHCP policy: the client is started with the parameter request, the
// lease becomes the default address, router and DNS servers; bad DNS options
// in the reply are ignored.
#include "driver_fixture.h"
#include "fake_dhcp.h"

namespace netfour_test {
namespace {
using fake::Ip;

// The fake server sits beside the driver fixture, so a test can start the client by changing the
// policy and then hand over a lease with Server.Complete at a moment it chooses.
class DhcpTest : public DriverTest {
protected:
  fake::Dhcp Server;
  void SetUp() override {
    DriverTest::SetUp();
    // Nic exists only after the base SetUp, which has also started the driver already, so the DHCP
    // service arrives after the driver's start but before a test changes the policy.
    ASSERT_EQ(Server.Install(*Nic), EFI_SUCCESS);
  }
  void TearDown() override {
    // The driver is stopped while the fake service is still installed, because a running client is
    // a child of that service. Service is null afterwards, so the second StopService in
    // DriverTest::TearDown just returns EFI_SUCCESS.
    StopService();
    Server.Uninstall();
    DriverTest::TearDown();
  }
  void ChooseDhcp() {
    const UINT32 dhcp = Ip4Config2PolicyDhcp;
    ASSERT_EQ(Config()->SetData(Config(), Ip4Config2DataTypePolicy, 4, const_cast<UINT32 *>(&dhcp)), EFI_SUCCESS);
  }
  std::vector<UINT8> DnsFromConfig() {
    UINTN size = 0;
    // A zero size asks only for the length. Any answer but EFI_BUFFER_TOO_SMALL, such as no list
    // being set, becomes an empty vector.
    if (Config()->GetData(Config(), Ip4Config2DataTypeDnsServer, &size, nullptr) != EFI_BUFFER_TOO_SMALL) return {};
    std::vector<UINT8> v(size);
    Config()->GetData(Config(), Ip4Config2DataTypeDnsServer, &size, v.data());
    return v;
  }
};

TEST_F(DhcpTest, TheLeaseConfiguresTheInterface) {
  ChooseDhcp();
  EXPECT_EQ(Service->State, kServiceStarted);
  EXPECT_TRUE(Server.AskedForDns);
  ASSERT_EQ(Server.Children.size(), 1u);
  Server.Complete(Ip(198, 18, 9, 50), Ip(255, 255, 255, 0), Ip(198, 18, 9, 1),
                  {1, 4, 255, 255, 255, 0, 6, 8, 198, 18, 9, 53, 198, 18, 9, 54});
  EXPECT_EQ(Service->State, kServiceConfigured);
  EXPECT_EQ(Service->DefaultInterface->Ip, Ip(198, 18, 9, 50));
  EXPECT_TRUE(Service->Settings.LeaseObtained);
  EXPECT_EQ(DnsFromConfig(), (std::vector<UINT8>{198, 18, 9, 53, 198, 18, 9, 54}));
  CachedRoute *c = FindNextHop(Service->DefaultRoutes, Ip(8, 8, 8, 8), 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->NextHop, Ip(198, 18, 9, 1));
  ReleaseCachedRoute(c);
  EXPECT_TRUE(Server.Children.empty()) << "the client is stopped and destroyed after the lease";
  // The lease's DNS list is volatile under DHCP: only the policy is stored.
  UINTN size = 0;
  UINT32 attr;
  EXPECT_EQ(rt::gRT->GetVariable(Service->MacText, &gIp4Config2Guid, &attr, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 20u);
}

TEST_F(DhcpTest, ADnsOptionOfABadLengthIsIgnored) {
  ChooseDhcp();
  // The DNS option claims 5 bytes, which is not a whole number of 4-byte addresses. The lease must
  // still configure the interface.
  Server.Complete(Ip(198, 18, 9, 50), Ip(255, 255, 255, 0), 0, {6, 5, 198, 18, 9, 53, 7, 6, 0});
  EXPECT_EQ(Service->State, kServiceConfigured);
  EXPECT_TRUE(DnsFromConfig().empty());
}

TEST_F(DhcpTest, ADefaultAddressChildStartsDhcpAndWorksAfterTheLease) {
  EFI_IP4_PROTOCOL *c = NewChild();
  EFI_IP4_CONFIG_DATA cfg = StationConfig(0, 0);
  cfg.UseDefaultAddress = TRUE;
  // No address exists yet, hence EFI_NO_MAPPING, but the call itself starts the client without
  // ChooseDhcp. The same child is configured once the lease arrives, with no second Configure.
  EXPECT_EQ(c->Configure(c, &cfg), EFI_NO_MAPPING);
  EXPECT_EQ(Server.Starts, 1) << "the child asked for the default address";
  Server.Complete(Ip(198, 18, 9, 50), Ip(255, 255, 255, 0), 0, {});
  EFI_IP4_MODE_DATA mode;
  ASSERT_EQ(c->GetModeData(c, &mode, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_TRUE(mode.IsConfigured);
  EXPECT_EQ(fake::HostOf(&mode.ConfigData.StationAddress), Ip(198, 18, 9, 50));
}
} // namespace
} // namespace netfour_test
