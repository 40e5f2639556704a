// HII configuration routing: block to config and back (round trips, the
// VALUE byte order, malformed strings refused with their Progress), the
// alternate configurations, and ExtractConfig / RouteConfig reaching a
// config access found by its device path.
#include <cstring>
#include <string>

#include "emulator/hii/config_routing.h"
#include "emulator/hii/config_string.h"
#include "emulator/hii/form_browser.h"
#include "emulator/hii/hii_database.h"
#include "emulator/machine/machine_file.h"
#include "platform_fixture.h"

namespace emu::test {
namespace {

EFI_GUID gRoutingGuid = EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID;
EFI_GUID gAccessGuid = EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID;
EFI_GUID gDevicePathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;

// GUID 00112233-4455-6677-8899-aabbccddeeff, NAME "St", PATH VenHw end.
const std::u16string kHeader =
    u"GUID=33221100554477668899aabbccddeeff&NAME=00530074&PATH=7fff0400";

class RoutingTest : public PlatformTest {
protected:
  void SetUp() override {
    PlatformTest::SetUp();
    Start(Machine{});
    ASSERT_EQ(bs->LocateProtocol(&gRoutingGuid, nullptr, reinterpret_cast<void **>(&routing)), EFI_SUCCESS);
  }
  // BlockToConfig through the protocol; the result text, or the status.
  EFI_STATUS ToConfig(std::u16string request, const std::vector<uint8_t> &block, std::u16string &out,
                      size_t *progress = nullptr) {
    EFI_STRING config = nullptr, prog = nullptr;
    EFI_STATUS s = routing->BlockToConfig(routing, request.data(), block.data(), block.size(), &config, &prog);
    if (progress) *progress = size_t(prog - request.data());
    if (config) {
      out = config;
      bs->FreePool(config);
    }
    return s;
  }
  EFI_STATUS ToBlock(std::u16string resp, std::vector<uint8_t> &block, size_t *progress = nullptr,
                     UINTN *size = nullptr) {
    UINTN n = block.size();
    EFI_STRING prog = nullptr;
    EFI_STATUS s = routing->ConfigToBlock(routing, resp.data(), block.empty() ? nullptr : block.data(), &n, &prog);
    if (progress) *progress = size_t(prog - resp.data());
    if (size) *size = n;
    return s;
  }
  EFI_HII_CONFIG_ROUTING_PROTOCOL *routing = nullptr;
};

TEST_F(RoutingTest, BlockToConfigAndBackRoundTrips) {
  std::vector<uint8_t> block(40);
  for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(0xA0 + i);
  const std::u16string requests[] = {
      u"&OFFSET=0&WIDTH=1",
      u"&OFFSET=0&WIDTH=28",                            // the whole block
      u"&OFFSET=27&WIDTH=1",                            // its last byte
      u"&OFFSET=4&WIDTH=2&OFFSET=10&WIDTH=8&OFFSET=1&WIDTH=3",
      u"&OFFSET=000000000000000A&WIDTH=0004",           // zero-padded numbers
      u"&OFFSET=1c&WIDTH=C",                            // either case
  };
  for (const std::u16string &r : requests) {
    SCOPED_TRACE(std::string(r.begin(), r.end()));
    std::u16string config;
    ASSERT_EQ(ToConfig(kHeader + r, block, config), EFI_SUCCESS);
    EXPECT_EQ(config.substr(0, kHeader.size()), kHeader);
    std::vector<uint8_t> back(block.size(), 0);
    ASSERT_EQ(ToBlock(config, back), EFI_SUCCESS);
    // Every requested byte came back, nothing else was written.
    std::vector<ConfigSection> parsed;
    ASSERT_TRUE(ParseMultiConfig(kHeader + r, parsed, nullptr));
    std::vector<bool> asked(block.size());
    for (const ConfigElement &e : parsed[0].Elements)
      for (uint64_t i = e.Offset; i < e.Offset + e.Width; ++i) asked[i] = true;
    for (size_t i = 0; i < block.size(); ++i) EXPECT_EQ(back[i], asked[i] ? block[i] : 0) << i;
  }
}

TEST_F(RoutingTest, ValueShowsTheLastByteFirst) {
  std::u16string config;
  ASSERT_EQ(ToConfig(kHeader + u"&OFFSET=1&WIDTH=3", {0x01, 0x02, 0x03, 0x04}, config), EFI_SUCCESS);
  EXPECT_EQ(config, kHeader + u"&OFFSET=1&WIDTH=3&VALUE=040302");
  // A response without header is a body: the bytes land as the value says.
  std::vector<uint8_t> block(4, 0);
  UINTN last = 0;
  ASSERT_EQ(ToBlock(u"OFFSET=0&WIDTH=2&VALUE=BEEF", block, nullptr, &last), EFI_SUCCESS);
  EXPECT_EQ(block, (std::vector<uint8_t>{0xEF, 0xBE, 0, 0}));
  EXPECT_EQ(last, 1u);  // the index of the last byte written
}

TEST_F(RoutingTest, MalformedRequestsAreRefusedAtTheirLastAmpersand) {
  struct Case {
    std::u16string Text;
    EFI_STATUS Status;
    size_t Progress;
  } cases[] = {
      {u"OFFSET=0&WIDTH=1", EFI_INVALID_PARAMETER, 0},  // no header
      {u"GUID=33221100554477668899aabbccddee&NAME=00530074&PATH=7fff0400&OFFSET=0&WIDTH=1",
       EFI_INVALID_PARAMETER, 0},  // 30 GUID digits
      {u"GUID=33221100554477668899aabbccddeeff&NAME=0053007&PATH=7fff0400&OFFSET=0&WIDTH=1",
       EFI_INVALID_PARAMETER, 37},  // NAME not whole characters
      {u"GUID=33221100554477668899aabbccddeeff&NAME=00530074&PATH=&OFFSET=0&WIDTH=1",
       EFI_INVALID_PARAMETER, 51},  // empty PATH
      {kHeader + u"&OFFSET=0&WIDTH=0", EFI_INVALID_PARAMETER, kHeader.size()},
      {kHeader + u"&OFFSET=0x1&WIDTH=1", EFI_INVALID_PARAMETER, kHeader.size()},
      {kHeader + u"&OFFSET=00000000000000001&WIDTH=1", EFI_INVALID_PARAMETER, kHeader.size()},  // 17 digits
      {kHeader + u"&OFFSET=0&WIDTH=1&OFFSET=2", EFI_INVALID_PARAMETER, kHeader.size() + 17},
      {kHeader + u"&OFFSET=0&WIDTH=1&", EFI_INVALID_PARAMETER, kHeader.size() + 17},
      {kHeader + u"&&OFFSET=0&WIDTH=1", EFI_INVALID_PARAMETER, kHeader.size()},
      {kHeader + u"&OFFSET=0&WIDTH=1&VALUE=00", EFI_INVALID_PARAMETER, kHeader.size()},  // a response
      {kHeader + u"&Label", EFI_INVALID_PARAMETER, kHeader.size()},                      // not a block name
      {kHeader, EFI_INVALID_PARAMETER, kHeader.size()},                                  // no block name
      {kHeader + u"&OFFSET=3&WIDTH=2", EFI_DEVICE_ERROR, kHeader.size()},                // beyond the block
      {kHeader + u"&OFFSET=ffffffffffffffff&WIDTH=2", EFI_INVALID_PARAMETER, kHeader.size()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.Text.begin(), c.Text.end()));
    std::u16string out;
    size_t progress = 0;
    EXPECT_EQ(ToConfig(c.Text, {1, 2, 3, 4}, out, &progress), c.Status);
    EXPECT_EQ(progress, c.Progress);
    EXPECT_TRUE(out.empty());
  }
  EFI_STRING config = nullptr, progress = nullptr;
  std::u16string ok = kHeader + u"&OFFSET=0&WIDTH=1";
  EXPECT_EQ(routing->BlockToConfig(routing, ok.data(), nullptr, 4, &config, &progress), EFI_INVALID_PARAMETER);
  EXPECT_EQ(routing->BlockToConfig(routing, nullptr, reinterpret_cast<const UINT8 *>("x"), 1, &config, &progress),
            EFI_INVALID_PARAMETER);
}

TEST_F(RoutingTest, MalformedResponsesAreRefused) {
  struct Case {
    std::u16string Text;
    EFI_STATUS Status;
  } cases[] = {
      {u"OFFSET=0&WIDTH=2&VALUE=123", EFI_INVALID_PARAMETER},    // VALUE not 2 x WIDTH digits
      {u"OFFSET=0&WIDTH=2&VALUE=12345", EFI_INVALID_PARAMETER},
      {u"OFFSET=0&WIDTH=1", EFI_INVALID_PARAMETER},              // no VALUE
      {u"OFFSET=0&WIDTH=1&VALUE=0g", EFI_INVALID_PARAMETER},
      {u"WIDTH=1&VALUE=00", EFI_INVALID_PARAMETER},
      {u"OFFSET=0&WIDTH=1&VALUE=00&OFFSET=1", EFI_INVALID_PARAMETER},
      {u"GUID=0&NAME=&PATH=00&OFFSET=0&WIDTH=1&VALUE=00", EFI_INVALID_PARAMETER},
      {u"OFFSET=3&WIDTH=2&VALUE=0000", EFI_BUFFER_TOO_SMALL},    // beyond the block
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.Text.begin(), c.Text.end()));
    std::vector<uint8_t> block(4, 0x55);
    EXPECT_EQ(ToBlock(c.Text, block), c.Status);
    EXPECT_EQ(block, std::vector<uint8_t>(4, 0x55));  // nothing written
  }
  // Too small: the size needed comes back; the placeholder header of a
  // browser's body is accepted.
  std::vector<uint8_t> none;
  UINTN need = 0;
  EXPECT_EQ(ToBlock(u"GUID=00000000000000000000000000000000&NAME=0000&PATH=00&OFFSET=8&WIDTH=4&VALUE=01020304",
                    none, nullptr, &need),
            EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(need, 12u);
}

TEST_F(RoutingTest, GetAltConfigPicksTheSectionOfTheId) {
  std::u16string resp = kHeader + u"&OFFSET=0&WIDTH=1&VALUE=05&" + kHeader + u"&ALTCFG=0000&OFFSET=0&WIDTH=1&VALUE=01&" +
                        kHeader + u"&ALTCFG=0001&OFFSET=0&WIDTH=1&VALUE=02";
  EFI_GUID guid = {0x00112233, 0x4455, 0x6677, {0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}};
  EFI_GUID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  struct Case {
    const EFI_GUID *Guid;
    const UINT16 *Id;
    EFI_STATUS Status;
    std::u16string Body;
  };
  UINT16 zero = 0, one = 1, two = 2;
  const Case cases[] = {
      {&guid, &one, EFI_SUCCESS, u"OFFSET=0&WIDTH=1&VALUE=02"},
      {nullptr, &zero, EFI_SUCCESS, u"OFFSET=0&WIDTH=1&VALUE=01"},
      {&guid, nullptr, EFI_SUCCESS, u"OFFSET=0&WIDTH=1&VALUE=05"},  // the response itself
      {&guid, &two, EFI_NOT_FOUND, u""},
      {&other, &one, EFI_NOT_FOUND, u""},
  };
  for (const Case &c : cases) {
    EFI_STRING alt = nullptr;
    EXPECT_EQ(routing->GetAltConfig(routing, resp.data(), c.Guid, nullptr, nullptr, c.Id, &alt), c.Status);
    EXPECT_EQ(alt ? std::u16string(alt) : u"", c.Body);
    if (alt) bs->FreePool(alt);
  }
  EFI_STRING alt = nullptr;
  std::u16string bad = kHeader + u"&ALTCFG=01";
  EXPECT_EQ(routing->GetAltConfig(routing, bad.data(), nullptr, nullptr, nullptr, &one, &alt), EFI_INVALID_PARAMETER);
}

// A driver's config access on a handle with the device path 7fff0400 (an
// end node alone): a four-byte store.
std::vector<uint8_t> gStore;
std::u16string gLastRequest;
EFI_STATUS EFIAPI FakeExtract(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *, CONST EFI_STRING request, EFI_STRING *progress,
                              EFI_STRING *results) {
  gLastRequest = request;
  std::u16string whole = gLastRequest + u"&OFFSET=0&WIDTH=4";
  std::u16string text;
  size_t at = 0;
  EFI_STATUS s = BlockToConfigText(whole, gStore.data(), gStore.size(), text, at);
  *progress = request + gLastRequest.size();
  if (s) return s;
  *results = static_cast<CHAR16 *>(AllocatePoolFor(nullptr, EfiBootServicesData, (text.size() + 1) * 2));
  memcpy(*results, text.c_str(), (text.size() + 1) * 2);
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI FakeRoute(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *, CONST EFI_STRING config, EFI_STRING *progress) {
  std::u16string text(config);
  size_t size = gStore.size(), at = 0;
  EFI_STATUS s = ConfigToBlockBytes(text, gStore.data(), size, at);
  *progress = config + at;
  return s;
}
EFI_STATUS EFIAPI FakeCallback(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *, EFI_BROWSER_ACTION, EFI_QUESTION_ID, UINT8,
                               EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *) {
  return EFI_UNSUPPORTED;
}
EFI_HII_CONFIG_ACCESS_PROTOCOL gFake = {FakeExtract, FakeRoute, FakeCallback};
uint8_t gEndPath[] = {0x7f, 0xff, 0x04, 0x00};

TEST_F(RoutingTest, ExtractAndRouteReachTheConfigAccessOfThePath) {
  gStore = {1, 2, 3, 4};
  EFI_HANDLE h = nullptr;
  ASSERT_EQ(bs->InstallMultipleProtocolInterfaces(&h, &gDevicePathGuid, gEndPath, &gAccessGuid, &gFake, nullptr),
            EFI_SUCCESS);
  std::u16string request = kHeader + u"&" + kHeader;  // two sections, one store
  EFI_STRING progress = nullptr, results = nullptr;
  ASSERT_EQ(routing->ExtractConfig(routing, request.data(), &progress, &results), EFI_SUCCESS);
  EXPECT_EQ(progress, request.data() + request.size());
  std::u16string one = kHeader + u"&OFFSET=0&WIDTH=4&VALUE=04030201";
  EXPECT_EQ(std::u16string(results), one + u"&" + one);
  EXPECT_EQ(gLastRequest, kHeader);
  bs->FreePool(results);

  std::u16string change = kHeader + u"&OFFSET=1&WIDTH=2&VALUE=aabb";
  ASSERT_EQ(routing->RouteConfig(routing, change.data(), &progress), EFI_SUCCESS);
  EXPECT_EQ(gStore, (std::vector<uint8_t>{1, 0xbb, 0xaa, 4}));

  // No config access for another path: NOT_FOUND at its section's 'G'.
  std::u16string elsewhere = change + u"&GUID=33221100554477668899aabbccddeeff&NAME=00530074&PATH=7f010400";
  EXPECT_EQ(routing->RouteConfig(routing, elsewhere.data(), &progress), EFI_NOT_FOUND);
  EXPECT_EQ(progress, elsewhere.data() + change.size() + 1);
  // The driver's refusal maps its Progress into the caller's string.
  std::u16string bad = kHeader + u"&OFFSET=3&WIDTH=2&VALUE=aabb";
  EXPECT_EQ(routing->RouteConfig(routing, bad.data(), &progress), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(progress, bad.data() + bad.size());
  EXPECT_EQ(routing->ExtractConfig(routing, nullptr, &progress, &results), EFI_INVALID_PARAMETER);
  ASSERT_EQ(bs->UninstallMultipleProtocolInterfaces(h, &gDevicePathGuid, gEndPath, &gAccessGuid, &gFake, nullptr),
            EFI_SUCCESS);
}

// A package list with one form set over the fake's store: GUID and NAME of
// kHeader, 4 bytes; checkbox 1 at offset 0 (default on), numeric 2 at
// offset 2 (8 bits, 0..9, default 7); strings in "en-US".
std::vector<uint8_t> FormList() {
#define W16(x) uint8_t((x) & 0xFF), uint8_t(((x) >> 8) & 0xFF)
#define KGUID 0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff
  std::vector<uint8_t> ifr = {
      EFI_IFR_FORM_SET_OP, 0x80 | 23, KGUID, W16(1), W16(1), 0,
      EFI_IFR_VARSTORE_OP, 25, KGUID, W16(1), W16(4), 'S', 't', 0,
      EFI_IFR_FORM_OP, 0x80 | 6, W16(1), W16(1),
      EFI_IFR_CHECKBOX_OP, 14, W16(1), W16(0), W16(1), W16(1), W16(0), 0, EFI_IFR_CHECKBOX_DEFAULT,
      EFI_IFR_NUMERIC_OP, 0x80 | 17, W16(1), W16(0), W16(2), W16(1), W16(2), 0, EFI_IFR_NUMERIC_SIZE_1, 0, 9, 1,
      EFI_IFR_DEFAULT_OP, 6, W16(0), EFI_IFR_TYPE_NUM_SIZE_8, 7,
      EFI_IFR_END_OP, 2,
      EFI_IFR_END_OP, 2,
      EFI_IFR_END_OP, 2,
  };
#undef W16
#undef KGUID
  std::vector<uint8_t> list(16, 0x5A);
  list.resize(20);
  std::vector<uint8_t> forms = {0, 0, 0, EFI_HII_PACKAGE_FORMS};
  forms.insert(forms.end(), ifr.begin(), ifr.end());
  forms[0] = uint8_t(forms.size());
  list.insert(list.end(), forms.begin(), forms.end());
  // Strings: "en-US", one string "Q".
  std::vector<uint8_t> str(46, 0);
  const char lang[] = "en-US";
  str.insert(str.end(), lang, lang + sizeof lang);
  uint32_t hdr = uint32_t(str.size());
  memcpy(&str[4], &hdr, 4);
  memcpy(&str[8], &hdr, 4);
  for (int b : {EFI_HII_SIBT_STRING_UCS2, int('Q'), 0, 0, 0, EFI_HII_SIBT_END}) str.push_back(uint8_t(b));
  str[0] = uint8_t(str.size());
  str[3] = EFI_HII_PACKAGE_STRINGS;
  list.insert(list.end(), str.begin(), str.end());
  for (int b : {4, 0, 0, EFI_HII_PACKAGE_END}) list.push_back(uint8_t(b));
  uint32_t total = uint32_t(list.size());
  memcpy(&list[16], &total, 4);
  return list;
}

TEST_F(RoutingTest, ExportGivesEveryStoreWithItsDefaultsAndTheListItsDevicePath) {
  gStore = {0, 0, 3, 0};
  EFI_HANDLE h = nullptr;
  ASSERT_EQ(bs->InstallMultipleProtocolInterfaces(&h, &gDevicePathGuid, gEndPath, &gAccessGuid, &gFake, nullptr),
            EFI_SUCCESS);
  EFI_HII_DATABASE_PROTOCOL *db = HiiDatabaseInstance();
  std::vector<uint8_t> list = FormList();
  EFI_HII_HANDLE hii = nullptr;
  ASSERT_EQ(db->NewPackageList(db, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(list.data()), h, &hii),
            EFI_SUCCESS);
  // The database added the driver handle's device path to the list.
  EFI_HII_HANDLE found[4];
  UINTN size = sizeof found;
  ASSERT_EQ(db->ListPackageLists(db, EFI_HII_PACKAGE_DEVICE_PATH, nullptr, &size, found), EFI_SUCCESS);
  EXPECT_EQ(size, sizeof(EFI_HII_HANDLE));
  EXPECT_EQ(found[0], hii);

  EFI_STRING results = nullptr;
  ASSERT_EQ(routing->ExportConfig(routing, &results), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(results), kHeader + u"&OFFSET=0&WIDTH=4&VALUE=00030000&" + kHeader +
                                         u"&ALTCFG=0000&OFFSET=0000&WIDTH=0001&VALUE=01&OFFSET=0002&WIDTH=0001&VALUE=07");
  bs->FreePool(results);
  EXPECT_EQ(db->RemovePackageList(db, hii), EFI_SUCCESS);
  EXPECT_EQ(routing->ExportConfig(routing, &results), EFI_NOT_FOUND);
  ASSERT_EQ(bs->UninstallMultipleProtocolInterfaces(h, &gDevicePathGuid, gEndPath, &gAccessGuid, &gFake, nullptr),
            EFI_SUCCESS);
}

// SendForm end to end: keys in, the store routed back on F10.
TEST_F(RoutingTest, SendFormChangesAndSavesByKeys) {
  gStore = {1, 0, 3, 0};
  EFI_HANDLE h = nullptr;
  ASSERT_EQ(bs->InstallMultipleProtocolInterfaces(&h, &gDevicePathGuid, gEndPath, &gAccessGuid, &gFake, nullptr),
            EFI_SUCCESS);
  EFI_HII_DATABASE_PROTOCOL *db = HiiDatabaseInstance();
  std::vector<uint8_t> list = FormList();
  EFI_HII_HANDLE hii = nullptr;
  ASSERT_EQ(db->NewPackageList(db, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(list.data()), h, &hii),
            EFI_SUCCESS);
  EFI_FORM_BROWSER2_PROTOCOL *browser = FormBrowserInstance();
  EFI_GUID formSet = {0x00112233, 0x4455, 0x6677, {0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}};
  // Uncheck, down, step the number up twice, save.
  FeedInput(std::string(" [B++[21~"));
  EFI_BROWSER_ACTION_REQUEST request = 99;
  ASSERT_EQ(browser->SendForm(browser, &hii, 1, &formSet, 0, nullptr, &request), EFI_SUCCESS);
  EXPECT_EQ(request, EFI_BROWSER_ACTION_REQUEST_NONE);
  EXPECT_EQ(gStore, (std::vector<uint8_t>{0, 0, 5, 0}));
  // A form set that is not there, a screen larger than the console.
  EFI_GUID other = {9, 9, 9, {9, 9, 9, 9, 9, 9, 9, 9}};
  EXPECT_EQ(browser->SendForm(browser, &hii, 1, &other, 0, nullptr, &request), EFI_NOT_FOUND);
  EFI_SCREEN_DESCRIPTOR big = {0, 500, 0, 10};
  EXPECT_EQ(browser->SendForm(browser, &hii, 1, &formSet, 0, &big, &request), EFI_INVALID_PARAMETER);
  UINTN n = 0;
  EXPECT_EQ(browser->BrowserCallback(browser, &n, nullptr, TRUE, nullptr, nullptr), EFI_NOT_FOUND);  // no form shown
  db->RemovePackageList(db, hii);
  ASSERT_EQ(bs->UninstallMultipleProtocolInterfaces(h, &gDevicePathGuid, gEndPath, &gAccessGuid, &gFake, nullptr),
            EFI_SUCCESS);
}

// The machine leaves either protocol out.
class RoutingMachineTest : public PlatformTest {};

TEST_F(RoutingMachineTest, TheMachineKeysLeaveTheProtocolsOut) {
  Machine m;
  std::string error;
  ASSERT_TRUE(ParseMachineText("[protocols]\nhii-config-routing = no\nform-browser = off\n", "/base", "t.ini", m,
                               error))
      << error;
  EXPECT_FALSE(m.HasHiiConfigRouting);
  EXPECT_FALSE(m.HasFormBrowser);
  Machine bad;
  EXPECT_FALSE(ParseMachineText("[protocols]\nform-browser = maybe\n", "/base", "t.ini", bad, error));
  Start(m);
  void *p = nullptr;
  EXPECT_EQ(bs->LocateProtocol(&gRoutingGuid, nullptr, &p), EFI_NOT_FOUND);
  EFI_GUID browserGuid = EFI_FORM_BROWSER2_PROTOCOL_GUID;
  EXPECT_EQ(bs->LocateProtocol(&browserGuid, nullptr, &p), EFI_NOT_FOUND);
}

} // namespace
} // namespace emu::test
