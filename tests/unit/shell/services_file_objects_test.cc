// The shell's own file objects: memory files, the ASCII wrapper, the output
// record, the null device, and the line reader over them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/services/file_handles.h"
#include "unit/common/pool_fixture.h"

namespace {

// Hands Text over as UCS-2 whatever the file stores: the size goes in as bytes, two per character,
// so u"abc" is a Write of 6. The size returned is the one the file left behind.
UINTN Write(EFI_FILE_PROTOCOL *File, const std::u16string &Text) {
  UINTN size = Text.size() * 2;
  EXPECT_EQ(File->Write(File, &size, const_cast<char16_t *>(Text.data())), EFI_SUCCESS);
  return size;
}

// Reads from the current position until a successful Read gives zero bytes. The three-byte chunk
// makes longer files take several calls and splits UCS-2 characters: 8 bytes arrive as 3, 3, 2 and
// then 0.
std::vector<UINT8> ReadAll(EFI_FILE_PROTOCOL *File) {
  std::vector<UINT8> bytes;
  UINT8 chunk[3];
  for (;;) {
    UINTN size = sizeof(chunk);
    EXPECT_EQ(File->Read(File, &size, chunk), EFI_SUCCESS);
    if (!size) return bytes;
    bytes.insert(bytes.end(), chunk, chunk + size);
  }
}

TEST(CoreFileObjects, UnicodeMemoryFileCountsItsByteOrderMark) {
  pool_fixture::Scope pool;
  EFI_FILE_PROTOCOL *file = CreateMemoryFile(TRUE);
  ASSERT_NE(file, nullptr);
  UINT64 position = 0;
  EXPECT_EQ(file->GetPosition(file, &position), EFI_SUCCESS);
  // The mark takes bytes 0 and 1, so a fresh Unicode file already stands at 2, which is also its
  // end.
  EXPECT_EQ(position, 2u);
  // Reading at the end of a fresh file gives nothing (no underflow).
  UINT8 byte;
  UINTN size = 1;
  EXPECT_EQ(file->Read(file, &size, &byte), EFI_SUCCESS);
  EXPECT_EQ(size, 0u);
  Write(file, u"abc");
  file->GetPosition(file, &position);
  // Two bytes of mark plus three characters of two bytes each make 8.
  EXPECT_EQ(position, 8u);
  // Position 9 is one past the end at 8. It is refused, and the position must stay where it was.
  EXPECT_EQ(file->SetPosition(file, 9), EFI_INVALID_PARAMETER);
  file->GetPosition(file, &position);
  EXPECT_EQ(position, 8u);
  ASSERT_EQ(file->SetPosition(file, 0), EFI_SUCCESS);
  EXPECT_EQ(ReadAll(file), (std::vector<UINT8>{0xFF, 0xFE, 'a', 0, 'b', 0, 'c', 0}));
  EXPECT_EQ(GetFileObjectKind(file), FileObjectMemory);
  EXPECT_EQ(file->Close(file), EFI_SUCCESS);
  EXPECT_EQ(pool.Leaked(), 0);
}

TEST(CoreFileObjects, OutputRecordKeepsTheFirstFailedWrite) {
  pool_fixture::Scope pool;
  // The record takes over the memory file: the test closes the record alone, and the pool count at
  // the end must still be zero.
  EFI_FILE_PROTOCOL *file = CreateOutputRecord(CreateMemoryFile(FALSE));
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(GetOutputRecordFailure(file), EFI_SUCCESS);
  Write(file, u"ab");
  std::u16string big(3000, u'x');
  UINTN size = big.size() * 2;
  pool.FailAfter(0);  // the memory file cannot grow for it
  EXPECT_EQ(file->Write(file, &size, big.data()), EFI_OUT_OF_RESOURCES);
  Write(file, u"c");  // a later write that works does not clear it
  EXPECT_EQ(GetOutputRecordFailure(file), EFI_OUT_OF_RESOURCES);
  ASSERT_EQ(file->SetPosition(file, 0), EFI_SUCCESS);
  // The failed write must leave neither data nor a moved position behind, so 'c' follows 'b'
  // directly.
  EXPECT_EQ(ReadAll(file), (std::vector<UINT8>{'a', 'b', 'c'}));
  EXPECT_EQ(GetOutputRecordFailure(&NulFile), EFI_SUCCESS) << "no record";
  EXPECT_EQ(file->Close(file), EFI_SUCCESS);
  EXPECT_EQ(pool.Leaked(), 0);
}

TEST(CoreFileObjects, AsciiMemoryFileNarrowsAndShortensOnRewrite) {
  pool_fixture::Scope pool;
  EFI_FILE_PROTOCOL *file = CreateMemoryFile(FALSE);
  Write(file, u"abc");
  std::u16string big(3000, u'x');
  Write(file, big);  // grows past the first allocation
  file->SetPosition(file, 1);
  // A write inside the file also ends it there. The 3003 bytes stored so far shrink to 2: 'a' from
  // before and the new 'Z'.
  Write(file, u"Z");
  file->SetPosition(file, 0);
  EXPECT_EQ(ReadAll(file), (std::vector<UINT8>{'a', 'Z'}));
  file->Close(file);
  EXPECT_EQ(pool.Leaked(), 0);
}

TEST(CoreFileObjects, AsciiWrapperWidensAndNarrows) {
  pool_fixture::Scope pool;
  // A Unicode memory file rewound to 0 stores raw bytes.
  EFI_FILE_PROTOCOL *inner = CreateMemoryFile(TRUE);
  // Without the rewind the wrapper's bytes would land after the byte order mark, at position 2,
  // and not at 0 where the test reads them back.
  inner->SetPosition(inner, 0);
  EFI_FILE_PROTOCOL *wrapper = CreateAsciiFileWrapper(inner);
  ASSERT_NE(wrapper, nullptr);
  Write(wrapper, u"hi!");
  wrapper->SetPosition(wrapper, 0);
  // Read adds no terminator, so the zeroed buffer supplies the one the string comparison below
  // needs.
  CHAR16 text[8] = {};
  UINTN size = sizeof(text);
  EXPECT_EQ(wrapper->Read(wrapper, &size, text), EFI_SUCCESS);
  // The three stored bytes come back as three characters, and the size counts the caller's bytes:
  // 3 * 2 = 6.
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(std::u16string(text), u"hi!");
  EXPECT_EQ(wrapper->Close(wrapper), EFI_SUCCESS);  // closes the inner file too
  EXPECT_EQ(pool.Leaked(), 0);
}

TEST(CoreFileObjects, NulReadsNothingAndTakesEverything) {
  UINT8 buffer[4];
  UINTN size = sizeof(buffer);
  EXPECT_EQ(NulFile.Read(&NulFile, &size, buffer), EFI_SUCCESS);
  EXPECT_EQ(size, 0u);
  // The Read above set size to 0, so it has to be set again for the Write to offer any bytes.
  size = 4;
  EXPECT_EQ(NulFile.Write(&NulFile, &size, buffer), EFI_SUCCESS);
  EXPECT_EQ(NulFile.Open(&NulFile, nullptr, nullptr, 0, 0), EFI_NOT_FOUND);
  EXPECT_EQ(ConsoleOutFile.Read(&ConsoleOutFile, &size, buffer), EFI_UNSUPPORTED);
  EXPECT_EQ(ConsoleInFile.Write(&ConsoleInFile, &size, buffer), EFI_UNSUPPORTED);
}

// A memory file holding Bytes, positioned at 0.
EFI_FILE_PROTOCOL *FileWith(const std::vector<UINT8> &Bytes) {
  EFI_FILE_PROTOCOL *file = CreateMemoryFile(FALSE);
  // A memory file made with FALSE narrows what it is given, so each byte is widened to one
  // character first and ends up in the file as it was.
  std::u16string widened(Bytes.begin(), Bytes.end());
  Write(file, widened);
  file->SetPosition(file, 0);
  return file;
}

TEST(CoreFileObjects, ReadsAsciiLines) {
  pool_fixture::Scope pool;
  EFI_FILE_PROTOCOL *file = FileWith({'a', 'b', '\r', '\n', 'c', 'd'});
  CHAR16 line[16];
  UINTN size = sizeof(line);
  BOOLEAN ascii = FALSE;
  EXPECT_EQ(ReadFileLine(file, line, &size, FALSE, &ascii), EFI_SUCCESS);
  EXPECT_TRUE(ascii);
  EXPECT_EQ(std::u16string(line), u"ab");
  size = sizeof(line);
  // A last line without a line feed comes with its text and EFI_END_OF_FILE together. The next
  // call gives the same status with empty text, so a caller must look at the text before it stops.
  EXPECT_EQ(ReadFileLine(file, line, &size, FALSE, &ascii), EFI_END_OF_FILE);
  EXPECT_EQ(std::u16string(line), u"cd");
  size = sizeof(line);
  EXPECT_EQ(ReadFileLine(file, line, &size, FALSE, &ascii), EFI_END_OF_FILE);
  EXPECT_EQ(std::u16string(line), u"");
  file->Close(file);
  EXPECT_EQ(pool.Leaked(), 0);
}

TEST(CoreFileObjects, ReadsUnicodeLinesWithoutTheMark) {
  pool_fixture::Scope pool;
  EFI_FILE_PROTOCOL *file = CreateMemoryFile(TRUE);
  Write(file, u"first\r\nsecond\n");
  file->SetPosition(file, 0);
  // Starts as the opposite of the expected result, so the test sees the reader clear it.
  BOOLEAN ascii = TRUE;
  CHAR16 *one = ReadFileLineAlloc(file, &ascii);
  CHAR16 *two = ReadFileLineAlloc(file, &ascii);
  CHAR16 *three = ReadFileLineAlloc(file, &ascii);
  EXPECT_FALSE(ascii);
  EXPECT_EQ(std::u16string(one), u"first");
  EXPECT_EQ(std::u16string(two), u"second");
  // The line feed after "second" ends that line and starts no new one: the third call gives null,
  // not an empty string.
  EXPECT_EQ(three, nullptr);
  rt::Free(one);
  rt::Free(two);
  file->Close(file);
  EXPECT_EQ(pool.Leaked(), 0);
}

TEST(CoreFileObjects, ALongLineAsksForMoreRoomAndIsReadAgain) {
  pool_fixture::Scope pool;
  EFI_FILE_PROTOCOL *file = FileWith({'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '\n', 'x'});
  CHAR16 small[5];
  UINTN size = 10;
  BOOLEAN ascii = FALSE;
  EXPECT_EQ(ReadFileLine(file, small, &size, FALSE, &ascii), EFI_BUFFER_TOO_SMALL);
  // Ten characters and the terminator need 11 * 2 = 22 bytes. The file is back at the start of the
  // line afterwards, so the second call can read it whole.
  EXPECT_EQ(size, 22u);
  CHAR16 line[11];
  size = sizeof(line) + 0;
  EXPECT_EQ(ReadFileLine(file, line, &size, FALSE, &ascii), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(line), u"0123456789");
  // With Truncate the rest of the line is consumed.
  file->SetPosition(file, 0);
  size = 10;
  EXPECT_EQ(ReadFileLine(file, small, &size, TRUE, &ascii), EFI_BUFFER_TOO_SMALL);
  size = sizeof(line);
  EXPECT_EQ(ReadFileLine(file, line, &size, FALSE, &ascii), EFI_END_OF_FILE);
  EXPECT_EQ(std::u16string(line), u"x");
  file->Close(file);
  EXPECT_EQ(pool.Leaked(), 0);
}

}  // namespace
