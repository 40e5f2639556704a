// FAT names: long-name checks, the 8.3 names stored as they are, the short
// names made for long ones with their ~N tails, the text of stored names and
// the checksum that ties long-name slots to their short entry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "emulator/fat/fat_names.h"

namespace emu::fat {
namespace {

// The 11 bytes have no terminator, so the length is given; the padding spaces stay visible in
// comparisons.
std::string Stored(const uint8_t b[11]) { return std::string(reinterpret_cast<const char *>(b), 11); }

// Trailing dots and spaces are cut before the name is judged, so "trailing. . " becomes "trailing"
// while "..." has nothing left and is refused. 255 units is the longest name accepted.
TEST(FatNames, LongNamesAreCheckedAndTrimmed) {
  struct Case { std::u16string In; bool Ok; std::u16string Out; };
  const Case cases[] = {
      {u"Long File Name.txt", true, u"Long File Name.txt"},
      {u"trailing. . ", true, u"trailing"},
      {u"...", false, u""},
      {u"", false, u""},
      {u"a|b", false, u""},
      {u"a:b", false, u""},
      {u"tab\tname", false, u""},
      {std::u16string(255, u'x'), true, std::u16string(255, u'x')},
      {std::u16string(256, u'x'), false, u""},
  };
  for (const Case &c : cases) {
    std::u16string out;
    EXPECT_EQ(CleanLongName(c.In, out), c.Ok) << c.In.size();
    if (c.Ok) EXPECT_EQ(out, c.Out);
  }
}

TEST(FatNames, ExactShortNamesAreUpperCaseEightDotThree) {
  struct Case { std::u16string In; bool Exact; const char *Stored; };
  const Case cases[] = {
      {u"README.TXT", true, "README  TXT"},
      {u"A", true, "A          "},
      {u"KERNEL~1.EFI", true, "KERNEL~1EFI"},
      {u"readme.txt", false, nullptr},
      {u"TOOLONGNAME.TXT", false, nullptr},
      {u"A.TEXT", false, nullptr},
      {u"A.B.C", false, nullptr},
      {u"SPACE X.TXT", false, nullptr},
      {u"PLUS+.TXT", false, nullptr},
      {u"DOT.", false, nullptr},
  };
  for (const Case &c : cases) {
    uint8_t b[11];
    EXPECT_EQ(ExactShortName(c.In, b), c.Exact) << c.Stored;
    // The bytes are compared just for accepted names; refused cases have a null Stored.
    if (c.Exact) EXPECT_EQ(Stored(b), c.Stored);
  }
}

// The base gives up characters until it and the tail fit in eight: "~1" leaves six (LONGFI~1),
// "~10" leaves five (LONGF~10) and "~123456" leaves one (L~123456).
TEST(FatNames, ShortNamesForLongNamesGetNumericTails) {
  struct Case { std::u16string In; uint32_t Tail; const char *Stored; };
  const Case cases[] = {
      {u"Long File Name.txt", 1, "LONGFI~1TXT"},
      {u"Long File Name.txt", 10, "LONGF~10TXT"},
      {u"Long File Name.txt", 123456, "L~123456TXT"},
      {u"a.b.c", 1, "AB~1    C  "},
      {u"  .hidden", 2, "HIDDEN~2   "},
      {u"archive.tar.gz", 1, "ARCHIV~1GZ "},
      {u"x+y=z.json", 1, "X_Y_Z~1 JSO"},
      {u"\u00f1ame.txt", 1, "_AME~1  TXT"},
      {u".", 1, "_~1        "},
  };
  for (const Case &c : cases) {
    uint8_t basis[11], out[11];
    // The basis is independent of the tail: spaces and extra dots are dropped, '+', '=' and the
    // non-ASCII letter become '_', and the last dot starts the extension, cut to three characters
    // (json gives JSO). A name with nothing usable, such as ".", still gets "_" as its base.
    ShortNameBasis(c.In, basis);
    ApplyNumericTail(basis, c.Tail, out);
    EXPECT_EQ(Stored(out), c.Stored) << c.Stored;
  }
}

TEST(FatNames, StoredNamesAsText) {
  const uint8_t readme[11] = {'R', 'E', 'A', 'D', 'M', 'E', ' ', ' ', 'T', 'X', 'T'};
  const uint8_t noExt[11] = {'D', 'I', 'R', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  const uint8_t kanji[11] = {0x05, 'A', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  EXPECT_EQ(ShortNameText(readme, 0), u"README.TXT");
  // The flags change just the text of their own part, base or extension; the stored bytes remain
  // upper case.
  EXPECT_EQ(ShortNameText(readme, kLowerBase), u"readme.TXT");
  EXPECT_EQ(ShortNameText(readme, kLowerBase | kLowerExt), u"readme.txt");
  EXPECT_EQ(ShortNameText(noExt, 0), u"DIR");
  EXPECT_EQ(ShortNameText(kanji, 0), u"\u00e5A");  // 0x05 stands for a leading 0xE5
}

TEST(FatNames, ChecksumAndFolding) {
  // The checksum of "LONGFI~1TXT" as mtools writes it in the long-name slots.
  const uint8_t name[11] = {'L', 'O', 'N', 'G', 'F', 'I', '~', '1', 'T', 'X', 'T'};
  EXPECT_EQ(ShortNameChecksum(name), 0xD4);
  uint8_t other[11];
  memcpy(other, name, 11);
  // Just the digit of the tail differs. If the sums were equal here, the long-name slots of a ~1
  // entry would also fit its ~2 neighbour.
  other[7] = '2';
  EXPECT_NE(ShortNameChecksum(name), ShortNameChecksum(other));
  EXPECT_TRUE(NamesMatch(u"Long File Name.TXT", u"long file name.txt"));
  EXPECT_TRUE(NamesMatch(u"\u00e9t\u00e9", u"\u00c9T\u00c9"));
  EXPECT_FALSE(NamesMatch(u"a", u"ab"));
  // Accented Latin-1 letters differ from their capitals by 0x20, but the same step from 0xF7 would
  // give 0xD7, the multiplication sign, so a blanket subtraction would fail here.
  EXPECT_EQ(FoldChar(u'\u00f7'), u'\u00f7');  // the division sign has no case
}

} // namespace
} // namespace emu::fat
