// The formatter's directives, %r texts, line ends, colour markers, the hex
// dump, ReplaceAllInCopy and numeric text conversion.
#include <cstdarg>

#include "lib_fixture.h"
#include "shell/services/format.h"
#include "shell/services/text_builder.h"
#include "shell/services/text_util.h"

namespace {
using libtest::LibTest;

// The buffer's size is passed in bytes, and results beyond 255 characters would be cut. The return
// copies the text into a string before the buffer goes out of scope.
std::u16string Fmt(const CHAR16 *format, ...) {
  CHAR16 buffer[256];
  va_list ap;
  va_start(ap, format);
  FormatTextV(buffer, sizeof buffer, format, ap);
  va_end(ap);
  return buffer;
}

TEST(FormatText, Directives) {
  EFI_GUID guid = {0x7C04A583, 0x9E3E, 0x4F1C, {0xAD, 0x65, 0xE0, 0x52, 0x68, 0xD0, 0xB4, 0xD1}};
  EFI_TIME time{};
  // Single-digit fields make %t show its zero padding: month 3 and minute 5 must come out as 03
  // and 05.
  time.Year = 2026, time.Month = 3, time.Day = 7, time.Hour = 9, time.Minute = 5;
  // Some rules the rows pin down: %X with a width pads with zeros by itself while %x pads with
  // spaces, so 255 gives "00FF" for %4X and "  FF" for %4x. A comma turns zero padding off: %,010d
  // of 1234567 is nine characters and gets one leading space. A lone percent sign at the end of
  // the format prints nothing.
  struct {
    std::u16string got, want;
  } cases[] = {
      {Fmt(u"%x", 255), u"FF"},
      {Fmt(u"%4x", 255), u"  FF"},
      {Fmt(u"%04x", 255), u"00FF"},
      {Fmt(u"%4X", 255), u"00FF"},
      {Fmt(u"%X", 255), u"FF"},
      {Fmt(u"%-4x|", 255), u"FF  |"},
      {Fmt(u"%,d", 1234567), u"1,234,567"},
      {Fmt(u"%,010d", 1234567), u" 1,234,567"},
      {Fmt(u"%Ld", (INT64)-5000000000LL), u"-5000000000"},
      {Fmt(u"% ,L11d|", (INT64)1234567), u"  1,234,567|"},
      {Fmt(u"% ,L11d|", (INT64)5000000000LL), u" 5,000,000,000|"},
      {Fmt(u"%d", -42), u"-42"},
      {Fmt(u"%+d %+d", 3, -3), u"+3 -3"},
      {Fmt(u"% d", 3), u" 3"},
      {Fmt(u"%u", 4294967295u), u"4294967295"},
      {Fmt(u"%lx", 0x123456789ABCDEFULL), u"123456789ABCDEF"},
      {Fmt(u"%016lX", 0xABULL), u"00000000000000AB"},
      {Fmt(u"%p", (void *)0x1000), u"1000"},
      {Fmt(u"%s|%S", u"wide", u"also"), u"wide|also"},
      {Fmt(u"%a", "narrow"), u"narrow"},
      {Fmt(u"%s %a", (CHAR16 *)nullptr, (CHAR8 *)nullptr), u"<null string> <null string>"},
      {Fmt(u"%.3s", u"abcdef"), u"abc"},
      {Fmt(u"%-6s|", u"ab"), u"ab    |"},
      {Fmt(u"%6s|", u"ab"), u"    ab|"},
      {Fmt(u"%*a|", 3, ""), u"   |"},
      {Fmt(u"%-*s|", 4, u"a"), u"a   |"},
      {Fmt(u"%.*s", 2, u"abc"), u"ab"},
      {Fmt(u"%c%c", u'o', u'k'), u"ok"},
      {Fmt(u"%g", &guid), u"7C04A583-9E3E-4F1C-AD65-E05268D0B4D1"},
      {Fmt(u"%g", (EFI_GUID *)nullptr), u"<null guid>"},
      {Fmt(u"%t", &time), u"03/07/2026  09:05"},
      {Fmt(u"%t", (EFI_TIME *)nullptr), u"<null time>"},
      {Fmt(u"100%%"), u"100%"},
      {Fmt(u"%H%q"), u"Hq"},  // any other letter: the letter itself
      {Fmt(u"%%%H"), u"%H"},
      {Fmt(u"end%"), u"end"},
  };
  for (auto &c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(FormatText, StatusTexts) {
  struct {
    EFI_STATUS status;
    std::u16string text;
  } cases[] = {
      {EFI_SUCCESS, u"Success"},
      {EFI_WARN_UNKNOWN_GLYPH, u"Warning Unknown Glyph"},
      {EFI_WARN_STALE_DATA, u"Warning Stale Data"},
      {EFI_WARN_FILE_SYSTEM, u"00000006"},
      {EFI_LOAD_ERROR, u"Load Error"},
      {EFI_VOLUME_CORRUPTED, u"Volume Corrupt"},
      {EFI_MEDIA_CHANGED, u"Media changed"},
      {EFI_NOT_FOUND, u"Not Found"},
      {EFI_NO_MAPPING, u"No mapping"},
      {EFI_TIMEOUT, u"Time out"},
      {EFIERR(29), u"Reserved (29)"},
      {EFI_END_OF_FILE, u"End of File"},
      {EFI_COMPROMISED_DATA, u"Compromised Data"},
      {EFI_IP_ADDRESS_CONFLICT, u"00000022"},
  };
  // Codes without a text print as eight hexadecimal digits without the error bit:
  // EFI_IP_ADDRESS_CONFLICT is error 34, which is 0x22, so it shows as 00000022.
  for (auto &c : cases) EXPECT_EQ(Fmt(u"%r", c.status), c.text);
}

TEST(FormatText, LineEndsAndCut) {
  // A line feed gains a carriage return unless one stands next to it on either side; such a pair
  // counts as one line end. A carriage return alone stays as it is, and text from arguments is
  // treated like the format.
  EXPECT_EQ(Fmt(u"a\nb"), u"a\r\nb");
  EXPECT_EQ(Fmt(u"a\n\rb"), u"a\r\nb");
  EXPECT_EQ(Fmt(u"a\r\nb"), u"a\r\nb");
  EXPECT_EQ(Fmt(u"a\rb"), u"a\rb");
  EXPECT_EQ(Fmt(u"%s", u"x\ny"), u"x\r\ny");
  CHAR16 small[4];
  // Four characters of room hold three and the terminator. The return value counts what was
  // stored, not the six characters the full text would need.
  EXPECT_EQ(FormatText(small, sizeof small, u"%s", u"abcdef"), 3u);
  EXPECT_EQ(std::u16string(small), u"abc");
  EXPECT_EQ(FormatText(small, sizeof small, u"%20d", 5), 3u);
}

// The fixture's world records standard output, console text, attributes and cursor moves
// separately, so a test can tell where each piece of a print went.
class Printing : public LibTest {};

TEST_F(Printing, ColourMarkersGoToTheConsoleNotTheOutput) {
  // A column and row of -1 mean "print where the cursor is", which is why no cursor move may be
  // recorded.
  ASSERT_EQ(PrintFormatAt(-1, -1, u"%H%s%N: Too many arguments.\r\n", u"ls"), EFI_SUCCESS);
  EXPECT_EQ(world.StdOut, u"ls: Too many arguments.\r\n");
  // Highlight keeps the background (0x10), then normal, then the restore.
  EXPECT_EQ(world.Attributes, (std::vector<UINTN>{0x1F, 0x17, 0x17}));
  EXPECT_TRUE(world.CursorMoves.empty());
}

TEST_F(Printing, MarkerTable) {
  PrintFormatAt(-1, -1, u"%E1%B2%V3%s", u"%Z");  // not a marker: printed as is
  EXPECT_EQ(world.StdOut, u"123%Z");
  // Each marker changes the low four bits and keeps the background 0x10. The format has no %N, so
  // the last 0x17 is the restore at the end of the print.
  EXPECT_EQ(world.Attributes, (std::vector<UINTN>{0x1E, 0x11, 0x12, 0x17}));
}

TEST_F(Printing, EscapesAndCaret) {
  PrintFormatAt(-1, -1, u"100%%");
  EXPECT_EQ(world.StdOut, u"100%");
  world.StdOut.clear();
  // The column is set by hand so that the expected move can be worked out: one step back over the
  // caret, from 10 to 9.
  world.Mode.CursorColumn = 10;
  PrintFormatAt(-1, -1, u"%s", u"50^%");
  EXPECT_EQ(world.StdOut, u"50^%");  // the console then moves back over the caret
  ASSERT_EQ(world.CursorMoves.size(), 1u);
  EXPECT_EQ(world.CursorMoves[0].first, 9u);
  // A marker inside an argument acts as a marker too.
  world.StdOut.clear();
  PrintFormatAt(-1, -1, u"%s", u"a%Nb");
  EXPECT_EQ(world.StdOut, u"ab");
}

TEST_F(Printing, PositionNullFormatAndFailedWrite) {
  PrintFormatAt(3, 4, u"x");
  ASSERT_EQ(world.CursorMoves.size(), 1u);
  EXPECT_EQ(world.CursorMoves[0], (std::pair<UINTN, UINTN>{3, 4}));
  EXPECT_EQ(PrintFormatAt(-1, -1, nullptr), EFI_INVALID_PARAMETER);
  world.WriteStatus = EFI_DEVICE_ERROR;
  // Clearing the list first makes sure that the last attribute checked below was set by the
  // failing call.
  world.Attributes.clear();
  EXPECT_EQ(PrintFormatAt(-1, -1, u"%Ha"), EFI_DEVICE_ERROR);
  EXPECT_EQ(world.Attributes.back(), 0x17u);  // restored anyway
}

TEST_F(Printing, WithoutShellProtocolTextGoesToTheConsole) {
  // With no shell protocol there is no standard output to write to, so the text must turn up in
  // Console.
  ShellState.ShellProtocol = nullptr;
  EXPECT_EQ(WriteToStdOut(u"banner"), EFI_SUCCESS);
  EXPECT_EQ(world.Console, u"banner");
}

TEST_F(Printing, HexDump) {
  UINT8 bytes[20];
  // The bytes run from 'A' upwards. The two changed ones both show as a dot in the text column:
  // 0x00, and also 0x7B, although that is a printable ASCII character.
  for (int i = 0; i < 20; ++i) bytes[i] = (UINT8)(0x41 + i);
  bytes[1] = 0x00;
  bytes[2] = 0x7B;
  // Twenty bytes make a row of 16 and a row of 4. The second row's offset is 0x100 + 0x10, and its
  // missing bytes are filled with spaces so that the text column stays aligned.
  ASSERT_EQ(PrintHexDump(2, 0x100, sizeof bytes, bytes), EFI_SUCCESS);
  EXPECT_EQ(world.StdOut,
            u"  00000100: 41 00 7B 44 45 46 47 48-49 4A 4B 4C 4D 4E 4F 50  *A..DEFGHIJKLMNOP*\r\n"
            u"  00000110: 51 52 53 54                                      *QRST*\r\n");
  world.StdOut.clear();
  PrintHexDump(0, 0, 0, bytes);
  EXPECT_EQ(world.StdOut, u"");
  TextBuilder dump;
  // The dumped bytes spell a colour marker. The builder only collects text, so "%H" must remain in
  // it unchanged.
  AppendHexDump(dump, 2, "%H");
  ASSERT_FALSE(dump.Failed());
  EXPECT_EQ(std::u16string(dump.Text()), u"       00000000: 25 48                                            *%H*\r\n");
}

TEST_F(Printing, SfoRecordAndAppend) {
  // A null field still takes its place in the record, as an empty quoted string, so the fields
  // after it keep their positions.
  const CHAR16 *fields[] = {u"FS0:", nullptr, u"x"};
  PrintSfoRecord(u"Mappings", 3, fields);
  EXPECT_EQ(world.StdOut, u"Mappings,\"FS0:\",\"\",\"x\"\r\n");
  TextBuilder s;
  // Each round adds a digit and a comma, so 300 rounds give 600 characters, built up across many
  // small appends.
  for (int i = 0; i < 300; ++i) s.AppendFormat(u"%d,", i % 10);
  ASSERT_FALSE(s.Failed());
  EXPECT_EQ(StrLen(s.Text()), 600u);
}

TEST(ReplaceAllInCopy, Cases) {
  CHAR16 out[16];
  // The replacement contains the search text. Inserted text must not be searched again, or this
  // call would never come to an end.
  EXPECT_EQ(ReplaceAllInCopy(u"a%Nb%N", out, sizeof out, u"%N", u"%%N", FALSE), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(out), u"a%%Nb%%N");
  // With TRUE a match right after a caret is left alone: the first %N stays, caret included, and
  // the second becomes X.
  EXPECT_EQ(ReplaceAllInCopy(u"^%N%N", out, sizeof out, u"%N", u"X", TRUE), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(out), u"^%NX");
  EXPECT_EQ(ReplaceAllInCopy(u"", out, sizeof out, u"a", u"b", FALSE), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ReplaceAllInCopy(u"a", out, sizeof out, u"", u"b", FALSE), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ReplaceAllInCopy(u"a", out, sizeof out, u"a", nullptr, FALSE), EFI_INVALID_PARAMETER);
  CHAR16 tiny[4];
  // Replacements go in whole or not at all. The first "bb" fits in four characters, but a second
  // would need five with the terminator, so the copy stops after the first and stays terminated.
  EXPECT_EQ(ReplaceAllInCopy(u"aaaa", tiny, sizeof tiny, u"a", u"bb", FALSE), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(std::u16string(tiny), u"bb");
}

TEST(NumericText, ConvertTextToUint64) {
  // A leading 0x, forceHex or a digit that is not decimal selects base 16, so "10" is 10 but
  // becomes 16 when forced. The largest 64-bit value passes in both bases and one more gives
  // EFI_DEVICE_ERROR. A space ends the number only with stopAtSpace, and digits must come before
  // it.
  struct {
    const CHAR16 *text;
    BOOLEAN forceHex, stopAtSpace;
    EFI_STATUS status;
    UINT64 value;
  } cases[] = {
      {u"0x1F", 0, 0, EFI_SUCCESS, 31},
      {u"1F", 0, 0, EFI_SUCCESS, 31},  // not decimal, so hexadecimal
      {u"1f", 1, 0, EFI_SUCCESS, 31},
      {u" 42", 0, 1, EFI_SUCCESS, 42},
      {u"0042", 0, 0, EFI_SUCCESS, 42},
      {u"10", 1, 0, EFI_SUCCESS, 16},
      {u"18446744073709551615", 0, 0, EFI_SUCCESS, ~0ULL},
      {u"18446744073709551616", 0, 0, EFI_DEVICE_ERROR, 0},
      {u"0xFFFFFFFFFFFFFFFF", 0, 0, EFI_SUCCESS, ~0ULL},
      {u"0x10000000000000000", 0, 0, EFI_DEVICE_ERROR, 0},
      {u"-1", 0, 0, EFI_INVALID_PARAMETER, 0},  // the sign is the caller's
      {u"-1", 1, 0, EFI_INVALID_PARAMETER, 0},
      {u"", 0, 0, EFI_INVALID_PARAMETER, 0},
      {u"xyz", 0, 0, EFI_INVALID_PARAMETER, 0},
      {u"0xZ", 0, 0, EFI_INVALID_PARAMETER, 0},
      {u"12 34", 0, 1, EFI_SUCCESS, 12},
      {u"12 34", 0, 0, EFI_INVALID_PARAMETER, 0},
      {u"0x 5", 0, 1, EFI_INVALID_PARAMETER, 0},
  };
  for (auto &c : cases) {
    UINT64 v = 0;
    EXPECT_EQ(ConvertTextToUint64(c.text, &v, c.forceHex, c.stopAtSpace), c.status) << libtest::Str(c.text).size();
    // The value is compared on success only; the zeros in the failing rows are fillers.
    if (c.status == EFI_SUCCESS) EXPECT_EQ(v, c.value);
  }
  EXPECT_EQ(ConvertTextToUint64(u"7", nullptr, FALSE, FALSE), EFI_NOT_FOUND);
  EXPECT_TRUE(IsValidNumberText(u"0x10", FALSE));
  EXPECT_TRUE(IsValidNumberText(u"AB", FALSE));
  EXPECT_FALSE(IsValidNumberText(u"AG", FALSE));
  EXPECT_FALSE(IsValidNumberText(u"-1", FALSE));
  EXPECT_EQ(TextToUintn(u"10"), 10u);
  EXPECT_EQ(TextToUintn(u"1A"), 26u);
  // TextToUintn has no status to return, so text that is no number gives all ones, the same result
  // as the largest UINTN.
  EXPECT_EQ(TextToUintn(u"zz"), ~(UINTN)0);
}

TEST(NumericText, IsNumberText) {
  // This check is looser than the conversion: empty text, a single minus and a bare 0x all count
  // as numbers here. Colons pass only with time set, and a second minus is refused.
  struct {
    const CHAR16 *text;
    BOOLEAN forceHex, stopAtSpace, time, number;
  } cases[] = {
      {u"", 0, 0, 0, 1},      {u"-", 0, 0, 0, 1},     {u"0x", 0, 0, 0, 1},    {u"12:30", 0, 0, 1, 1},
      {u"12:30", 0, 0, 0, 0}, {u"x1", 0, 0, 0, 0},    {u"-08:00", 0, 0, 1, 1}, {u"ab", 1, 0, 0, 1},
      {u"ab", 0, 0, 0, 0},    {u"5 x", 0, 1, 0, 1},   {u"5 x", 0, 0, 0, 0},   {u"--5", 0, 0, 0, 0},
  };
  for (auto &c : cases) EXPECT_EQ(IsNumberText(c.text, c.forceHex, c.stopAtSpace, c.time), c.number) << (int)(&c - cases);
  EXPECT_FALSE(IsNumberText(nullptr, 0, 0, 0));
}

TEST(TextUtil, CaseFoldingAndWildcards) {
  EXPECT_EQ(StriCmp(u"ABC", u"abc"), 0);
  EXPECT_LT(StriCmp(u"abc", u"abd"), 0);
  // Only the first two characters are compared, so the "hs" after them does not matter.
  EXPECT_EQ(StrniCmp(u"-ahs", u"-A", 2), 0);
  EXPECT_TRUE(MetaiMatch(u"Startup.NSH", u"*.nsh"));
  EXPECT_TRUE(MetaiMatch(u"a1c", u"a[0-9]?"));
  // A question mark stands for exactly one character, so "a?" cannot cover the three of "abc".
  EXPECT_FALSE(MetaiMatch(u"abc", u"a?"));
  EXPECT_EQ(StrCmp(nullptr, nullptr), 0);
}
}  // namespace
