// The manual-page locator and section cutter on texts, and the manual-file
// reader on files (ASCII and UCS-2, long lines, endless files, failing
// allocations).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "shell/services/manual_page_file.h"
#include "shell/services/manual_page_text.h"
#include "unit/common/pool_fixture.h"

namespace {

// Two pages that both have a NAME section, so a cut that ran past the second .TH would show. The
// first page mixes all three line ends, a # comment and an empty line: the cut drops the last two
// and ends each line it keeps with CR LF.
const std::u16string kPage =
    u"Some text before\r\n"
    u".TH tool 0 \"A tool\"\r\n"
    u".SH NAME\r\n"
    u"Does tool things.\r\n"
    u"# a comment line\r\n"
    u".SH SYNOPSIS\r\n"
    u"\r\n"
    u"TOOL [-x]\r\n"
    u".SH OPTIONS\n"
    u"  -x - Extra.\n"
    u".SH EXAMPLES extra words\r"
    u"  tool -x\r\n"
    u".TH other 0 \"Other\"\r\n"
    u".SH NAME\r\n"
    u"Not tool's.\r\n";

struct CutCase {
  const char *What;
  std::u16string Text;
  const char16_t *Command;
  const char16_t *Sections;  // null: all
  EFI_STATUS Status;
  std::u16string Result;
};

// The rows show how a section list is matched: a name counts when it stands at the end of a
// comma-separated entry, so XNAME finds NAME but NAMES does not, and "OPTIONS EXAMPLES" finds only
// EXAMPLES. Sections come out in the order of the page, not of the list.
TEST(ServicesManualPageText, LocatesAndCuts) {
  const CutCase cases[] = {
      {"every section, up to the next page", kPage, u"tool", nullptr, EFI_SUCCESS,
       u"Does tool things.\r\nTOOL [-x]\r\n  -x - Extra.\r\n  tool -x\r\n"},
      {"one section", kPage, u"tool", u"NAME", EFI_SUCCESS, u"Does tool things.\r\n"},
      {"two sections by comma", kPage, u"tool", u"EXAMPLES,SYNOPSIS", EFI_SUCCESS, u"TOOL [-x]\r\n  tool -x\r\n"},
      {"a space is no separator", kPage, u"tool", u"OPTIONS EXAMPLES", EFI_SUCCESS, u"  tool -x\r\n"},
      {"a name inside a longer one", kPage, u"tool", u"XNAME", EFI_SUCCESS, u"Does tool things.\r\n"},
      {"a name followed by other text", kPage, u"tool", u"NAMES", EFI_NOT_FOUND, u""},
      {"case counts in the list", kPage, u"tool", u"name", EFI_NOT_FOUND, u""},
      {"a section that does not exist", kPage, u"tool", u"RETURNVALUES", EFI_NOT_FOUND, u""},
      {"the second page", kPage, u"other", nullptr, EFI_SUCCESS, u"Not tool's.\r\n"},
      {"a path before the name", kPage, u"fs0:\\bin\\tool", u"NAME", EFI_SUCCESS, u"Does tool things.\r\n"},
      {"case counts in the title", kPage, u"TOOL", nullptr, EFI_NOT_FOUND, u""},
      {"no such page", kPage, u"too", nullptr, EFI_NOT_FOUND, u""},
      {"no closing quote on the title line", u".TH tool 0 \"A tool\r\n.SH NAME\r\nx \"y\"\r\n", u"tool", nullptr,
       EFI_DEVICE_ERROR, u""},
      {"no quote at all", u".TH tool 0 A tool\r\n.SH NAME\r\nx\r\n", u"tool", nullptr, EFI_DEVICE_ERROR, u""},
      {"a title at the end of the text", u".TH tool 0 \"t\"", u"tool", nullptr, EFI_NOT_FOUND, u""},
      {"an empty command", kPage, u"", nullptr, EFI_NOT_FOUND, u""},
      {"a '.SH' line without a name", u".TH t 0 \"t\"\r\n.SH \r\nhidden\r\n.SH NAME\r\nshown\r\n", u"t", u"NAME",
       EFI_SUCCESS, u"shown\r\n"},
  };
  for (const CutCase &c : cases) {
    SCOPED_TRACE(c.What);
    // A scope for each row ties a leak to the case that caused it.
    pool_fixture::Scope pool;
    CHAR16 *text = nullptr;
    EXPECT_EQ(ReadManualPageFromText(c.Text.c_str(), c.Command, c.Sections, &text), c.Status);
    EXPECT_EQ(std::u16string(text ? text : u""), c.Result);
    rt::Free(text);
    EXPECT_EQ(pool.Leaked(), 0);
  }
}

TEST(ServicesManualPageText, FailedAllocationsLeakNothing) {
  pool_fixture::Scope pool;
  for (long n = 0; n < 8; ++n) {
    // Each round lets n allocations through before one fails, which moves the failure along the
    // call. Once n exceeds what the call needs it succeeds, so both statuses are allowed.
    pool.FailAfter(n);
    CHAR16 *text = nullptr;
    EFI_STATUS status = ReadManualPageFromText(kPage.c_str(), u"tool", nullptr, &text);
    EXPECT_TRUE(status == EFI_SUCCESS || status == EFI_OUT_OF_RESOURCES) << n;
    // Text is handed over exactly when the call succeeds; on failure the pointer must be null, not
    // a partial page.
    EXPECT_EQ(text == nullptr, status != EFI_SUCCESS) << n;
    rt::Free(text);
    EXPECT_EQ(pool.Leaked(), 0) << n;
  }
}

// Unlike the search in a text, this match ignores case. The name may follow several spaces or one
// tab, but not a space and then a tab, and something must follow the name: ".TH mytool" alone is
// no title.
TEST(ServicesManualPageText, RecognisesFileTitles) {
  struct {
    const char16_t *Line;
    bool Title;
  } cases[] = {
      {u".TH mytool 0 \"t\"", true},  {u".TH    MyTool 0 \"t\"", true}, {u".TH\tmytool\t0", true},
      {u".THmytool 0", false},        {u".TH mytools 0", false},        {u".TH mytool", false},
      {u" .TH mytool 0", false},      {u".TH \tmytool 0", false},
  };
  for (const auto &c : cases) {
    std::u16string line = c.Line;
    EXPECT_EQ(IsManualFileTitle(line.c_str(), line.size(), u"mytool"), c.Title) << std::string(line.begin(), line.end());
  }
}

// A file that serves Generate(offset) bytes and counts what it handed out.
struct FakeFile {
  // Must stay the first member: FakeRead gets a pointer to Protocol and casts it to the whole
  // FakeFile.
  EFI_FILE_PROTOCOL Protocol{};
  std::function<UINT8(UINT64)> Generate;
  UINT64 Size = 0;
  UINT64 Position = 0;
};

// Hands out up to *Size bytes and stores the real count there; at the end of the file that is 0
// with EFI_SUCCESS. Position therefore also tells a test how much was read.
EFI_STATUS EFIAPI FakeRead(EFI_FILE_PROTOCOL *This, UINTN *Size, VOID *Buffer) {
  auto *file = reinterpret_cast<FakeFile *>(This);
  UINTN n = 0;
  for (; n < *Size && file->Position < file->Size; ++n) static_cast<UINT8 *>(Buffer)[n] = file->Generate(file->Position++);
  *Size = n;
  return EFI_SUCCESS;
}

FakeFile MakeFile(std::vector<UINT8> Bytes) {
  FakeFile f;
  // Read is the only function set. The others stay null, so the manual-file reader has to manage
  // with reading forward.
  f.Protocol.Read = FakeRead;
  f.Size = Bytes.size();
  // The lambda keeps its own copy of the bytes, because the parameter is gone once MakeFile
  // returns.
  f.Generate = [Bytes](UINT64 at) { return Bytes[at]; };
  return f;
}

std::vector<UINT8> Ascii(const std::string &Text) { return {Text.begin(), Text.end()}; }
std::vector<UINT8> Ucs2(const std::u16string &Text) {
  std::vector<UINT8> out = {0xFF, 0xFE};
  for (char16_t c : Text) {
    out.push_back(c & 0xFF);
    out.push_back(c >> 8);
  }
  return out;
}

// Copies the page into a string and frees the original at once, so the callers' leak counts cover
// the reader's own allocations. A null result becomes an empty string, and Status tells the two
// apart.
std::u16string ReadFrom(FakeFile *File, const char16_t *Command, const char16_t *Sections, EFI_STATUS *Status) {
  CHAR16 *text = nullptr;
  *Status = ReadManualPageFromFile(&File->Protocol, Command, Sections, &text);
  std::u16string out = text ? text : u"";
  rt::Free(text);
  return out;
}

TEST(ServicesManualPageFile, ReadsAsciiAndUnicodeFiles) {
  pool_fixture::Scope pool;
  EFI_STATUS status;
  // The title comes after a junk line, with two spaces and different case, and must still be
  // found. The section's line feeds come back as CR LF.
  FakeFile ascii = MakeFile(Ascii("junk\n.TH  MyTool 0 \"x\"\n.SH NAME\nmytool things\r\n.SH OPTIONS\n-q quiet\n"));
  EXPECT_EQ(ReadFrom(&ascii, u"mytool", u"NAME", &status), u"mytool things\r\n");
  EXPECT_EQ(status, EFI_SUCCESS);
  // The next .TH line has no quoted title and still ends the page. The accented letters show that
  // characters beyond ASCII survive.
  FakeFile unicode = MakeFile(Ucs2(u".TH mytool 0 \"x\"\r\n.SH NAME\r\n\u00e9t\u00e9\r\n.TH next 0\r\nnot this\r\n"));
  EXPECT_EQ(ReadFrom(&unicode, u"mytool", nullptr, &status), u"\u00e9t\u00e9\r\n");
  FakeFile none = MakeFile(Ascii(".TH other 0 \"x\"\n.SH NAME\nx\n"));
  EXPECT_EQ(ReadFrom(&none, u"mytool", nullptr, &status), u"");
  EXPECT_EQ(status, EFI_NOT_FOUND);
  EXPECT_EQ(pool.Leaked(), 0);
}

TEST(ServicesManualPageFile, CutsLongLinesAt511Characters) {
  pool_fixture::Scope pool;
  std::string longLine(2000, 'a');
  FakeFile file = MakeFile(Ascii(".TH t 0 \"x\"\n.SH NAME\n" + longLine + "\nnext\n"));
  EFI_STATUS status;
  std::u16string text = ReadFrom(&file, u"t", nullptr, &status);
  // The other 1489 characters of the long line are dropped up to its line feed, so "next" starts a
  // line of its own and is not lost.
  EXPECT_EQ(text, std::u16string(511, u'a') + u"\r\nnext\r\n");
  EXPECT_EQ(pool.Leaked(), 0);
}

TEST(ServicesManualPageFile, StopsAtTheReadLimit) {
  pool_fixture::Scope pool;
  EFI_STATUS status;
  // A gigabyte without a line end, and one of page lines after a title.
  FakeFile endless;
  endless.Protocol.Read = FakeRead;
  endless.Size = 1ull << 30;
  endless.Generate = [](UINT64) { return static_cast<UINT8>('x'); };
  EXPECT_EQ(ReadFrom(&endless, u"t", nullptr, &status), u"");
  EXPECT_EQ(status, EFI_NOT_FOUND);
  // Position counts the bytes handed out, so this proves that the reader gave up early and did not
  // just find nothing.
  EXPECT_LE(endless.Position, kManualFileReadLimit);
  const std::string head = ".TH t 0 \"x\"\n.SH NAME\n";
  FakeFile page;
  page.Protocol.Read = FakeRead;
  page.Size = 1ull << 30;
  // After the head a line feed falls on every offset divisible by 40, which makes full lines of 39
  // characters.
  page.Generate = [head](UINT64 at) { return static_cast<UINT8>(at < head.size() ? head[at] : at % 40 ? 'y' : '\n'); };
  std::u16string text = ReadFrom(&page, u"t", nullptr, &status);
  EXPECT_EQ(status, EFI_SUCCESS);
  EXPECT_LE(text.size(), kManualPageMaxLength);
  // A full line takes 39 + 2 = 41 characters in the result. Ending less than 50 below the maximum
  // means that the page was filled until about one more line would not fit.
  EXPECT_GT(text.size(), kManualPageMaxLength - 50);
  EXPECT_LE(page.Position, kManualFileReadLimit);
  EXPECT_EQ(pool.Leaked(), 0);
}

TEST(ServicesManualPageFile, FailedAllocationsLeakNothing) {
  pool_fixture::Scope pool;
  for (long n = 0; n < 12; ++n) {
    // Made anew in each round, because reading leaves Position advanced and nothing sets it back.
    FakeFile file = MakeFile(Ascii(".TH t 0 \"x\"\n.SH NAME\nname line\n.SH SYNOPSIS\nT\n"));
    pool.FailAfter(n);
    EFI_STATUS status;
    std::u16string text = ReadFrom(&file, u"t", nullptr, &status);
    EXPECT_TRUE(status == EFI_SUCCESS || status == EFI_OUT_OF_RESOURCES) << n;
    // A call that reports success must give the complete page, both sections without their
    // headings; a lost allocation may not pass as a shorter text.
    if (status == EFI_SUCCESS) EXPECT_EQ(text, u"name line\r\nT\r\n");
    EXPECT_EQ(pool.Leaked(), 0) << n;
  }
}

}  // namespace
