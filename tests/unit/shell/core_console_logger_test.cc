// The console logger over a small console (10 x 4): its install and removal,
// the kept screens when output overflows them, and scrolling back.
#include <string>

#include "lib_fixture.h"
#include "shell/core/console_logger.h"
#include "shell/core/line_input.h"

namespace {

constexpr UINTN kColumns = 10, kRows = 4;

// The console moves its cursor as firmware does: wrap at the last column,
// scroll at the last row.
EFI_STATUS EFIAPI SmallOutput(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *s) {
  libtest::gWorld->Console += s;
  SIMPLE_TEXT_OUTPUT_MODE *m = This->Mode;
  for (; *s; ++s) {
    if (*s == u'\r') {
      m->CursorColumn = 0;
    } else if (*s == u'\n') {
      if (m->CursorRow + 1 < static_cast<INT32>(kRows)) ++m->CursorRow;
    } else if (++m->CursorColumn >= static_cast<INT32>(kColumns)) {
      m->CursorColumn = 0;
      if (m->CursorRow + 1 < static_cast<INT32>(kRows)) ++m->CursorRow;
    }
  }
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI SmallQueryMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN, UINTN *Columns, UINTN *Rows) {
  *Columns = kColumns;
  *Rows = kRows;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI SmallClear(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) {
  This->Mode->CursorColumn = This->Mode->CursorRow = 0;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI SmallCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Column, UINTN Row) {
  This->Mode->CursorColumn = static_cast<INT32>(Column);
  This->Mode->CursorRow = static_cast<INT32>(Row);
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI SmallSetMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN) { return SmallClear(This); }
EFI_STATUS EFIAPI SmallEnableCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, BOOLEAN) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI Install(EFI_HANDLE *, EFI_GUID *, EFI_INTERFACE_TYPE, VOID *) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI Uninstall(EFI_HANDLE, EFI_GUID *, VOID *) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI Crc(VOID *, UINTN, UINT32 *Crc) {
  *Crc = 0x12345678;
  return EFI_SUCCESS;
}

class ConsoleLogger : public libtest::LibTest {
 protected:
  void SetUp() override {
    LibTest::SetUp();
    conOut.OutputString = SmallOutput;
    conOut.QueryMode = SmallQueryMode;
    conOut.ClearScreen = SmallClear;
    conOut.SetCursorPosition = SmallCursor;
    conOut.EnableCursor = SmallEnableCursor;
    conOut.SetMode = SmallSetMode;
    world.Mode = {};
    world.Mode.Attribute = 0x07;
    bs.InstallProtocolInterface = Install;
    bs.UninstallProtocolInterface = Uninstall;
    bs.CalculateCrc32 = Crc;
    st.ConsoleOutHandle = &firmwareHandle;
    ShellState.ScreenLogDepth = 3;
    ASSERT_EQ(InstallScreenLogger(&imageHandle), EFI_SUCCESS);
    logger = ActiveScreenLogger();
  }
  void TearDown() override {
    RemoveScreenLogger(&imageHandle);
    LibTest::TearDown();
  }
  void Print(const char16_t *Text) {
    st.ConOut->OutputString(st.ConOut, reinterpret_cast<CHAR16 *>(const_cast<char16_t *>(Text)));
  }
  // What one scroll step drew.
  std::u16string Scroll(BOOLEAN Down) {
    world.Console.clear();
    EXPECT_EQ(ScrollLog(Down, logger), EFI_SUCCESS);
    return world.Console;
  }
  int firmwareHandle = 0, imageHandle = 0;
  ScreenLogger *logger = nullptr;
};

TEST_F(ConsoleLogger, StandsInFrontOfTheConsoleAndGivesItBack) {
  EXPECT_EQ(st.ConOut, &logger->Protocol);
  EXPECT_EQ(st.ConsoleOutHandle, &imageHandle);
  EXPECT_EQ(st.Hdr.CRC32, 0x12345678u);
  EXPECT_EQ(logger->Protocol.Mode, &world.Mode);  // the firmware's mode record
  RemoveScreenLogger(&imageHandle);
  EXPECT_EQ(st.ConOut, &conOut);
  EXPECT_EQ(st.ConsoleOutHandle, &firmwareHandle);
  EXPECT_EQ(ActiveScreenLogger(), nullptr);
}

TEST_F(ConsoleLogger, KeepsThreeScreensAndScrollsBackHalfAScreenPerStep) {
  // 20 lines and one that wraps over three rows: 23 rows, the last 12 kept.
  for (int i = 0; i < 20; ++i) {
    char16_t line[6] = {u'L', char16_t(u'0' + i / 10), char16_t(u'0' + i % 10), u'\r', u'\n', 0};
    Print(line);
  }
  Print(u"abcdefghijKLMNOPQRSTuv");
  EXPECT_EQ(logger->ScreenTopRow, 8u);
  // Rows the log scrolled in hold spaces; the screen's last column is left out.
  const std::u16string blank7 = u"       ", blank6 = u"      ";
  EXPECT_EQ(Scroll(FALSE), u"L17" + blank7 + u"L18" + blank7 + u"L19" + blank7 + u"abcdefghi");
  EXPECT_EQ(Scroll(FALSE), u"L15" + blank7 + u"L16" + blank7 + u"L17" + blank7 + u"L18" + blank6);
  EXPECT_EQ(Scroll(FALSE), u"L13" + blank7 + u"L14" + blank7 + u"L15" + blank7 + u"L16" + blank6);
  // The oldest kept row is at the top (written before the log was full).
  EXPECT_EQ(Scroll(FALSE), u"L11L12" + blank7 + u"L13" + blank7 + u"L14" + blank6);
  EXPECT_EQ(Scroll(FALSE), u"");
  EXPECT_TRUE(IsViewScrolledBack(logger));
  for (int i = 0; i < 3; ++i) Scroll(TRUE);
  // Back at the live screen, with the cursor where the output left it.
  EXPECT_EQ(Scroll(TRUE), u"L19" + blank7 + u"abcdefghijKLMNOPQRSTuv" + blank7);
  EXPECT_FALSE(IsViewScrolledBack(logger));
  EXPECT_EQ(world.Mode.CursorColumn, 2);
  EXPECT_EQ(world.Mode.CursorRow, 3);
}

TEST_F(ConsoleLogger, ChangingTheModeEmptiesTheLog) {
  for (int i = 0; i < 10; ++i) Print(u"line\r\n");
  ASSERT_GT(logger->ScreenTopRow, 0u);
  EXPECT_EQ(st.ConOut->SetMode(st.ConOut, 0), EFI_SUCCESS);
  EXPECT_EQ(logger->ScreenTopRow, 0u);
  EXPECT_EQ(Scroll(FALSE), u"");  // nothing kept above the screen
  Print(u"new");
  EXPECT_EQ(Scroll(FALSE), u"");
}

TEST_F(ConsoleLogger, OutputOffDropsEverything) {
  ShellState.StartupFlags.ConsoleOutOff = TRUE;
  world.Console.clear();
  EXPECT_EQ(st.ConOut->OutputString(st.ConOut, const_cast<CHAR16 *>(u"x")), EFI_UNSUPPORTED);
  EXPECT_EQ(st.ConOut->ClearScreen(st.ConOut), EFI_UNSUPPORTED);
  EXPECT_EQ(world.Console, u"");
}

TEST_F(ConsoleLogger, LineEditorWantsRoomForOneCharacter) {
  UINTN size = 3;
  CHAR16 buffer[2];
  EXPECT_EQ(ReadCommandLine(&size, buffer), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 4u);
}

}  // namespace

// ---- The line editor over the same console, keys from a queue ------------------

namespace {

std::u16string gKeys;  // a character, or 0xE000 + a scan code

EFI_STATUS EFIAPI QueuedKey(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *, EFI_INPUT_KEY *Key) {
  if (gKeys.empty()) return EFI_NOT_READY;
  char16_t c = gKeys.front();
  gKeys.erase(0, 1);
  Key->ScanCode = c >= 0xE000 ? static_cast<UINT16>(c - 0xE000) : 0;
  Key->UnicodeChar = c >= 0xE000 ? 0 : c;
  return EFI_SUCCESS;
}
// Nothing more will come: the wait fails and so does the read.
EFI_STATUS EFIAPI NoMoreKeys(UINTN, EFI_EVENT *, UINTN *) { return EFI_DEVICE_ERROR; }

// Keys in the cases: \xE002 Down, \xE004 Left, \xE005 Home, \xE007 Insert,
// \xE008 Delete, \xE017 Escape.
constexpr char16_t kUp = 0xE000 + SCAN_UP;

class LineEditor : public ConsoleLogger {
 protected:
  void SetUp() override {
    ConsoleLogger::SetUp();
    conIn.ReadKeyStroke = QueuedKey;
    st.ConIn = &conIn;
    bs.WaitForEvent = NoMoreKeys;
    InitList(&ShellState.LineHistory);
    ShellState.InsertOn = TRUE;
  }
  void TearDown() override {
    FreeLineHistory();
    gKeys.clear();
    ConsoleLogger::TearDown();
  }
  // The line read from Keys into a buffer of Chars characters.
  std::u16string Read(const std::u16string &Keys, UINTN Chars) {
    gKeys = Keys;
    std::vector<CHAR16> buffer(Chars, 0x5A5A);
    UINTN size = Chars * sizeof(CHAR16);
    EXPECT_EQ(ReadCommandLine(&size, buffer.data()), EFI_SUCCESS);
    EXPECT_EQ(buffer[size / sizeof(CHAR16)], 0) << "terminated";
    return std::u16string(reinterpret_cast<char16_t *>(buffer.data()), size / sizeof(CHAR16));
  }
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL conIn{};
};

TEST_F(LineEditor, KeepsWithinTheBufferAndTheScreen) {
  // After a one-character prompt the screen leaves room for (4 - 1) x 10 - 1
  // - 1 characters; a buffer of 4 characters for 3.
  struct {
    const char16_t *Keys;
    UINTN Chars;
    const char16_t *Line;
  } cases[] = {
      {u"abcdef\r", 4, u"abc"},
      {u"abc" "\xE005" "Z\r", 4, u"abc"},                 // full, insert mode: refused
      {u"abc" "\xE005\xE007" "Z\xE007\r", 4, u"Zbc"},     // full, overwrite: replaces
      {u"abcdef" "\xE004\xE004\xE008\x08\r", 64, u"abcf"},  // Delete at the cursor, Backspace before it
      {u"ab" "\xE017" "cd\r", 64, u"cd"},                 // Escape empties the line
      {u"0123456789012345678901234567890123456789\r", 64, u"0123456789012345678901234567"},
  };
  for (const auto &c : cases) {
    world.Mode.CursorColumn = 1;  // a one-character prompt
    world.Mode.CursorRow = 0;
    EXPECT_EQ(Read(c.Keys, c.Chars), c.Line) << std::string(c.Keys, c.Keys + 3);
    ShellState.InsertOn = TRUE;
  }
}

TEST_F(LineEditor, HistoryEntryIsCutToTheLinesRoomAndTheOldestGoesAfter32) {
  EXPECT_EQ(Read(u"abcdefgh\r", 64), u"abcdefgh");
  EXPECT_EQ(Read(std::u16string(1, kUp) + u"\r", 4), u"abc");
  for (int i = 0; i < 32; ++i) Read(std::u16string(1, char16_t(u'A' + i % 26)) + u"\r", 64);
  // 34 lines entered: the first two are gone, the third is the oldest now.
  EXPECT_EQ(Read(u"\xE002\r", 64), u"A");
}

TEST_F(LineEditor, AReadErrorEmptiesTheLine) {
  gKeys = u"abc";
  CHAR16 buffer[16];
  UINTN size = sizeof(buffer);
  EXPECT_EQ(ReadCommandLine(&size, buffer), EFI_DEVICE_ERROR);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(buffer[0], 0);
}

}  // namespace
