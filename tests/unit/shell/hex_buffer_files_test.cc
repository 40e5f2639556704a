// The hex editor's file buffers over a real emulator volume: bytes read and
// written back exactly, new names, read-only files, and every allocation
// failing in turn while loading and saving: nothing leaks, and a failure
// leaves the buffer and the disk as they were.
#include <unistd.h>

#include <string>

#include "shell/editors/hex/hex_buffer.h"
#include "shell/editors/hex/hex_sources.h"
#include "shell/messages/message_tokens.h"
#include "shell/services/shell_protocol.h"
#include "volume_fixture.h"

namespace {

// Runs the editor's load, type, cut, paste and save calls on one HexBuffer and compares the
// outcome with the files on the host side of the volume. SetUp prepares the buffer, and TearDown
// releases it and the clipboard before the base fixture ends. WriteHost and ReadHost reach the
// files without going through the editor, so a test sees the bytes really stored. The failure
// loops arm a fault at allocation k, make one call and raise k until the call gets through,
// checking the pool count and the buffer after each error.
class HexFiles : public voltest::ShellOverVolume {
 protected:
  void SetUp() override {
    ShellOverVolume::SetUp();
    InitializeHexBuffer(&buffer);
  }
  void TearDown() override {
    ReleaseHexBuffer(&buffer);
    ReleaseHexClipboard(&clipboard);
    ShellOverVolume::TearDown();
  }
  EFI_STATUS Load(const char16_t *Name) { return LoadHexFile(&buffer, reinterpret_cast<const CHAR16 *>(Name), FALSE); }
  EFI_STATUS Save(const char16_t *Name) { return SaveHexFile(&buffer, reinterpret_cast<const CHAR16 *>(Name)); }
  std::string Bytes() const { return std::string(reinterpret_cast<const char *>(buffer.Bytes), buffer.Size); }
  std::u16string Name() const {
    // A missing name becomes a visible text, because building a string from a null pointer is
    // undefined.
    return buffer.Source.FileName ? std::u16string(buffer.Source.FileName) : u"<null>";
  }

  HexBuffer buffer{};
  HexClipboard clipboard{};
};

TEST_F(HexFiles, BytesGoBackExactlyAsEdited) {
  // The explicit length keeps the leading zero byte: 5 + 6 + 2 = 13. The literal is split because
  // the b of "binary" would otherwise be read as another digit of \x1a.
  const std::string original("\x00\xff\r\n\x1a" "binary\xfe\xff", 13);
  WriteHost("b.bin", original);
  ASSERT_EQ(Load(u"b.bin"), EFI_SUCCESS);
  EXPECT_EQ(Bytes(), original);
  EXPECT_EQ(buffer.StatusToken, Debug1Msg::STR_EDIT_LINES_READ);
  EXPECT_EQ(buffer.StatusNumber, 1u);
  ASSERT_EQ(Save(u"b.bin"), EFI_SUCCESS);
  EXPECT_EQ(ReadHost("b.bin"), original) << "saved unchanged";
  // With the cursor at Size, the first digit appends a byte 0x04 and the second shifts into that
  // same byte, giving 0x41, "A".
  MoveHexCursorTo(&buffer, buffer.Size);
  ASSERT_EQ(TypeHexDigit(&buffer, 4), EFI_SUCCESS);
  ASSERT_EQ(TypeHexDigit(&buffer, 1), EFI_SUCCESS);
  ASSERT_EQ(Save(u"b.bin"), EFI_SUCCESS);
  EXPECT_EQ(ReadHost("b.bin"), original + "A");
  EXPECT_FALSE(buffer.Modified);
  EXPECT_EQ(HostNames(), std::set<std::string>{"b.bin"}) << "no copy left beside it";
}

TEST_F(HexFiles, ANewNameStaysOffTheDiskUntilSaved) {
  ASSERT_EQ(Load(u"new.bin"), EFI_SUCCESS);
  EXPECT_EQ(buffer.Size, 0u);
  EXPECT_TRUE(HostNames().empty());
  ASSERT_EQ(TypeHexDigit(&buffer, 0xc), EFI_SUCCESS);
  ASSERT_EQ(Save(u"new.bin"), EFI_SUCCESS);
  EXPECT_EQ(ReadHost("new.bin"), "\x0c");
}

TEST_F(HexFiles, AReadOnlyFileIsNotSavedUnderItsName) {
  WriteHost("r.bin", "r");
  SHELL_FILE_HANDLE h = nullptr;
  ASSERT_EQ(OpenFileByName(u"r.bin", &h, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE), EFI_SUCCESS);
  EFI_FILE_INFO *info = GetFileInfo(h);
  ASSERT_NE(info, nullptr);
  info->Attribute |= EFI_FILE_READ_ONLY;
  ASSERT_EQ(SetFileInfo(h, info), EFI_SUCCESS);
  rt::Free(info);
  CloseFile(h);
  ASSERT_EQ(Load(u"r.bin"), EFI_SUCCESS);
  EXPECT_TRUE(buffer.Source.ReadOnly);
  // Typing is still allowed in a read-only file; only saving under its own name is refused.
  ASSERT_EQ(TypeHexDigit(&buffer, 0), EFI_SUCCESS);
  EXPECT_EQ(Save(u"r.bin"), EFI_ACCESS_DENIED);
  EXPECT_EQ(ReadHost("r.bin"), "r");
  // Saving under another name moves the buffer to that name and clears ReadOnly, so later saves go
  // to w.bin.
  ASSERT_EQ(Save(u"w.bin"), EFI_SUCCESS);
  EXPECT_EQ(ReadHost("w.bin"), " ") << "0x72 shifted by a nibble";
  EXPECT_EQ(Name(), u"w.bin");
  EXPECT_FALSE(buffer.Source.ReadOnly);
}

TEST_F(HexFiles, EveryAllocationFailingInTurn) {
  WriteHost("before.bin", "before");
  WriteHost("src.bin", std::string("\x01\x02\x03", 3));
  WriteHost("dst.bin", "destination");
  ASSERT_EQ(Load(u"before.bin"), EFI_SUCCESS);
  int failed = 0;
  // Round k lets k allocations pass and fails the next. The loop ends with the first load that
  // succeeds without reaching the armed failure, so each allocation of the load has had its turn.
  for (long k = 0;; ++k) {
    uint64_t live = LivePool();
    FailAllocationAfter(k);
    EFI_STATUS status = Load(u"src.bin");
    bool reached = !FailureUnused();
    // Disarmed before the checks, so that their own allocations cannot fail.
    DisarmFailure();
    if (!EFI_ERROR(status)) {
      EXPECT_EQ(Bytes(), std::string("\x01\x02\x03", 3)) << "failing allocation " << k;
      if (!reached) break;
      // The load got by without the failed allocation. Loading before.bin again restores the
      // content and name that the next round compares against.
      ASSERT_EQ(Load(u"before.bin"), EFI_SUCCESS);
      continue;
    }
    ++failed;
    EXPECT_EQ(LivePool(), live) << "failing allocation " << k;
    EXPECT_EQ(Bytes(), "before") << "failing allocation " << k;
    EXPECT_EQ(Name(), u"before.bin");
    // An error without the armed failure has another cause and would come back for each larger k,
    // so the loop must stop here.
    ASSERT_TRUE(reached);
  }
  EXPECT_GT(failed, 1);

  const std::set<std::string> names{"before.bin", "dst.bin", "src.bin"};
  // The three targets are the buffer's own file, another existing file and a name not yet on the
  // disk.
  for (const char16_t *target : {u"src.bin", u"dst.bin", u"fresh.bin"}) {
    const std::string host(target, target + std::char_traits<char16_t>::length(target));
    failed = 0;
    for (long k = 0;; ++k) {
      // An earlier round may have saved over either file, so both are rewritten and the buffer is
      // loaded afresh.
      WriteHost("src.bin", std::string("\x01\x02\x03", 3));
      WriteHost("dst.bin", "destination");
      ASSERT_EQ(Load(u"src.bin"), EFI_SUCCESS);
      ASSERT_EQ(TypeHexDigit(&buffer, 9), EFI_SUCCESS);
      const std::string before = ReadHost(host);
      // Counted after loading and typing, so only what the save itself leaves behind can change
      // it.
      uint64_t live = LivePool();
      FailAllocationAfter(k);
      EFI_STATUS status = Save(target);
      bool reached = !FailureUnused();
      DisarmFailure();
      if (!EFI_ERROR(status)) {
        // Typing 9 on the first byte shifts 0x01 to 0x19; the other two bytes stay.
        EXPECT_EQ(ReadHost(host), std::string("\x19\x02\x03", 3)) << "failing allocation " << k;
        std::set<std::string> after = names;
        after.insert(host);
        EXPECT_EQ(HostNames(), after) << "failing allocation " << k;
        // Puts the directory back to the three starting names. For the other two targets there is
        // no such file and the call changes nothing.
        unlink(HostPath("fresh.bin").c_str());
        if (!reached) break;
        continue;
      }
      ++failed;
      EXPECT_EQ(LivePool(), live) << "failing allocation " << k;
      EXPECT_TRUE(buffer.Modified);
      EXPECT_EQ(ReadHost(host), before) << "failing allocation " << k;
      EXPECT_EQ(HostNames(), names) << "failing allocation " << k;
      ASSERT_TRUE(reached);
    }
    EXPECT_GT(failed, 0);
  }
}

TEST_F(HexFiles, CutAndPasteKeepEveryOtherByte) {
  WriteHost("c.bin", "0123456789");
  ASSERT_EQ(Load(u"c.bin"), EFI_SUCCESS);
  // Both marks are inclusive: offsets 2 to 4 hold "234", three bytes.
  MoveHexCursorTo(&buffer, 2);
  ASSERT_EQ(SelectHexStart(&buffer), EFI_SUCCESS);
  MoveHexCursorTo(&buffer, 4);
  ASSERT_EQ(SelectHexEnd(&buffer), EFI_SUCCESS);
  // A failed cut must keep the selection too, since the next round cuts again without selecting
  // anew.
  for (long k = 0;; ++k) {
    HexClipboard empty{};
    uint64_t live = LivePool();
    FailAllocationAfter(k);
    EFI_STATUS status = CutHexSelection(&buffer, &empty);
    bool reached = !FailureUnused();
    DisarmFailure();
    if (!EFI_ERROR(status)) {
      ReleaseHexClipboard(&clipboard);
      // The clipboard member takes over the cut bytes, which TearDown then releases; the local one
      // is not released as well.
      clipboard = empty;
      break;
    }
    EXPECT_EQ(status, EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(LivePool(), live);
    EXPECT_EQ(Bytes(), "0123456789");
    ASSERT_TRUE(reached);
  }
  EXPECT_EQ(Bytes(), "0156789");
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(clipboard.Bytes), clipboard.Size), "234");
  EXPECT_EQ(buffer.SelectStart, 0u);
  MoveHexCursorTo(&buffer, buffer.Size);
  ASSERT_EQ(PasteHexClipboard(&buffer, &clipboard), EFI_SUCCESS);
  EXPECT_EQ(Bytes(), "0156789234");
  // The cursor ends behind the pasted bytes: 7 + 3 = 10, the new size.
  EXPECT_EQ(buffer.Cursor, buffer.Size);
  ASSERT_EQ(Save(u"c.bin"), EFI_SUCCESS);
  EXPECT_EQ(ReadHost("c.bin"), "0156789234");
}

}  // namespace
