// Unicode collation: comparison, wildcard matching, case conversion, FAT
// names, and leaving the protocols out.
#include <cstring>

#include "emulator/collation/unicode_collation.h"
#include "platform_fixture.h"

namespace emu::test {
namespace {

// Boots a firmware and calls its two collation protocols for comparing, matching and converting
// strings, then checks that each can be left out alone. Boot puts the two switches into the
// machine and starts it; Locate gives null for a protocol that is not installed, which the second
// test relies on.
EFI_GUID gColl2 = EFI_UNICODE_COLLATION_PROTOCOL2_GUID;
EFI_GUID gColl1 = EFI_UNICODE_COLLATION_PROTOCOL_GUID;

class CollationTest : public PlatformTest {
protected:
  void Boot(bool has2 = true, bool has1 = true) {
    Machine m;
    m.VariableStoreFile = ScratchPath("vars");
    m.HasUnicodeCollation2 = has2;
    m.HasUnicodeCollation = has1;
    Start(m);
  }
  EFI_UNICODE_COLLATION_PROTOCOL *Locate(EFI_GUID &g) {
    void *p = nullptr;
    return bs->LocateProtocol(&g, nullptr, &p) == EFI_SUCCESS ? static_cast<EFI_UNICODE_COLLATION_PROTOCOL *>(p)
                                                               : nullptr;
  }
};

TEST_F(CollationTest, CompareMatchAndConvert) {
  Boot();
  EFI_UNICODE_COLLATION_PROTOCOL *c = Locate(gColl2);
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(c->SupportedLanguages, "en");
  EXPECT_STREQ(Locate(gColl1)->SupportedLanguages, "eng");
  // Only the sign of StriColl's result has a meaning, so it is reduced to -1, 0 or 1 before
  // comparing.
  auto coll = [&](const char16_t *a, const char16_t *b) {
    INTN r = c->StriColl(c, const_cast<CHAR16 *>(a), const_cast<CHAR16 *>(b));
    return r < 0 ? -1 : r > 0 ? 1 : 0;
  };
  EXPECT_EQ(coll(u"Readme.TXT", u"README.txt"), 0);
  EXPECT_EQ(coll(u"abc", u"ABD"), -1);
  EXPECT_EQ(coll(u"abcd", u"ABC"), 1);
  EXPECT_EQ(coll(u"\u00e9t\u00e9", u"\u00c9T\u00c9"), 0);
  EXPECT_EQ(coll(u"", u""), 0);

  // A pattern has to cover the whole string, so a? fails on abc. Matching ignores case, also
  // inside a set, and a dash just before the closing bracket stands for itself. In the last row
  // the missing c would make plain backtracking try every split of the a's among the stars.
  struct {
    const char16_t *S, *P;
    bool Want;
  } match[] = {
      {u"readme.txt", u"*.TXT", true},   {u"readme.txt", u"*.nsh", false},
      {u"a", u"*", true},                {u"", u"*", true},
      {u"", u"?", false},                {u"abc", u"a?c", true},
      {u"abc", u"a?", false},            {u"file5.log", u"file[0-9].log", true},
      {u"fileX.log", u"file[0-9].log", false}, {u"fileb", u"file[abc]", true},
      {u"FILEB", u"file[a-c]", true},    {u"file-", u"file[a-]", true},
      {u"abc", u"a[b", false},           // an unclosed set matches nothing
      {u"aXbXc", u"a*b*c", true},        {u"abcabd", u"*abd", true},
      {u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", u"*a*a*a*a*a*a*a*c", false},  // no blow-up
  };
  for (auto &m : match)
    EXPECT_EQ(c->MetaiMatch(c, const_cast<CHAR16 *>(m.S), const_cast<CHAR16 *>(m.P)) != 0, m.Want)
        << std::string(m.S, m.S + std::char_traits<char16_t>::length(m.S)) << " / "
        << std::string(m.P, m.P + std::char_traits<char16_t>::length(m.P));

  // A writable array, because both conversions work in place; the letters reach beyond ASCII into
  // accented Latin and Cyrillic.
  CHAR16 s[] = u"Mixed \u00c4\u00e4 \u0416\u0436 \u0100\u0101";
  c->StrUpr(c, s);
  EXPECT_EQ(std::u16string(s), u"MIXED \u00c4\u00c4 \u0416\u0416 \u0100\u0100");
  c->StrLwr(c, s);
  EXPECT_EQ(std::u16string(s), u"mixed \u00e4\u00e4 \u0436\u0436 \u0101\u0101");

  CHAR8 fat[12];
  // The filler shows whether StrToFat writes past the characters it converted.
  memset(fat, '#', sizeof fat);
  EXPECT_FALSE(c->StrToFat(c, const_cast<CHAR16 *>(u"read me.txt"), 11, fat));
  EXPECT_EQ(std::string(fat, 9), "READMETXT");  // dots and blanks are not stored
  EXPECT_EQ(fat[9], '#');                        // nothing past the converted characters
  // The plus sign and the Cyrillic letter have no place in a FAT name and become underscores,
  // which the true result reports. Above, dropping a blank and a dot did not count as that.
  EXPECT_TRUE(c->StrToFat(c, const_cast<CHAR16 *>(u"a+b\u0416"), 4, fat));
  EXPECT_EQ(std::string(fat, 4), "A_B_");
  CHAR16 out[8];
  // There is no terminator in raw: the size of 3 ends the conversion, and D must not appear.
  char raw[] = {'A', 'B', 'C', 'D'};
  c->FatToStr(c, 3, raw, out);
  EXPECT_EQ(std::u16string(out), u"ABC");
}

TEST_F(CollationTest, EachCanBeLeftOut) {
  Boot(false, true);
  EXPECT_EQ(Locate(gColl2), nullptr);
  EXPECT_NE(Locate(gColl1), nullptr);
  // The first firmware has to be down before Boot starts another in the same test.
  Stop();
  Boot(true, false);
  EXPECT_NE(Locate(gColl2), nullptr);
  EXPECT_EQ(Locate(gColl1), nullptr);
}

} // namespace
} // namespace emu::test
