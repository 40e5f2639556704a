// The setup form: its address-text parser, the store it builds from the
// configuration, ExtractConfig/RouteConfig round trips through the
// firmware's config routing, refusals with their pop-up, and malformed
// configuration strings that must change nothing.
#include <cstring>
#include <string>

#include "driver_fixture.h"
#include "firmware/simple_text.h"
#include "netfour/config_form.h"
#include "netfour/config_form_text.h"

namespace netfour_test {
namespace {
using fake::Ip;

TEST(ConfigFormText, AddressesParseWithinTheirLimit) {
  struct Case {
    const char16_t *Text;
    UINTN Limit;
    bool Ok;
    UINT32 Address;
  } cases[] = {
      {u"192.168.10.12", 16, true, Ip(192, 168, 10, 12)},
      {u"1.2.3.4.", 16, true, Ip(1, 2, 3, 4)},     // a dot may follow the fourth part
      {u"1..3.4", 16, true, Ip(1, 0, 3, 4)},       // an empty part reads as 0
      {u"1.2.3.", 16, true, Ip(1, 2, 3, 0)},
      {u"0.0.0.0", 16, true, 0},
      {u"255.255.255.255", 16, true, 0xFFFFFFFFu},
      {u"1.2.3", 16, false, 0},                    // three parts
      {u"1.2.3.4.5", 16, false, 0},                // a fifth part
      {u"1.2.3.4..", 16, false, 0},
      {u"256.1.1.1", 16, false, 0},
      {u"1.2.3.4 ", 16, false, 0},
      {u"1.2.3.x", 16, false, 0},
      {u"", 16, false, 0},
      {u"-1.2.3.4", 16, false, 0},
      {u"0001.2.3.4", 16, true, Ip(1, 2, 3, 4)},
      {u"99999999999.1.1.1", 32, false, 0},        // no overflow into a small value
      {u"10.0.0.1", 6, false, 0},                  // "10.0.0" within the limit
      {u"10.0.0.1garbage", 8, true, Ip(10, 0, 0, 1)},
  };
  for (const Case &c : cases) {
    // The filler 0x5A5A5A5A equals none of the expected addresses, so a parser that reports
    // success without storing a result fails the comparison below.
    UINT32 a = 0x5A5A5A5A;
    bool ok = ParseAddressText(reinterpret_cast<const CHAR16 *>(c.Text), c.Limit, &a);
    // The texts are plain ASCII, so narrowing them unit by unit loses nothing; the copy exists for
    // the failure message.
    std::string text(c.Text, c.Text + std::char_traits<char16_t>::length(c.Text));
    EXPECT_EQ(ok, c.Ok) << text;
    // A refused text makes no promise about the output, so the address is compared only when both
    // sides say success.
    if (ok && c.Ok) EXPECT_EQ(a, c.Address) << text;
  }
}

TEST(ConfigFormText, ListsSplitAtRunsOfSpaces) {
  UINT32 out[3];
  // 99 is more than the list can hold, which makes a count that was left unwritten visible.
  UINTN n = 99;
  ASSERT_TRUE(ParseAddressListText(reinterpret_cast<const CHAR16 *>(u"  1.1.1.1   2.2.2.2 "), 255, out, 3, &n));
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(out[0], Ip(1, 1, 1, 1));
  EXPECT_EQ(out[1], Ip(2, 2, 2, 2));
  // A text of spaces alone is an empty list and a success, not a parse error.
  ASSERT_TRUE(ParseAddressListText(reinterpret_cast<const CHAR16 *>(u"   "), 255, out, 3, &n));
  EXPECT_EQ(n, 0u);
  // One word that is no address fails the whole list, even though the word before it is good.
  EXPECT_FALSE(ParseAddressListText(reinterpret_cast<const CHAR16 *>(u"1.1.1.1 x"), 255, out, 3, &n));
  EXPECT_FALSE(ParseAddressListText(reinterpret_cast<const CHAR16 *>(u"1.1.1.1 2.2.2.2 3.3.3.3 4.4.4.4"), 255, out,
                                    3, &n))
      << "more words than room";
  // A word cut by the limit is parsed as cut.
  ASSERT_TRUE(ParseAddressListText(reinterpret_cast<const CHAR16 *>(u"1.1.1.1 2.2.2.22"), 15, out, 3, &n));
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(out[1], Ip(2, 2, 2, 2));
  CHAR16 text[16];
  EXPECT_EQ(FormatAddressText(Ip(198, 18, 0, 255), text, 16), 12u);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(text)), u"198.18.0.255");
}

// Console doubles: keys always ready, output recorded.
std::u16string gScreen;
// The drawing state the doubles below write to. Attribute 0x07 is the baseline: the refusal test
// expects it back after a pop-up has used its own colours.
SIMPLE_TEXT_OUTPUT_MODE gMode = {1, 0, 0x07, 0, 0, TRUE};
// The newline after each call keeps separately printed pieces apart, so a search of gScreen finds
// a message only when it was printed in one call.
EFI_STATUS EFIAPI OutString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, CHAR16 *s) {
  gScreen += reinterpret_cast<char16_t *>(s);
  gScreen += u'\n';
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI OutQuery(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN, UINTN *c, UINTN *r) {
  *c = 80;
  *r = 25;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI OutAttr(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN a) {
  // The attribute is stored where the console's Mode pointer leads, so code that saves it, changes
  // it and restores it sees consistent values.
  gMode.Attribute = static_cast<INT32>(a);
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI OutCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN c, UINTN r) {
  gMode.CursorColumn = static_cast<INT32>(c);
  gMode.CursorRow = static_cast<INT32>(r);
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI OutEnable(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, BOOLEAN v) {
  gMode.CursorVisible = v;
  return EFI_SUCCESS;
}
int gKeysRead;
// Answers at once with Enter, so a pop-up that waits for a key cannot hang the test. The counter
// lets a test check how many keys were taken.
EFI_STATUS EFIAPI InRead(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *, EFI_INPUT_KEY *k) {
  ++gKeysRead;
  k->ScanCode = 0;
  k->UnicodeChar = u'\r';
  return EFI_SUCCESS;
}
// The null slots are Reset, TestString, SetMode and ClearScreen. The pop-up must manage without
// them; code that starts to call one needs a double here first.
EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL gOut = {nullptr, OutString, nullptr, OutQuery, nullptr,
                                        OutAttr, nullptr,   OutCursor, OutEnable, &gMode};
// There is no WaitForKey event, so keys can be had only by calling ReadKeyStroke.
EFI_SIMPLE_TEXT_INPUT_PROTOCOL gIn = {nullptr, InRead, nullptr};

EFI_GUID gAccessGuid = EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID;
EFI_GUID gRoutingGuid = EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID;

class ConfigFormTest : public DriverTest {
protected:
  void SetUp() override {
    // The base set-up has to come first: it provides the started Service and the boot services
    // that the rest of this method uses.
    DriverTest::SetUp();
    // A copy of the system table gets the console doubles, so the emulator's own table keeps its
    // pointers and TearDown can simply switch back to it.
    Table = *rt::gST;
    Table.ConOut = &gOut;
    Table.ConIn = &gIn;
    rt::gST = &Table;
    // The recording variables are globals that outlive a test, so each test starts by emptying
    // them.
    gScreen.clear();
    gKeysRead = 0;
    // This points into the running service. A test that stops and restarts the service must fetch
    // it again before using it.
    Access = &Service->Settings.Form.Access;
    void *r = nullptr;
    ASSERT_EQ(rt::gBS->LocateProtocol(&gRoutingGuid, nullptr, &r), EFI_SUCCESS);
    Routing = static_cast<EFI_HII_CONFIG_ROUTING_PROTOCOL *>(r);
  }
  void TearDown() override {
    // Table is a member of the fixture, so the global pointer has to leave it before the fixture
    // goes away; doing it first also lets the base tear-down run with the emulator's table.
    rt::gST = emu::SystemTable();
    DriverTest::TearDown();
  }
  static std::u16string Text(const CHAR16 *s) { return reinterpret_cast<const char16_t *>(s); }
  // Copies the terminator too, at two bytes per unit. There is no bounds check: the text must fit
  // the field.
  static void Put(CHAR16 *Field, const char16_t *Text) {
    std::memcpy(Field, Text, (std::char_traits<char16_t>::length(Text) + 1) * 2);
  }
  // The whole store as ExtractConfig answers it.
  std::u16string Extract() {
    EFI_STRING progress = nullptr, results = nullptr;
    // A null request asks for the whole store. The answer is pool memory that belongs to the
    // caller, hence the FreePool once it has been copied.
    EXPECT_EQ(Access->ExtractConfig(Access, nullptr, &progress, &results), EFI_SUCCESS);
    if (!results) return {};
    std::u16string out = Text(results);
    rt::gBS->FreePool(results);
    return out;
  }
  // Turns a store into the string a form browser would route. The part before "&OFFSET=" is
  // borrowed from the driver's own answer, so it names this very form. The width is hexadecimal:
  // 0260 is 608 bytes, the whole store. A store of another size needs this number and those in the
  // malformed cases changed.
  std::u16string ConfigOf(const IP4_CONFIG2_IFR_NVDATA &Store) {
    std::u16string request = Extract();
    request = request.substr(0, request.find(u"&OFFSET=")) + u"&OFFSET=0&WIDTH=0260";
    EFI_STRING config = nullptr, progress = nullptr;
    EXPECT_EQ(Routing->BlockToConfig(Routing, reinterpret_cast<EFI_STRING>(request.data()),
                                     reinterpret_cast<const UINT8 *>(&Store), sizeof Store, &config, &progress),
              EFI_SUCCESS);
    std::u16string out = Text(config);
    rt::gBS->FreePool(config);
    return out;
  }
  // Config is taken by value because RouteConfig wants a string that is not const; the caller's
  // text cannot be altered through it.
  EFI_STATUS Route(std::u16string Config, EFI_STRING *Progress = nullptr) {
    EFI_STRING progress = nullptr;
    EFI_STATUS s = Access->RouteConfig(Access, reinterpret_cast<EFI_STRING>(Config.data()), &progress);
    if (Progress) *Progress = progress;
    return s;
  }
  // Reads the store straight from the settings, without the string conversion, so a failure here
  // is not one of the routing.
  IP4_CONFIG2_IFR_NVDATA Current() {
    IP4_CONFIG2_IFR_NVDATA s;
    ReadFormStore(&Service->Settings, &s);
    return s;
  }
  IP4_CONFIG2_IFR_NVDATA StaticStore(const char16_t *Address, const char16_t *Mask, const char16_t *Gateway,
                                     const char16_t *Dns) {
    // Zeroing the store leaves UseDhcp at 0, and with Enabled at 1 this selects the static
    // settings. It also terminates the text fields.
    IP4_CONFIG2_IFR_NVDATA s{};
    s.Enabled = 1;
    Put(s.AddressText, Address);
    Put(s.MaskText, Mask);
    Put(s.GatewayText, Gateway);
    Put(s.DnsText, Dns);
    return s;
  }
  EFI_SYSTEM_TABLE Table;
  EFI_HII_CONFIG_ACCESS_PROTOCOL *Access = nullptr;
  EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing = nullptr;
};

TEST_F(ConfigFormTest, TheFormIsInstalledOnAHandleOfItsOwn) {
  ConfigForm &form = Service->Settings.Form;
  ASSERT_NE(form.Handle, nullptr);
  EXPECT_NE(form.Hii, nullptr);
  void *p = nullptr;
  ASSERT_EQ(rt::gBS->HandleProtocol(form.Handle, &gAccessGuid, &p), EFI_SUCCESS);
  EXPECT_EQ(p, Access);
  ASSERT_EQ(rt::gBS->HandleProtocol(form.Handle, &gDevicePathGuid, &p), EFI_SUCCESS);
  auto *node = static_cast<UINT8 *>(p); // the NIC's path, then the form's vendor node
  // Walks the device path node by node: byte 0 is the type, bytes 2 and 3 the length, low byte
  // first. It stops at the first hardware node (type 1); the guard ends the walk if a path has
  // none or a node has length 0.
  for (int guard = 0; guard < 16 && node[0] != 1; ++guard) node += node[2] | node[3] << 8;
  EXPECT_EQ(node[0], 1);
  EXPECT_EQ(node[1], 4);
  // A vendor node is a 4-byte header and a 16-byte GUID, so the next node starts at byte 20.
  EXPECT_EQ(node[2], 20);
  EXPECT_EQ(node[20], 0x7F) << "then the end";
  // The help string names the MAC address.
  EFI_GUID stringGuid = EFI_HII_STRING_PROTOCOL_GUID;
  ASSERT_EQ(rt::gBS->LocateProtocol(&stringGuid, nullptr, &p), EFI_SUCCESS);
  auto *strings = static_cast<EFI_HII_STRING_PROTOCOL *>(p);
  CHAR16 text[80];
  UINTN size = sizeof text;
  // The string is asked for by its number, 3 here and 5 below, so renumbering the form's strings
  // means changing this test.
  ASSERT_EQ(strings->GetString(strings, "en-US", form.Hii, 3, text, &size, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Text(text), u"Configure network parameters. (MAC:" + std::u16string(reinterpret_cast<char16_t *>(Service->MacText)) + u")");
  // GetString uses the size as input and output, in bytes, so it must be set to the full buffer
  // again before the second call.
  size = sizeof text;
  ASSERT_EQ(strings->GetString(strings, "en-US", form.Hii, 5, text, &size, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Text(text), u"MAC:" + std::u16string(reinterpret_cast<char16_t *>(Service->MacText)));
}

TEST_F(ConfigFormTest, TheStoreFollowsTheConfiguration) {
  EXPECT_EQ(Current().Enabled, 0) << "no address yet";
  SetManual(Ip(198, 18, 0, 2), Ip(255, 255, 255, 0));
  IP4_CONFIG2_IFR_NVDATA s = Current();
  // An address alone is enough for the store to count as enabled, although its text fields are
  // filled only once a gateway exists.
  EXPECT_EQ(s.Enabled, 1);
  EXPECT_EQ(Text(s.AddressText), u"") << "no gateway: the fields stay empty";
  EFI_IPv4_ADDRESS gw = AddressFromHostOrder(Ip(198, 18, 0, 1));
  ASSERT_EQ(Config()->SetData(Config(), Ip4Config2DataTypeGateway, 4, &gw), EFI_SUCCESS);
  // Two servers are passed as one array of 8 bytes; the store shows them as one text joined by a
  // single space.
  EFI_IPv4_ADDRESS dns[2] = {AddressFromHostOrder(Ip(198, 18, 0, 53)), AddressFromHostOrder(Ip(198, 18, 1, 53))};
  ASSERT_EQ(Config()->SetData(Config(), Ip4Config2DataTypeDnsServer, sizeof dns, dns), EFI_SUCCESS);
  s = Current();
  EXPECT_EQ(Text(s.AddressText), u"198.18.0.2");
  EXPECT_EQ(Text(s.MaskText), u"255.255.255.0");
  EXPECT_EQ(Text(s.GatewayText), u"198.18.0.1");
  EXPECT_EQ(Text(s.DnsText), u"198.18.0.53 198.18.1.53");
  std::u16string config = Extract();
  // Searching backwards from position 0 can match only at the start, so this checks the prefix.
  // The request had no header, which means that the driver wrote this one itself.
  EXPECT_EQ(config.rfind(u"GUID=4727949b4e15294da436bf7100c8b53b&NAME=", 0), 0u) << std::string(config.begin(), config.end());
  EXPECT_NE(config.find(u"&OFFSET=0&WIDTH="), std::u16string::npos);
}

TEST_F(ConfigFormTest, RouteConfigAppliesAStaticStore) {
  ASSERT_EQ(Route(ConfigOf(StaticStore(u"198.18.0.9", u"255.255.255.0", u"198.18.0.1", u"198.18.0.53  198.18.0.54"))),
            EFI_SUCCESS);
  EXPECT_EQ(gScreen, u"") << "no pop-up";
  // The string has gone the whole way: parsed back into a store, checked, and set as the address
  // of the interface in use.
  EXPECT_EQ(Service->DefaultInterface->Ip, Ip(198, 18, 0, 9));
  IP4_CONFIG2_IFR_NVDATA s = Current();
  EXPECT_EQ(Text(s.GatewayText), u"198.18.0.1");
  EXPECT_EQ(Text(s.DnsText), u"198.18.0.53 198.18.0.54") << "two spaces are one separator";
  // The same answer routed again changes nothing and still succeeds.
  ASSERT_EQ(Route(Extract()), EFI_SUCCESS);
  EXPECT_EQ(Service->DefaultInterface->Ip, Ip(198, 18, 0, 9));
  // Unchecking "Configured" changes nothing.
  IP4_CONFIG2_IFR_NVDATA off = StaticStore(u"198.18.0.77", u"255.255.255.0", u"198.18.0.1", u"");
  // The address .77 differs from the active .9, so an unchanged interface shows that a store with
  // Enabled at 0 has the rest of its fields ignored.
  off.Enabled = 0;
  ASSERT_EQ(Route(ConfigOf(off)), EFI_SUCCESS);
  EXPECT_EQ(Service->DefaultInterface->Ip, Ip(198, 18, 0, 9));
  // DHCP clears the static items.
  IP4_CONFIG2_IFR_NVDATA dhcp{};
  // All text fields are empty here, and the store is still accepted: the checks of the static
  // fields do not apply when DHCP is chosen.
  dhcp.Enabled = dhcp.UseDhcp = 1;
  ASSERT_EQ(Route(ConfigOf(dhcp)), EFI_SUCCESS);
  EXPECT_EQ(Service->Settings.Policy, static_cast<UINT32>(Ip4Config2PolicyDhcp));
}

TEST_F(ConfigFormTest, RefusedStoresShowTheirPopupAndChangeNothing) {
  // Gives the interface a known address, .2, that none of the refused stores contains, so a partly
  // applied store would be noticed.
  SetManual(Ip(198, 18, 0, 2), Ip(255, 255, 255, 0));
  struct Case {
    const char16_t *Address, *Mask, *Gateway, *Dns, *Message;
  } cases[] = {
      {u"10.0.0.0", u"255.0.0.0", u"0.0.0.0", u"", u"Invalid IP address!"}, // host part zero
      {u"10.255.255.255", u"255.0.0.0", u"0.0.0.0", u"", u"Invalid IP address!"},
      {u"1.2.3", u"255.0.0.0", u"0.0.0.0", u"", u"Invalid IP address!"},
      {u"10.0.0.1", u"255.0.255.0", u"0.0.0.0", u"", u"Invalid Subnet Mask!"},
      {u"10.0.0.1", u"255.0.0.0", u"10.255.255.255", u"", u"Invalid Gateway!"},
      {u"10.0.0.1", u"255.0.0.0", u"255.255.255.255", u"", u"Invalid Gateway!"},
      {u"10.0.0.1", u"255.0.0.0", u"10.0.0.254", u"10.0.0.53 0.0.0.0", u"Invalid Dns Server!"},
  };
  for (const Case &c : cases) {
    // Cleared for each row, so that a message left from the row before cannot satisfy the search.
    gScreen.clear();
    gKeysRead = 0;
    EXPECT_EQ(Route(ConfigOf(StaticStore(c.Address, c.Mask, c.Gateway, c.Dns))), EFI_INVALID_PARAMETER);
    std::string m(c.Message, c.Message + std::char_traits<char16_t>::length(c.Message));
    EXPECT_NE(gScreen.find(c.Message), std::u16string::npos) << m;
    // U+250C is the upper left corner of a box; finding it shows that the message was drawn in a
    // frame.
    EXPECT_NE(gScreen.find(u"\u250C"), std::u16string::npos) << "framed";
    // The pop-up takes exactly one key. None would mean that it vanished unseen, two that the user
    // has to press again.
    EXPECT_EQ(gKeysRead, 1) << m;
    EXPECT_EQ(gMode.Attribute, 0x07) << "attribute restored";
    EXPECT_EQ(Service->DefaultInterface->Ip, Ip(198, 18, 0, 2)) << m;
  }
  // A DNS text that does not parse is shown but not refused.
  gScreen.clear();
  EXPECT_EQ(Route(ConfigOf(StaticStore(u"10.0.0.1", u"255.0.0.0", u"10.0.0.254", u"dns"))), EFI_SUCCESS);
  EXPECT_NE(gScreen.find(u"Invalid Dns Server!"), std::u16string::npos);
  // The address took effect in spite of the pop-up. Compare the last row above: a server list that
  // parses but holds an unusable address stops the whole store.
  EXPECT_EQ(Service->DefaultInterface->Ip, Ip(10, 0, 0, 1));
}

TEST_F(ConfigFormTest, MalformedConfigStringsAreRefusedWithoutAChange) {
  SetManual(Ip(198, 18, 0, 2), Ip(255, 255, 255, 0));
  // This string is never routed as it is. It is cut into a header and a run of hex digits, from
  // which the cases below build strings with one defect each.
  const std::u16string good = ConfigOf(StaticStore(u"198.18.0.9", u"255.255.255.0", u"0.0.0.0", u""));
  const std::u16string header = good.substr(0, good.find(u"&OFFSET="));
  // The 7 skips "&VALUE=" itself. Two digits stand for one byte, so the 608 bytes of the store
  // give 1216 digits.
  const std::u16string value = good.substr(good.find(u"&VALUE=") + 7);
  // The statuses fall into three groups: a header that is not this form's is not found, a broken
  // block is an invalid parameter, and a block that leaves the store is too large for it. Offset
  // 0260 with width 1 names the first byte behind the store.
  struct Case {
    std::u16string Config;
    EFI_STATUS Status;
  } cases[] = {
      {u"GUID=00000000000000000000000000000000&NAME=0000&PATH=00&OFFSET=0&WIDTH=1&VALUE=00", EFI_NOT_FOUND},
      {u"", EFI_NOT_FOUND},
      {header.substr(0, 20), EFI_NOT_FOUND},
      {header + u"&OFFSET=0&WIDTH=0260&VALUE=" + value.substr(1), EFI_INVALID_PARAMETER},   // odd digit count
      {header + u"&OFFSET=0&WIDTH=0260&VALUE=" + value + u"00", EFI_INVALID_PARAMETER},     // too many
      {header + u"&OFFSET=0&WIDTH=0&VALUE=", EFI_INVALID_PARAMETER},
      {header + u"&OFFSET=zz&WIDTH=1&VALUE=00", EFI_INVALID_PARAMETER},
      {header + u"&OFFSET=0&WIDTH=0261&VALUE=00" + value, EFI_BUFFER_TOO_SMALL},          // past the store
      {header + u"&OFFSET=0260&WIDTH=1&VALUE=00", EFI_BUFFER_TOO_SMALL},
      {header + u"&OFFSET=0&WIDTH=0260&VALUE=" + std::u16string(value.size(), u'g'), EFI_INVALID_PARAMETER},
      {header + u"&OFFSET=0&WIDTH=0260", EFI_INVALID_PARAMETER},                           // no value
  };
  for (const Case &c : cases) {
    EFI_STRING progress = nullptr;
    std::string text(c.Config.begin(), c.Config.end());
    EXPECT_EQ(Route(c.Config, &progress), c.Status) << text;
    // The valid digits carry the address .9, so .2 shows that no part of a refused string was
    // applied.
    EXPECT_EQ(Service->DefaultInterface->Ip, Ip(198, 18, 0, 2)) << text;
  }
  // A malformed string is answered by its status alone; the pop-up is kept for well-formed stores
  // with bad values.
  EXPECT_EQ(gScreen, u"");
  EFI_STRING progress = nullptr, results = nullptr;
  EXPECT_EQ(Access->RouteConfig(Access, nullptr, &progress), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Access->ExtractConfig(Access, nullptr, nullptr, &results), EFI_INVALID_PARAMETER);
  std::u16string foreign = u"GUID=00000000000000000000000000000000&NAME=0000&PATH=00";
  EXPECT_EQ(Access->ExtractConfig(Access, reinterpret_cast<EFI_STRING>(foreign.data()), &progress, &results),
            EFI_NOT_FOUND);
  // A request with a block of its own gets just that block.
  std::u16string one = header + u"&OFFSET=0&WIDTH=1";
  ASSERT_EQ(Access->ExtractConfig(Access, reinterpret_cast<EFI_STRING>(one.data()), &progress, &results),
            EFI_SUCCESS);
  // The answer repeats the request and appends the value: one byte gives two digits.
  EXPECT_EQ(Text(results), one + u"&VALUE=01");
  // On success the progress pointer stands on the terminator, which says that the whole request
  // was used.
  EXPECT_EQ(progress, reinterpret_cast<EFI_STRING>(one.data()) + one.size());
  rt::gBS->FreePool(results);
  EXPECT_EQ(Access->Callback(Access, EFI_BROWSER_ACTION_FORM_OPEN, 256, 0, nullptr, nullptr), EFI_UNSUPPORTED);
}

// Takes the place of the database's NewPackageList, so that registering the form fails while
// everything else works.
EFI_STATUS EFIAPI RefuseList(CONST EFI_HII_DATABASE_PROTOCOL *, CONST EFI_HII_PACKAGE_LIST_HEADER *, EFI_HANDLE,
                              EFI_HII_HANDLE *) {
  return EFI_INVALID_PARAMETER;
}

// A database without forms support: the interface runs without a form.
TEST_F(ConfigFormTest, ADatabaseThatRefusesFormsLeavesTheInterfaceWithoutOne) {
  // The fixture has already started the service with a form; it must be started anew to meet the
  // refusing database.
  ASSERT_EQ(StopService(), EFI_SUCCESS);
  EFI_GUID dbGuid = EFI_HII_DATABASE_PROTOCOL_GUID;
  void *p = nullptr;
  ASSERT_EQ(rt::gBS->LocateProtocol(&dbGuid, nullptr, &p), EFI_SUCCESS);
  auto *db = static_cast<EFI_HII_DATABASE_PROTOCOL *>(p);
  auto saved = db->NewPackageList;
  db->NewPackageList = RefuseList;
  EFI_STATUS s = StartService();
  // Restored before the first check of the result: a failing ASSERT leaves the test at once and
  // would leave the database refusing for whoever uses it next.
  db->NewPackageList = saved;
  ASSERT_EQ(s, EFI_SUCCESS);
  EXPECT_EQ(Service->Settings.Form.Handle, nullptr);
  // Handle and tag are both zero, so nothing of the half-built form looks installed.
  EXPECT_EQ(Service->Settings.Form.Tag, 0u);
  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  // Not found means that no handle in the system carries the protocol, so nothing was left
  // installed on another handle either.
  EXPECT_EQ(rt::gBS->LocateHandleBuffer(ByProtocol, &gAccessGuid, nullptr, &count, &handles), EFI_NOT_FOUND);
  EXPECT_EQ(Service->Settings.Configured, TRUE);
}

// Every allocation of the service start failing in turn leaves nothing behind.
TEST_F(ConfigFormTest, FailedAllocationsDuringInstallationUnwind) {
  ASSERT_EQ(StopService(), EFI_SUCCESS);
  // Makes a later allocation fail in each round. The loop ends at the first start that succeeds.
  for (long n = 0;; ++n) {
    gFailAllocationIn = n;
    EFI_STATUS s = StartService();
    // Switched off again right away, so that the checks and the next StopService or StartService
    // are not hit by a leftover failure.
    gFailAllocationIn = -1;
    if (!EFI_ERROR(s)) break;
    // A failed start must have freed everything it had allocated up to that point, not just the
    // block that failed.
    EXPECT_EQ(gLivePool, 0) << "allocation " << n;
    // Ends the test if the start keeps failing for a reason that has nothing to do with
    // allocations.
    ASSERT_LT(n, 500);
  }
  ASSERT_NE(Service, nullptr);
  EXPECT_NE(Service->Settings.Form.Hii, nullptr);
  // The restart may have placed the service elsewhere, so the pointer that SetUp took is renewed.
  Access = &Service->Settings.Form.Access;
}
} // namespace
} // namespace netfour_test
