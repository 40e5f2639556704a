// bcfg's byte-level parts: load options decoded against their size and
// encoded, optional data replaced, order-list edits, the free option
// number (none left: nothing is chosen), the -opt value and hot-key
// parsers, and every allocation failing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/runtime/image.h"
#include "shell/commands/boot/load_option.h"
#include "shell/commands/boot/opt_value.h"
#include "unit/common/pool_fixture.h"

namespace {
using Bytes = std::vector<uint8_t>;

// Turns pairs of hex digits into bytes. A space may stand between pairs but not inside one, and a
// lone digit at the end is dropped, because the loop needs two characters to go on.
Bytes Hex(const char *Text) {
  Bytes b;
  for (const char *p = Text; p[0] && p[1]; p += 2) {
    if (*p == ' ') {
      // The step back and the loop's own step of two add up to one character, so the next pair
      // starts right after the space.
      --p;
      continue;
    }
    b.push_back(static_cast<uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
  }
  return b;
}

// Each test runs on the pool double and has to free what the functions under test hand out:
// TearDown counts the blocks left, so a forgotten rt::Free fails the test as much as a real leak.
struct BootTest : ::testing::Test {
  pool_fixture::Scope Pool;
  void TearDown() override { EXPECT_EQ(Pool.Leaked(), 0); }
};

// An option is four bytes of attributes, two of path length, a UTF-16 description with its
// terminator, the path, then optional data. The last case is 4 + 2 + 4 + 4 = 14 fixed bytes and 3
// optional ones. In "path length one byte past" the field says 5 while only 4 bytes follow the
// description.
TEST_F(BootTest, DecodeChecksEveryFieldAgainstTheSize) {
  struct Case {
    const char *Name;
    const char *Hex;
    bool Good;
    // Sizes are in bytes, and DescriptionSize includes the terminator: 2 for an empty description,
    // 4 for "A".
    size_t DescriptionSize, PathLength, OptionalSize;
  } cases[] = {
      {"empty description, no path", "01000000 0000 0000", true, 2, 0, 0},
      {"six bytes", "01000000 0000", false, 0, 0, 0},
      {"seven bytes", "01000000 0000 00", false, 0, 0, 0},
      {"description without terminator", "01000000 0000 4100 4200", false, 0, 0, 0},
      {"odd byte after the description", "01000000 0000 4100 42", false, 0, 0, 0},
      {"path length past the end", "01000000 0001 4100 0000 7FFF0400", false, 0, 0, 0},
      {"path length one byte past", "01000000 0500 4100 0000 7FFF0400", false, 0, 0, 0},
      {"path exactly to the end", "01000000 0400 4100 0000 7FFF0400", true, 4, 4, 0},
      {"optional data", "09000000 0400 4100 0000 7FFF0400 AABBCC", true, 4, 4, 3},
  };
  for (const Case &c : cases) {
    Bytes b = Hex(c.Hex);
    // An exact copy, so reads past it are caught by the sanitizer.
    std::vector<uint8_t> exact(b);
    LoadOptionView v{};
    EFI_STATUS s = DecodeLoadOption(exact.data(), exact.size(), &v);
    EXPECT_EQ(s == EFI_SUCCESS, c.Good) << c.Name;
    // The view is compared only for an option that was rightly accepted; a wrong status has
    // already been reported above.
    if (s != EFI_SUCCESS || !c.Good) continue;
    EXPECT_EQ(v.DescriptionSize, c.DescriptionSize) << c.Name;
    EXPECT_EQ(v.FilePathListLength, c.PathLength) << c.Name;
    EXPECT_EQ(v.OptionalDataSize, c.OptionalSize) << c.Name;
    // The fixed part and the optional data together cover the whole option, with no byte left
    // between them or after them.
    EXPECT_EQ(v.FixedSize + v.OptionalDataSize, exact.size()) << c.Name;
  }
  LoadOptionView v{};
  EXPECT_EQ(DecodeLoadOption(nullptr, 0, &v), EFI_VOLUME_CORRUPTED);
}

// The expected bytes are put together by hand rather than with the encoder, so a mistake shared by
// encoder and decoder would still show. The option is then decoded, because ReplaceOptionalData
// works from the view.
TEST_F(BootTest, EncodeLaysOutTheFieldsAndDecodesBack) {
  const Bytes path = Hex("04041000 5C0041002E00650066006900 0000 7FFF0400");
  const Bytes data = Hex("0102");
  UINT8 *option = nullptr;
  UINTN size = 0;
  ASSERT_EQ(EncodeLoadOption(1, u"Ab", path.data(), path.size(), data.data(), data.size(), &option, &size),
            EFI_SUCCESS);
  Bytes have(option, option + size);
  Bytes want = Hex("01000000");
  // The path is 22 bytes long, so the little-endian length field is 16 00 in hex and the high byte
  // can be written as a plain zero.
  want.push_back(static_cast<uint8_t>(path.size()));
  want.push_back(0);
  for (uint8_t c : Hex("410062000000")) want.push_back(c);
  want.insert(want.end(), path.begin(), path.end());
  want.insert(want.end(), data.begin(), data.end());
  EXPECT_EQ(have, want);
  LoadOptionView v{};
  ASSERT_EQ(DecodeLoadOption(option, size, &v), EFI_SUCCESS);
  EXPECT_EQ(v.OptionalDataSize, 2u);
  // -opt: the fixed part stays, the data is replaced whatever its size.
  UINT8 *replaced = nullptr;
  UINTN replacedSize = 0;
  const Bytes longer = Hex("0A0B0C0D0E");
  // The fixed part is 4 + 2 + 6 + 22 = 34 bytes, so five new data bytes in place of two give 39.
  // The result is a separate block: the old option is still read below for the comparison, and
  // both are freed.
  ASSERT_EQ(ReplaceOptionalData(option, v, longer.data(), longer.size(), &replaced, &replacedSize), EFI_SUCCESS);
  EXPECT_EQ(replacedSize, v.FixedSize + longer.size());
  EXPECT_EQ(Bytes(replaced, replaced + v.FixedSize), Bytes(option, option + v.FixedSize));
  EXPECT_EQ(Bytes(replaced + v.FixedSize, replaced + replacedSize), longer);
  rt::Free(replaced);
  rt::Free(option);
  // No description is an empty one; a path of 64 KiB does not fit the field.
  ASSERT_EQ(EncodeLoadOption(1, nullptr, nullptr, 0, nullptr, 0, &option, &size), EFI_SUCCESS);
  EXPECT_EQ(Bytes(option, option + size), Hex("01000000 0000 0000"));
  rt::Free(option);
  // 0x10000 is the first length that needs a seventeenth bit; cut to 16 bits it would be stored as
  // 0. The refusal must also leave no block behind, which TearDown checks.
  std::vector<uint8_t> big(0x10000);
  EXPECT_EQ(EncodeLoadOption(1, u"", big.data(), big.size(), nullptr, 0, &option, &size), EFI_INVALID_PARAMETER);
}

// Takes over a list returned by one of the edit functions: copies it, then frees it. The functions
// return only a pointer, so Count is the length the caller expects, not one they report.
std::vector<UINT16> Order(UINT16 *List, size_t Count) {
  std::vector<UINT16> v(List, List + Count);
  rt::Free(List);
  return v;
}

TEST_F(BootTest, OrderListEdits) {
  // The array is const and serves every insert and remove below, since those return a new list.
  // MoveOrderEntry instead works in place, hence the separate array for it.
  const UINT16 order[] = {0, 1, 3};
  using V = std::vector<UINT16>;
  EXPECT_EQ(Order(InsertOrderEntry(order, 3, 0, 2), 4), (V{2, 0, 1, 3}));
  EXPECT_EQ(Order(InsertOrderEntry(order, 3, 2, 2), 4), (V{0, 1, 2, 3}));
  // A position beyond the end appends: 9 in a list of three puts the new number last.
  EXPECT_EQ(Order(InsertOrderEntry(order, 3, 9, 2), 4), (V{0, 1, 3, 2}));
  // A position past 16 bits is past the end, not position 0.
  EXPECT_EQ(Order(InsertOrderEntry(order, 3, 0x10000, 2), 4), (V{0, 1, 3, 2}));
  EXPECT_EQ(Order(InsertOrderEntry(nullptr, 0, 0, 7), 1), (V{7}));
  EXPECT_EQ(Order(RemoveOrderEntry(order, 3, 1), 2), (V{0, 3}));
  // Passing a count of 1 makes only the first entry count, so removing it leaves an empty list.
  EXPECT_EQ(Order(RemoveOrderEntry(order, 1, 0), 0), V{});
  UINT16 moving[] = {10, 11, 12, 13};
  // The target is the entry's index in the finished list. Moving index 0 to 2 shifts 11 and 12
  // down one place and puts 10 at index 2.
  MoveOrderEntry(moving, 4, 0, 2);
  EXPECT_EQ(V(moving, moving + 4), (V{11, 12, 10, 13}));
  MoveOrderEntry(moving, 4, 3, 0);
  EXPECT_EQ(V(moving, moving + 4), (V{13, 11, 12, 10}));
  MoveOrderEntry(moving, 4, 1, 4);  // out of range: unchanged
  EXPECT_EQ(V(moving, moving + 4), (V{13, 11, 12, 10}));
}

// Plays the check for an option that exists although the order list does not name it. Context is
// the vector of such numbers.
BOOLEAN TakenFromSet(void *Context, UINT16 Number) {
  auto *set = static_cast<std::vector<UINT16> *>(Context);
  for (UINT16 n : *set)
    if (n == Number) return TRUE;
  return FALSE;
}

TEST_F(BootTest, FreeOptionNumberSkipsListedAndExistingOptions) {
  BOOLEAN oom = FALSE;
  const UINT16 order[] = {0, 1, 3};
  std::vector<UINT16> existing = {2, 4};
  EXPECT_EQ(FindFreeOptionNumber(order, 3, nullptr, nullptr, &oom), 2u);
  // 0, 1 and 3 are listed and 2 and 4 exist, so the search has to pass over both kinds and ends at
  // 5.
  EXPECT_EQ(FindFreeOptionNumber(order, 3, TakenFromSet, &existing, &oom), 5u);
  EXPECT_FALSE(oom);
  // Every number from 0 to 0xFFFE listed: none is free, and 0xFFFF is not
  // taken as a last resort.
  std::vector<UINT16> all(0xFFFF);
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<UINT16>(i);
  EXPECT_EQ(FindFreeOptionNumber(all.data(), all.size(), nullptr, nullptr, &oom), kNoFreeOptionNumber);
  // One number left out of the list but its variable exists: none either.
  std::vector<UINT16> someTaken = {0x1234};
  // The vector holds each number at its own index, so erasing index 0x1234 removes exactly that
  // number.
  all.erase(all.begin() + 0x1234);
  EXPECT_EQ(FindFreeOptionNumber(all.data(), all.size(), TakenFromSet, &someTaken, &oom), kNoFreeOptionNumber);
  EXPECT_EQ(FindFreeOptionNumber(all.data(), all.size(), nullptr, nullptr, &oom), 0x1234u);
  // With the first allocation failing, the return value is the same as for a full list; only the
  // oom flag tells the two apart.
  Pool.FailAfter(0);
  EXPECT_EQ(FindFreeOptionNumber(order, 3, nullptr, nullptr, &oom), kNoFreeOptionNumber);
  EXPECT_TRUE(oom);
}

// The value is a position, spaces, then data. Data that starts with a quote is Quoted, data made
// of key numbers is HotKey, and the rest is a File name. The position has to fit 16 bits, so 65535
// passes and 65536 does not, and a number too long for 64 bits must not wrap into range.
TEST_F(BootTest, OptValueForms) {
  struct Case {
    const char16_t *Value;
    bool Good;
    bool BadTextIsData;  // when not Good: the quoted text is reported
    UINT64 Position;
    OptDataForm Form;
    const char16_t *Data;
  } cases[] = {
      {u"3 \"abc\"", true, false, 3, OptDataForm::Quoted, u"\"abc\""},
      {u"  0x1F   file.bin", true, false, 31, OptDataForm::File, u"file.bin"},
      {u"12 0x40000200 0 0x42", true, false, 12, OptDataForm::HotKey, u"0x40000200 0 0x42"},
      {u"65535 x", true, false, 65535, OptDataForm::File, u"x"},
      {u"65536 x", false, false, 0, OptDataForm::File, nullptr},
      {u"0x10000 x", false, false, 0, OptDataForm::File, nullptr},
      {u"99999999999999999999999 x", false, false, 0, OptDataForm::File, nullptr},
      {u"3", false, false, 0, OptDataForm::File, nullptr},
      {u"", false, false, 0, OptDataForm::File, nullptr},
      {u"x y", false, false, 0, OptDataForm::File, nullptr},
      {u"-1 y", false, false, 0, OptDataForm::File, nullptr},
      {u"3 \"abc", false, true, 0, OptDataForm::File, nullptr},
      {u"3 \"", false, true, 0, OptDataForm::File, nullptr},
      {u"3 \"a\"b\"", false, true, 0, OptDataForm::File, nullptr},
      {u"3 \"a\" b", false, true, 0, OptDataForm::File, nullptr},
  };
  for (const Case &c : cases) {
    OptValue v{};
    // Stays null unless the quoted text is at fault, which is how a caller tells a bad position or
    // missing data from bad quoting.
    const CHAR16 *bad = nullptr;
    EFI_STATUS s = ParseOptValue(c.Value, &v, &bad);
    std::u16string value(c.Value);
    EXPECT_EQ(s == EFI_SUCCESS, c.Good) << std::string(value.begin(), value.end());
    if (!c.Good) {
      EXPECT_EQ(bad != nullptr, c.BadTextIsData) << std::string(value.begin(), value.end());
      continue;
    }
    EXPECT_EQ(v.Position, c.Position);
    EXPECT_EQ(v.Form, c.Form);
    EXPECT_EQ(std::u16string(v.Data), std::u16string(c.Data));
  }
  UINTN size = 0;
  // The parser leaves the quotes in Data and this copy drops them. The size counts the terminator:
  // three characters of two bytes make 6.
  CHAR16 *data = CopyQuotedOptData(u"\"ab\"", &size);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::u16string(data), u"ab");
  EXPECT_EQ(size, 6u);
  rt::Free(data);
}

TEST_F(BootTest, HotKeyText) {
  UINT8 *key = nullptr;
  UINTN size = 0;
  const CHAR16 *bad = nullptr;
  // Ctrl-B: one key (bits 30-31 = 1), the control bit, ScanCode 0, 'B'.
  ASSERT_EQ(ParseHotKeyText(u"0x40000200 0 0x42", &key, &size, &bad), EFI_SUCCESS);
  EXPECT_EQ(Bytes(key, key + size), Hex("00020040 00000000 0000 0000 4200"));
  rt::Free(key);
  // The top two bits are 2, so two pairs of scan code and character follow: 0x17 with 0, and 1
  // with 65535, the largest value 16 bits hold. The four bytes after the key data and the next two
  // stay zero in both results.
  ASSERT_EQ(ParseHotKeyText(u"0x80000000 0x17 0 1 65535", &key, &size, &bad), EFI_SUCCESS);
  EXPECT_EQ(Bytes(key, key + size), Hex("00000080 00000000 0000 17000000 0100FFFF"));
  rt::Free(key);
  // At is the rest of the text from where parsing stopped. In the last case two keys are announced
  // and one is given, so it is the empty end of the text; in "0 5" no key is announced, so 5 is
  // already too much.
  struct Bad {
    const char16_t *Text;
    const char16_t *At;
  } bads[] = {
      {u"0x100000000 0 0x42", u"0x100000000 0 0x42"},
      {u"0x40000200 0", u"0"},
      {u"0x40000200 0x10000 0x42", u"0x10000 0x42"},
      {u"0x40000200 0 0x10000", u"0x10000"},
      {u"0x40000200 0 B", u"B"},
      {u"0x40000200 0 0x42 7", u"7"},
      {u"0 5", u"5"},
      {u"0x80000000 1 2", u""},
  };
  for (const Bad &b : bads) {
    EXPECT_EQ(ParseHotKeyText(b.Text, &key, &size, &bad), EFI_INVALID_PARAMETER);
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(std::u16string(bad), std::u16string(b.At));
  }
}

TEST_F(BootTest, EveryAllocationFailsCleanly) {
  const UINT16 order[] = {0, 1, 3};
  // Run does one operation, frees its result and returns true on success. The lambdas capture
  // nothing, so that they convert to a plain function pointer; the order list is therefore passed
  // in.
  struct Op {
    const char *Name;
    bool (*Run)(const UINT16 *);
  } ops[] = {
      {"EncodeLoadOption",
       [](const UINT16 *) {
         UINT8 *o = nullptr;
         UINTN s = 0;
         if (EncodeLoadOption(1, u"x", "\x7f\xff\x04\x00", 4, "d", 1, &o, &s) != EFI_SUCCESS) return false;
         rt::Free(o);
         return true;
       }},
      {"InsertOrderEntry",
       [](const UINT16 *Order) {
         UINT16 *l = InsertOrderEntry(Order, 3, 1, 9);
         rt::Free(l);
         return l != nullptr;
       }},
      {"ParseHotKeyText",
       [](const UINT16 *) {
         UINT8 *k = nullptr;
         UINTN s = 0;
         const CHAR16 *bad = nullptr;
         if (ParseHotKeyText(u"0x40000200 0 0x42", &k, &s, &bad) != EFI_SUCCESS) return false;
         rt::Free(k);
         return true;
       }},
  };
  for (const Op &op : ops) {
    // Round k makes allocation k fail. An operation with one allocation fails at k = 0 and
    // succeeds at k = 1, which ends the loop. Success is the only way out, so Run must return true
    // once nothing fails.
    for (long k = 0;; ++k) {
      long live = pool_fixture::Pool().Live;
      Pool.FailAfter(k);
      bool done = op.Run(order);
      EXPECT_EQ(pool_fixture::Pool().Live, live) << op.Name << " failing allocation " << k;
      if (done) break;
    }
  }
  // The last round succeeded before reaching its failing allocation, so that failure is still
  // armed and has to be cleared.
  pool_fixture::Pool().FailAt = -1;
}
}  // namespace
