// HII database and string protocols: a string package built here and read
// back by token, language matching, new and changed strings, listing,
// export and re-import, and malformed package lists.
#include <cstring>

#include "emulator/hii/hii_database.h"
#include "emulator/hii/hii_packages.h"
#include "platform_fixture.h"

namespace emu::test {
namespace {

// Feeds hand-built package lists to the HII database and reads the strings back through the string
// protocol. The builders nest: Bytes makes string blocks, StringPackage puts a header with
// languages before them, and PackageList wraps packages with a GUID, a total length and an end
// package. HiiTest boots a machine and fetches both protocols; Add then registers a list, and Get
// turns a string or an error into text that tables can compare. String ids are not stored in the
// blocks but follow from counting them, so changing the blocks shifts the ids the tests expect.
EFI_GUID gListGuid = {0xa1b2c3d4, 0x0001, 0x0002, {9, 8, 7, 6, 5, 4, 3, 2}};
EFI_GUID gDbGuid = EFI_HII_DATABASE_PROTOCOL_GUID;
EFI_GUID gStrGuid = EFI_HII_STRING_PROTOCOL_GUID;

// Byte builders for packages.
struct Bytes {
  std::vector<uint8_t> b;
  // The comma operator appends and then yields the object, which lets calls chain.
  Bytes &u8(uint8_t v) { return b.push_back(v), *this; }
  // Low byte first: 0x1234 becomes 34 12, and u32 likewise writes its low half first.
  Bytes &u16(uint16_t v) { return u8(uint8_t(v)).u8(uint8_t(v >> 8)); }
  Bytes &u32(uint32_t v) { return u16(uint16_t(v)).u16(uint16_t(v >> 16)); }
  Bytes &ucs2(const char16_t *s) {
    for (; *s; ++s) u16(*s);
    return u16(0);
  }
  Bytes &ascii(const char *s) {
    for (; *s; ++s) u8(uint8_t(*s));
    return u8(0);
  }
  Bytes &raw(const void *p, size_t n) {
    const uint8_t *x = static_cast<const uint8_t *>(p);
    b.insert(b.end(), x, x + n);
    return *this;
  }
};

// A string package: header, then the given blocks.
std::vector<uint8_t> StringPackage(const char *languages, const std::vector<uint8_t> &blocks) {
  Bytes p;
  p.u32(0);  // length and type patched below
  // The fixed fields take 4 + 4 + 4 + 32 + 2 = 46 bytes, then come the languages and their zero,
  // so en-US gives 46 + 5 + 1 = 52. The value is written twice, as the header size and as the
  // offset where the blocks start.
  uint32_t hdr = uint32_t(46 + strlen(languages) + 1);
  p.u32(hdr).u32(hdr);
  for (int i = 0; i < 16; ++i) p.u16(0);
  p.u16(1);
  p.ascii(languages);
  p.raw(blocks.data(), blocks.size());
  uint32_t len = uint32_t(p.b.size());
  // The length is 24 bits wide and shares its four bytes with the type, which goes into byte 3.
  p.b[0] = uint8_t(len);
  p.b[1] = uint8_t(len >> 8);
  p.b[2] = uint8_t(len >> 16);
  p.b[3] = EFI_HII_PACKAGE_STRINGS;
  return p.b;
}

std::vector<uint8_t> PackageList(const std::vector<std::vector<uint8_t>> &packages, bool end = true) {
  Bytes l;
  l.raw(&gListGuid, 16).u32(0);
  for (auto &p : packages) l.raw(p.data(), p.size());
  // Written low byte first, this is a bare package header with length 4 and type 0xDF, which ends
  // the list.
  if (end) l.u32(0xDF000004);
  uint32_t total = uint32_t(l.b.size());
  // The total sits right behind the 16-byte GUID and counts the whole list, end package included.
  memcpy(l.b.data() + 16, &total, 4);
  return l.b;
}

// en-US: 1 "English", 2 skipped, 3 "Three", 4 "Four", 5 a copy of 3.
std::vector<uint8_t> EnglishBlocks() {
  Bytes b;
  b.u8(EFI_HII_SIBT_STRING_UCS2).ucs2(u"English");
  b.u8(EFI_HII_SIBT_SKIP1).u8(1);
  b.u8(EFI_HII_SIBT_STRINGS_UCS2).u16(2).ucs2(u"Three").ucs2(u"Four");
  b.u8(EFI_HII_SIBT_DUPLICATE).u16(3);
  // The 3 is the size of this whole block, by which a reader can step over it. It uses up no id,
  // so the first new string gets 6.
  b.u8(EFI_HII_SIBT_EXT1).u8(0x77).u8(3);  // an extension block is skipped
  b.u8(EFI_HII_SIBT_END);
  return b.b;
}

class HiiTest : public PlatformTest {
protected:
  void SetUp() override {
    PlatformTest::SetUp();
    Machine m;
    m.VariableStoreFile = ScratchPath("vars");
    Start(m);
    ASSERT_EQ(bs->LocateProtocol(&gDbGuid, nullptr, reinterpret_cast<void **>(&db)), EFI_SUCCESS);
    ASSERT_EQ(bs->LocateProtocol(&gStrGuid, nullptr, reinterpret_cast<void **>(&str)), EFI_SUCCESS);
  }
  EFI_STATUS Add(const std::vector<uint8_t> &list, EFI_HII_HANDLE *h, EFI_HANDLE driver = nullptr) {
    return db->NewPackageList(db, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(list.data()), driver, h);
  }
  // The string, or "<status>".
  std::string Get(EFI_HII_HANDLE h, const char *lang, EFI_STRING_ID id) {
    UINTN size = 0;
    EFI_STATUS s = str->GetString(str, lang, h, id, nullptr, &size, nullptr);
    // A zero-size query fails for lack of room when the string exists. Other statuses become text
    // by their low byte: EFI_NOT_FOUND reads <14> and EFI_INVALID_LANGUAGE <32>.
    if (s != EFI_BUFFER_TOO_SMALL) return "<" + std::to_string(s & 0xFF) + ">";
    std::u16string out(size / 2, u'\0');
    s = str->GetString(str, lang, h, id, out.data(), &size, nullptr);
    if (s != EFI_SUCCESS) return "<read " + std::to_string(s & 0xFF) + ">";
    // The size is in bytes and includes the terminator, so English gives 16 / 2 - 1 = 7
    // characters.
    out.resize(size / 2 - 1);
    return std::string(out.begin(), out.end());
  }
  EFI_HII_DATABASE_PROTOCOL *db = nullptr;
  EFI_HII_STRING_PROTOCOL *str = nullptr;
};

TEST_F(HiiTest, StringPackageReadBackByToken) {
  EFI_HII_HANDLE h = nullptr;
  Bytes fr;
  fr.u8(EFI_HII_SIBT_STRING_UCS2).ucs2(u"Fran\u00e7ais");
  fr.u8(EFI_HII_SIBT_STRING_SCSU).ascii("Deux");
  fr.u8(EFI_HII_SIBT_END);
  ASSERT_EQ(Add(PackageList({StringPackage("en-US", EnglishBlocks()), StringPackage("fr-FR;fr-CA", fr.b)}), &h),
            EFI_SUCCESS);
  struct {
    const char *Lang;
    EFI_STRING_ID Id;
    const char *Want;
  } cases[] = {
      {"en-US", 1, "English"}, {"en-US", 3, "Three"}, {"en-US", 4, "Four"}, {"en-US", 5, "Three"},
      {"EN-us", 4, "Four"},                    // tags compare case-insensitively
      {"en", 3, "Three"},                      // a shorter tag finds its region
      {"en-US", 2, "<14>"},                    // skipped
      {"en-US", 6, "<14>"},                    // past the last
      {"fr-FR", 2, "Deux"},
      {"de-DE", 1, "<32>"},                    // there, but not in that language
      {"de-DE", 9, "<14>"},
  };
  // German gets <32> for id 1 because another language has that id, and <14> for id 9, which none
  // has. Id 2 in en-US stays <14> although French has a string 2, because en-US itself is present.
  for (auto &c : cases) EXPECT_EQ(Get(h, c.Lang, c.Id), c.Want) << c.Lang << " " << c.Id;
  UINTN size = 4;
  CHAR16 small[2];
  EXPECT_EQ(str->GetString(str, "en-US", h, 1, small, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 16u);
  EXPECT_EQ(str->GetString(str, "en-US", h, 0, small, &size, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(str->GetString(str, nullptr, h, 1, small, &size, nullptr), EFI_INVALID_PARAMETER);
  // The address of size was never handed out as a handle, so it has to be looked up among the
  // known ones and not followed.
  EXPECT_EQ(str->GetString(str, "en-US", reinterpret_cast<EFI_HII_HANDLE>(&size), 1, small, &size, nullptr),
            EFI_NOT_FOUND);

  char langs[32];
  size = sizeof langs;
  ASSERT_EQ(str->GetLanguages(str, h, langs, &size), EFI_SUCCESS);
  // Each package contributes its first language; fr-CA is reported as a secondary language of
  // fr-FR below.
  EXPECT_STREQ(langs, "en-US;fr-FR");
  size = 3;
  EXPECT_EQ(str->GetLanguages(str, h, langs, &size), EFI_BUFFER_TOO_SMALL);
  // Eleven characters and the terminator.
  EXPECT_EQ(size, 12u);
  size = sizeof langs;
  ASSERT_EQ(str->GetSecondaryLanguages(str, h, "fr-FR", langs, &size), EFI_SUCCESS);
  EXPECT_STREQ(langs, "fr-CA");
  EXPECT_EQ(str->GetSecondaryLanguages(str, h, "de", langs, &size), EFI_INVALID_LANGUAGE);
  EXPECT_EQ(db->RemovePackageList(db, h), EFI_SUCCESS);
  EXPECT_EQ(Get(h, "en-US", 1), "<14>");
  EXPECT_EQ(db->RemovePackageList(db, h), EFI_NOT_FOUND);
}

TEST_F(HiiTest, NewAndSetStringReserveIdsInEveryLanguage) {
  EFI_HII_HANDLE h = nullptr;
  ASSERT_EQ(Add(PackageList({StringPackage("en-US", EnglishBlocks())}), &h), EFI_SUCCESS);
  EFI_STRING_ID id = 0;
  ASSERT_EQ(str->NewString(str, h, &id, "en-US", nullptr, const_cast<CHAR16 *>(u"Six"), nullptr), EFI_SUCCESS);
  // The package takes up ids 1 to 5, the skipped 2 among them.
  EXPECT_EQ(id, 6);
  EXPECT_EQ(Get(h, "en-US", 6), "Six");
  // German has no package yet, so this adds the language too, while the id continues the count
  // shared with en-US.
  ASSERT_EQ(str->NewString(str, h, &id, "de-DE", nullptr, const_cast<CHAR16 *>(u"Sieben"), nullptr), EFI_SUCCESS);
  EXPECT_EQ(id, 7);
  EXPECT_EQ(Get(h, "de-DE", 7), "Sieben");
  EXPECT_EQ(Get(h, "en-US", 7), "<14>");
  // Id 7 is reserved in en-US though it has no text there, so it can be set. The next two calls
  // fail because 8 was not handed out and the list has no ja-JP.
  EXPECT_EQ(str->SetString(str, h, 7, "en-US", const_cast<CHAR16 *>(u"Seven"), nullptr), EFI_SUCCESS);
  EXPECT_EQ(Get(h, "en-US", 7), "Seven");
  EXPECT_EQ(str->SetString(str, h, 8, "en-US", const_cast<CHAR16 *>(u"x"), nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(str->SetString(str, h, 1, "ja-JP", const_cast<CHAR16 *>(u"x"), nullptr), EFI_NOT_FOUND);

  // Export, remove, import again: the strings (new ones included) come back.
  UINTN size = 0;
  EXPECT_EQ(db->ExportPackageLists(db, h, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  std::vector<uint8_t> exported(size);
  ASSERT_EQ(db->ExportPackageLists(db, h, &size, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(exported.data())),
            EFI_SUCCESS);
  ASSERT_EQ(db->RemovePackageList(db, h), EFI_SUCCESS);
  // The import puts a new handle into h, replacing the removed one.
  ASSERT_EQ(Add(exported, &h), EFI_SUCCESS);
  EXPECT_EQ(Get(h, "en-US", 5), "Three");
  EXPECT_EQ(Get(h, "en-US", 7), "Seven");
  EXPECT_EQ(Get(h, "de-DE", 7), "Sieben");
  EXPECT_EQ(Get(h, "de-DE", 1), "<14>");
  EXPECT_EQ(str->NewString(str, h, &id, "de-DE", nullptr, const_cast<CHAR16 *>(u"Acht"), nullptr), EFI_SUCCESS);
  // Numbering goes on after 7, so the highest id in use was recovered from the imported packages.
  EXPECT_EQ(id, 8);
}

TEST_F(HiiTest, ListUpdateAndDuplicateLists) {
  EFI_HII_HANDLE a = nullptr, b = nullptr;
  std::vector<uint8_t> list = PackageList({StringPackage("en-US", EnglishBlocks())});
  // Invented values: the test needs them told apart and handed back, not pointing at anything.
  EFI_HANDLE driver1 = reinterpret_cast<EFI_HANDLE>(0x1000), driver2 = reinterpret_cast<EFI_HANDLE>(0x2000);
  ASSERT_EQ(Add(list, &a, driver1), EFI_SUCCESS);
  EXPECT_EQ(Add(list, &b, driver1), EFI_INVALID_PARAMETER);  // same GUID, same driver
  ASSERT_EQ(Add(list, &b, driver2), EFI_SUCCESS);            // a second instance of an image
  EFI_HII_HANDLE handles[4];
  // Room for one handle while two lists match. The failed call raises size to what both need, and
  // the next call uses it as it stands.
  UINTN size = sizeof(EFI_HII_HANDLE);
  EXPECT_EQ(db->ListPackageLists(db, EFI_HII_PACKAGE_STRINGS, nullptr, &size, handles), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 2 * sizeof(EFI_HII_HANDLE));
  ASSERT_EQ(db->ListPackageLists(db, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &size, handles), EFI_SUCCESS);
  EXPECT_EQ(handles[0], a);
  EXPECT_EQ(handles[1], b);
  size = sizeof handles;
  EXPECT_EQ(db->ListPackageLists(db, EFI_HII_PACKAGE_FORMS, nullptr, &size, handles), EFI_NOT_FOUND);
  // A search by GUID type needs a GUID, and the argument for it is null.
  EXPECT_EQ(db->ListPackageLists(db, EFI_HII_PACKAGE_TYPE_GUID, nullptr, &size, handles), EFI_INVALID_PARAMETER);
  EFI_HANDLE driver = nullptr;
  ASSERT_EQ(db->GetPackageListHandle(db, b, &driver), EFI_SUCCESS);
  EXPECT_EQ(driver, driver2);

  Bytes upd;
  upd.u8(EFI_HII_SIBT_STRING_UCS2).ucs2(u"Updated").u8(EFI_HII_SIBT_END);
  std::vector<uint8_t> update = PackageList({StringPackage("en-US", upd.b)});
  // Changes the list behind a alone; b was added from the same bytes but keeps its own strings.
  ASSERT_EQ(db->UpdatePackageList(db, a, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(update.data())),
            EFI_SUCCESS);
  EXPECT_EQ(Get(a, "en-US", 1), "Updated");
  EXPECT_EQ(Get(a, "en-US", 3), "<14>");  // the old string package was replaced
  EXPECT_EQ(Get(b, "en-US", 3), "Three");
}

TEST_F(HiiTest, MalformedPackageListsAreRefused) {
  std::vector<uint8_t> good = StringPackage("en-US", EnglishBlocks());
  // Works on a fresh copy of the good package, so damage does not carry over between cases.
  auto mutate = [&](const std::function<void(std::vector<uint8_t> &)> &f) {
    std::vector<uint8_t> p = good;
    f(p);
    return p;
  };
  // Byte 3 holds the type and is left alone.
  auto setLen = [](std::vector<uint8_t> &p, uint32_t len) {
    p[0] = uint8_t(len);
    p[1] = uint8_t(len >> 8);
    p[2] = uint8_t(len >> 16);
  };
  // Offsets follow StringPackage: 4 is the header size, 8 the block offset and 52 the first block
  // for en-US. The cut at 80 falls inside Three: English ends at 52 + 17 = 69, the skip at 71, the
  // count at 74, and Three would run to 86. PackageList still adds a matching total and an end
  // package, so the fault lies within the package.
  std::vector<std::vector<uint8_t>> lists = {
      PackageList({mutate([&](auto &p) { setLen(p, uint32_t(p.size() + 50)); })}),  // past the list's end
      PackageList({mutate([&](auto &p) { setLen(p, 0); })}),                        // zero length
      PackageList({mutate([&](auto &p) { p[4] = 0xFF; p[5] = 0xFF; })}),           // header size past the end
      PackageList({mutate([&](auto &p) { p[8] = 2; p[9] = 0; })}),                 // blocks inside the header
      PackageList({mutate([&](auto &p) { p.resize(80); setLen(p, 80); })}),  // a string cut off
      PackageList({mutate([&](auto &p) { p[52] = 0x99; })}),                       // unknown block type
      PackageList({mutate([&](auto &p) { p.pop_back(); p.push_back(EFI_HII_SIBT_DUPLICATE); })}),  // cut block
      PackageList({StringPackage("en-US", {EFI_HII_SIBT_SKIP1, 2, EFI_HII_SIBT_DUPLICATE, 1, 0, 0})}),  // copy of a skipped id
      PackageList({{0x03, 0x00, 0x00, EFI_HII_PACKAGE_FORMS}}),                     // shorter than a header
      PackageList({{0x07, 0x00, 0x00, EFI_HII_PACKAGE_FORMS, 0x01, 0x01, 0x00}}),  // IFR opcode length 1
      PackageList({{0x08, 0x00, 0x00, EFI_HII_PACKAGE_DEVICE_PATH, 0x7F, 0xFF, 0x09, 0x00}}),  // node past end
      PackageList({{0x08, 0x00, 0x00, EFI_HII_PACKAGE_TYPE_GUID, 1, 2, 3, 4}}),    // GUID package without GUID
  };
  for (size_t i = 0; i < lists.size(); ++i) {
    EFI_HII_HANDLE h = nullptr;
    EXPECT_EQ(Add(lists[i], &h), EFI_INVALID_PARAMETER) << "case " << i;
  }
  std::vector<uint8_t> shortList = PackageList({good});
  uint32_t tooShort = 10;
  // A total of 10 is less than the list's own 20-byte header.
  memcpy(shortList.data() + 16, &tooShort, 4);
  EFI_HII_HANDLE h = nullptr;
  EXPECT_EQ(Add(shortList, &h), EFI_INVALID_PARAMETER);
  EXPECT_EQ(db->NewPackageList(db, nullptr, nullptr, &h), EFI_INVALID_PARAMETER);
  // Forms, device-path and GUID packages in their standard forms are taken.
  std::vector<uint8_t> forms = {0x08, 0, 0, EFI_HII_PACKAGE_FORMS, 0x0E, 0x82, 0x29, 0x02};
  std::vector<uint8_t> dp = {0x08, 0, 0, EFI_HII_PACKAGE_DEVICE_PATH, 0x7F, 0xFF, 0x04, 0x00};
  std::vector<uint8_t> guid(20, 0);
  // Four header bytes and a 16-byte GUID make 20; the refused GUID package above had just 4 bytes
  // after its header.
  guid[0] = 20;
  guid[3] = EFI_HII_PACKAGE_TYPE_GUID;
  EXPECT_EQ(Add(PackageList({forms, dp, guid, good}), &h), EFI_SUCCESS);
}

} // namespace
} // namespace emu::test
