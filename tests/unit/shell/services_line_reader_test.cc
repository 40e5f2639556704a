// The line reader reads ahead in blocks where the file can be positioned:
// every call must still end exactly as one character per Read did (status,
// text, size, ASCII flag, and the file's position), over every kind of file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/services/file_handles.h"
#include "unit/common/pool_fixture.h"
#include "unit/shell/line_reader_doubles.h"

namespace {

using line_reader_test::Compare;
using line_reader_test::Init;
using line_reader_test::TestFile;

std::vector<UINT8> Bytes(const std::string &Text) { return std::vector<UINT8>(Text.begin(), Text.end()); }

std::vector<UINT8> Ucs2(const std::u16string &Text, bool Mark = true) {
  std::vector<UINT8> out;
  if (Mark) out = {0xFF, 0xFE};
  for (char16_t c : Text) {
    out.push_back(static_cast<UINT8>(c));
    out.push_back(static_cast<UINT8>(c >> 8));
  }
  return out;
}

std::vector<UINT8> Join(std::vector<UINT8> A, const std::vector<UINT8> &B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

struct Content {
  const char *Name;
  std::vector<UINT8> Bytes;
};

std::vector<Content> Contents() {
  std::vector<UINT8> binary;
  for (int i = 0; i < 700; ++i) binary.push_back(static_cast<UINT8>(i * 7 + (i >> 3)));
  return {
      {"empty", {}},
      {"one byte", Bytes("a")},
      {"byte FF alone", {0xFF}},
      {"ascii CRLF, last line unended", Bytes("ab\r\ncd")},
      {"ascii LF with an empty line", Bytes("one\ntwo\n\nthree\n")},
      {"lone CR stays, trailing CRs go", Bytes("lone\rcr\r\r\nx\r")},
      {"only line feeds", Bytes("\n\n\n")},
      {"NUL bytes in ASCII", Bytes(std::string("a\0b\n\0\nc", 7))},
      {"mark only", {0xFF, 0xFE}},
      {"UCS-2 lines", Ucs2(u"a\nbc\r\n\r\nlast")},
      {"UCS-2 ends mid-character", Join(Ucs2(u"a\nb"), {'c'})},
      {"UCS-2 odd byte after a line feed", Join(Ucs2(u"a\n"), {'\n'})},
      {"UCS-2 line-feed bytes inside characters", {0xFF, 0xFE, 0x0A, 0x01, 0x0D, 0x0A, '\n', 0, 'z', 0}},
      {"UCS-2 without the mark read as ASCII", Ucs2(u"ab\ncd", false)},
      {"binary", binary},
      {"lines around the first read's size",
       Bytes(std::string(255, 'x') + "\n" + std::string(256, 'y') + "\r\n" + std::string(257, 'z') + "\n" +
             std::string(511, 'w'))},
      {"ascii line over several blocks", Bytes(std::string(9000, 'l') + "\nnext\n")},
      {"UCS-2 line over several blocks, odd end", Join(Ucs2(std::u16string(5000, u'L') + u"\r\nn"), {'q'})},
  };
}

struct Kind {
  const char *Name;
  bool Positionable;
  UINTN MaxRead;
  UINT64 FailAt;
  bool FailConsumes;
  bool ThroughAsciiWrapper;
};

const Kind kKinds[] = {
    {"positioned", true, 0, ~0ull, false, false},
    {"not positioned (console, variable)", false, 0, ~0ull, false, false},
    {"short reads", true, 6, ~0ull, false, false},
    {"read fails at byte 5", true, 0, 5, false, false},
    {"read fails at byte 300 after taking its bytes", true, 0, 300, true, false},
    {"ASCII wrapper", true, 0, ~0ull, false, true},
    {"ASCII wrapper, not positioned", false, 0, ~0ull, false, true},
    {"ASCII wrapper over a read failing at byte 3", true, 0, 3, true, true},
};

TEST(SvcLineReader, EndsEveryCallAsOneCharacterPerReadDid) {
  pool_fixture::Scope pool;
  const UINTN rooms[] = {0, 1, 3, 8, 256, 600, 10000};
  for (const Content &content : Contents()) {
    for (const Kind &kind : kKinds) {
      for (UINTN room : rooms) {
        for (bool truncate : {false, true}) {
          TestFile shape;
          Init(&shape, content.Bytes);
          shape.Positionable = kind.Positionable;
          shape.MaxRead = kind.MaxRead;
          shape.FailAt = kind.FailAt;
          shape.FailConsumes = kind.FailConsumes;
          auto c = Compare(shape, kind.ThroughAsciiWrapper, room, truncate, content.Bytes.size() + 4);
          ASSERT_EQ(c.Block, c.Reference) << content.Name << ", " << kind.Name << ", room " << room
                                          << (truncate ? ", truncating" : "");
          if (!kind.Positionable) EXPECT_EQ(c.BlockReads, c.ReferenceReads) << content.Name;
        }
      }
    }
  }
  EXPECT_EQ(pool.Leaked(), 0);
}

// The reason for the blocks: a script of a thousand lines costs about one
// Read per line, not one per character.
TEST(SvcLineReader, AScriptCostsAboutOneReadPerLine) {
  pool_fixture::Scope pool;
  std::string script = "@echo -off\r\n";
  UINTN lines = 1;
  while (script.size() < 60 * 1024) {
    script += "# line " + std::to_string(lines) + " of a long script\r\n";
    ++lines;
  }
  script += std::string(6000, 'e') + "\r\nend";
  lines += 2;
  for (bool unicode : {false, true}) {
    std::vector<UINT8> bytes = Bytes(script);
    if (unicode) bytes = Ucs2(std::u16string(script.begin(), script.end()));
    TestFile file;
    Init(&file, bytes);
    BOOLEAN ascii = FALSE;
    UINTN got = 0;
    while (CHAR16 *line = ReadFileLineAlloc(&file.Protocol, &ascii)) {
      if (got == 0) EXPECT_EQ(std::u16string(line), u"@echo -off");
      ++got;
      rt::Free(line);
    }
    EXPECT_EQ(got, lines);
    EXPECT_EQ(ascii, unicode ? FALSE : TRUE);
    EXPECT_EQ(file.Position, bytes.size());
    EXPECT_LT(static_cast<UINTN>(file.Reads), 2 * lines + 40) << (unicode ? "UCS-2" : "ASCII");
  }
  EXPECT_EQ(pool.Leaked(), 0);
}

// The whole-file split hands over what a loop of the line reader did, over
// the same files and kinds of file and over files of several of its blocks:
// lines across a block's end, UCS-2 characters split by odd short reads, a
// read failing past the first block.
TEST(SvcLineReader, WholeFileSplitHandsOverTheLinesTheLoopRead) {
  pool_fixture::Scope pool;
  std::vector<Content> contents = Contents();
  std::string many;
  for (int i = 0; many.size() < 150 * 1024; ++i) many += "set -v v" + std::to_string(i) + " value\r\n";
  contents.push_back({"ASCII lines over three blocks", Bytes(many + "unended")});
  contents.push_back({"UCS-2 lines over five blocks", Ucs2(std::u16string(many.begin(), many.end()) + u"x")});
  contents.push_back({"ASCII line longer than a block", Bytes("a\n" + std::string(70000, 'l') + "\r\nb")});
  std::vector<Kind> kinds(std::begin(kKinds), std::end(kKinds));
  kinds.push_back({"odd short reads", true, 7, ~0ull, false, false});
  kinds.push_back({"read fails past the first block", true, 0, 100000, false, false});
  kinds.push_back({"read fails past the first block after taking its bytes", true, 0, 100001, true, false});
  for (const Content &content : contents) {
    for (const Kind &kind : kinds) {
      TestFile shape;
      Init(&shape, content.Bytes);
      shape.Positionable = kind.Positionable;
      shape.MaxRead = kind.MaxRead;
      shape.FailAt = kind.FailAt;
      shape.FailConsumes = kind.FailConsumes;
      auto c = line_reader_test::CompareLines(shape, kind.ThroughAsciiWrapper);
      ASSERT_EQ(c.Block, c.Reference) << content.Name << ", " << kind.Name;
    }
  }
  // The reason for the split: a few reads for the whole script.
  TestFile file;
  Init(&file, Bytes(many));
  line_reader_test::LinesTranscript(true, &file, false);
  EXPECT_LE(file.Reads, 4);
  EXPECT_EQ(pool.Leaked(), 0);
}

// Reading lines and reading bytes mix: after a line the next Read gets the
// byte after its line feed, in memory files (pipes) as in volume files.
TEST(SvcLineReader, LeavesAMemoryFileJustPastTheLine) {
  pool_fixture::Scope pool;
  EFI_FILE_PROTOCOL *file = CreateMemoryFile(FALSE);
  std::u16string text = u"first\r\nsecond\n" + std::u16string(5000, u'x');
  UINTN size = text.size() * 2;
  ASSERT_EQ(file->Write(file, &size, text.data()), EFI_SUCCESS);
  file->SetPosition(file, 0);
  BOOLEAN ascii = FALSE;
  CHAR16 *line = ReadFileLineAlloc(file, &ascii);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(std::u16string(line), u"first");
  rt::Free(line);
  UINT64 position = 0;
  file->GetPosition(file, &position);
  EXPECT_EQ(position, 7u);
  UINT8 byte = 0;
  size = 1;
  EXPECT_EQ(file->Read(file, &size, &byte), EFI_SUCCESS);
  EXPECT_EQ(byte, 's');
  file->Close(file);
  EXPECT_EQ(pool.Leaked(), 0);
}

}  // namespace
