// [nic] keys and the --nic quick option.
#include <gtest/gtest.h>

#include "emulator/machine/machine_file.h"
#include "emulator/net/nic_desc.h"

namespace emu::test {
namespace {

TEST(NicDescTest, KeysAndTheirChecks) {
  // Each row goes into a fresh NicDesc, so no row sees a key set by an earlier one. The refused
  // MAC 01:00:5e:00:00:01 has the group bit set in its first byte and 52:54:00:12:34 is one byte
  // short; the long tap name has 21 characters, more than the 15 Linux allows for an interface.
  struct Case {
    const char *Key, *Value;
    bool Ok;
  } cases[] = {
      {"link", "tap:uefi0", true},          {"link", "tap:", false},
      {"link", "tap:averyveryverylongname", false},
      {"link", "udp:4000:4001", true},      {"link", "udp:4000", false},
      {"link", "udp:0:4001", false},        {"link", "hub:lan", true},
      {"link", "eth0", false},              {"mac", "52:54:00:12:34:56", true},
      {"mac", "01:00:5e:00:00:01", false},  {"mac", "52:54:00:12:34", false},
      {"vlan", "5", true},                  {"vlan", "4095", false},
      {"mtu", "1500", true},                {"mtu", "100", false},
      {"media", "no", true},                {"media", "maybe", false},
      {"dhcp4", "after:5", true},           {"dhcp4", "later", false},
      {"device-path", "PciRoot(0)/Pci(3,0)", true}, {"speed", "1G", false},
      {"boot-file", "snponly.efi", true},   {"boot-file", "", false},
  };
  for (const Case &c : cases) {
    NicDesc n;
    std::string error;
    EXPECT_EQ(ApplyNicKey(n, c.Key, c.Value, error), c.Ok) << c.Key << "=" << c.Value;
    // A refusal has to leave a message as well; the wording is left open here.
    if (!c.Ok) EXPECT_FALSE(error.empty());
  }
}

TEST(NicDescTest, QuickOptionAndMachineSection) {
  Machine m;
  std::string error;
  // The first part of the value is the link, and the key=value parts after it go to the same card.
  ASSERT_TRUE(ApplyQuickOption("--nic", "udp:4000:4001,mac=02:00:00:00:00:07,vlan=9,dhcp4=no", m, error)) << error;
  ASSERT_EQ(m.Nics.size(), 1u);
  EXPECT_EQ(m.Nics[0].Link, "udp:4000:4001");
  EXPECT_TRUE(m.Nics[0].MacSet);
  EXPECT_EQ(m.Nics[0].Mac[5], 7);
  EXPECT_EQ(m.Nics[0].VlanId, 9);
  EXPECT_EQ(m.Nics[0].Dhcp4, NicDesc::Dhcp::No);
  EXPECT_FALSE(ApplyQuickOption("--nic", "hub:x,vlan", m, error));
  // Parsing appends to the machine. The count of 3 below is the one card from the option plus
  // these two sections, so the refused "hub:x,vlan" must not have left a card behind.
  ASSERT_TRUE(ParseMachineText("[nic]\nlink = hub:a\nmtu = 9000\n[nic]\nlink = tap:t0\n", ".", "test", m, error))
      << error;
  ASSERT_EQ(m.Nics.size(), 3u);
  EXPECT_EQ(m.Nics[1].Mtu, 9000u);
  EXPECT_EQ(m.Nics[2].Link, "tap:t0");
  // A relative boot file is taken from the machine file's directory.
  ASSERT_TRUE(ParseMachineText("[nic]\nboot-file = nbp.efi\n", "/srv/m", "test", m, error)) << error;
  EXPECT_EQ(m.Nics.back().BootFile, "/srv/m/nbp.efi");
  EXPECT_FALSE(ParseMachineText("[nic]\nlink = ppp:0\n", ".", "test", m, error));
  EXPECT_NE(error.find("test:2:"), std::string::npos) << error;
}

} // namespace
} // namespace emu::test
