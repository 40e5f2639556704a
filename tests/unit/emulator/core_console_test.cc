// The console: the script-mode transcript rules, attribute markers, the cell
// screen with wrapping and scrolling, modes, and key decoding.
#include <unistd.h>

#include <cstdio>

#include "core_fixture.h"
#include "emulator/core/key_decoder.h"
#include "firmware/simple_text.h"

namespace emu::test {
namespace {

// Drives the console through the firmware's own protocols and checks what comes out: the
// script-mode transcript, the cell screen, and when typed keys become visible to an image. Bring
// starts the firmware with a chosen front end and mode list, and has to come before Put or
// Transcript, which use the output protocol it stores. Screen tests use the silent front end and
// read cells back with ScreenText, while transcript tests capture stdout. KeyDecoder is tested by
// itself, on plain byte strings.
class ConsoleTest : public ::testing::Test {
protected:
  // The key-holding test shuts down after each of its rows as well, so this call can come when the
  // firmware is already down.
  void TearDown() override { ShutdownFirmware(); }
  // Starts the firmware with the given modes, numbered from 0 in list order. The stored pointer
  // belongs to this start, so it has to be fetched again after a shutdown.
  void Bring(ConsoleFrontEnd fe, bool mark = false, std::vector<ConsoleModeDesc> modes = {{80, 25}, {20, 3}}) {
    Machine m;
    m.VirtualClock = true;
    m.MarkAttributes = mark;
    m.ConsoleModes = modes;
    FirmwareOptions o;
    o.FrontEnd = fe;
    ASSERT_EQ(InitFirmware(m, o), EFI_SUCCESS);
    out = SystemTable()->ConOut;
  }
  void Put(const char16_t *s) { out->OutputString(out, const_cast<CHAR16 *>(s)); }
  // Returns what f writes to stdout. The flush before the capture keeps earlier output out of it,
  // and FlushConsole before its end brings in text the console still holds.
  std::string Transcript(const std::function<void()> &f) {
    fflush(stdout);
    testing::internal::CaptureStdout();
    f();
    FlushConsole();
    return testing::internal::GetCapturedStdout();
  }
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = nullptr;
};

TEST_F(ConsoleTest, TranscriptLineEndsAndBackspace) {
  Bring(ConsoleFrontEnd::Script);
  // In the erase row the first backspace goes back onto b, the space blanks it, the second
  // backspace returns, and c takes its place: "ac".
  struct Case {
    const char16_t *In;
    const char *Want;
  } cases[] = {
      {u"a\r\nb\n", "a\nb\n"},
      {u"50%\r100%\r\n", "50%100%\n"},  // a lone CR is dropped
      {u"ab\b \bc\r\n", "ac\n"},        // the line editor's erase
      {u"x\r", "x"},
      {u"\r\n\r\n", "\n\n"},
  };
  // One console serves all rows, so state carries over: "x\r" ends on a lone CR, and the row after
  // it must still give exactly two line ends.
  for (const Case &c : cases) EXPECT_EQ(Transcript([&] { Put(c.In); }), c.Want) << c.Want;
  // CR and LF split over calls still make one line end.
  EXPECT_EQ(Transcript([&] { Put(u"q\r"); Put(u"\n"); }), "q\n");
  // Cursor moves and clearing are not shown; UTF-8 out.
  EXPECT_EQ(Transcript([&] {
              out->SetCursorPosition(out, 5, 1);
              out->ClearScreen(out);
              Put(u"\u00e9\u2500\r\n");
            }),
            "\xc3\xa9\xe2\x94\x80\n");
}

TEST_F(ConsoleTest, AttributeMarkers) {
  Bring(ConsoleFrontEnd::Script, true);
  std::string t = Transcript([&] {
    Put(u"a");
    out->SetAttribute(out, EFI_WHITE | EFI_BACKGROUND_BLUE);
    out->SetAttribute(out, EFI_YELLOW);  // no text in between: no marker
    Put(u"b\r\n");
    out->SetAttribute(out, EFI_LIGHTGRAY);
    Put(u"c\r\n");
  });
  // Markers come just before the next text, so white on blue, replaced before anything was
  // printed, never shows. The first letter has none, as no attribute was set before it.
  EXPECT_EQ(t, "a{a=0E}b\n{a=07}c\n");
  // Attributes use bits 0 to 6 only, so 0x80 is out of range.
  EXPECT_EQ(out->SetAttribute(out, 0x80), EFI_UNSUPPORTED);
}

TEST_F(ConsoleTest, CellsWrapScrollAndModes) {
  Bring(ConsoleFrontEnd::Silent);
  UINTN cols, rows;
  ASSERT_EQ(out->QueryMode(out, 1, &cols, &rows), EFI_SUCCESS);
  EXPECT_EQ(cols, 20u);
  // Modes count from 0, so with two modes the number 2 is the first invalid one, equal to MaxMode.
  EXPECT_EQ(out->QueryMode(out, 2, &cols, &rows), EFI_UNSUPPORTED);
  EXPECT_EQ(out->Mode->MaxMode, 2);
  ASSERT_EQ(out->SetMode(out, 1), EFI_SUCCESS);
  // The last line has 22 characters for 20 columns: "KL" needs a fourth row on a three-row screen,
  // so "line1" scrolls off.
  Put(u"line1\r\nline2\r\n0123456789abcdefghijKL");
  std::vector<std::string> s = ScreenText();
  ASSERT_EQ(s.size(), 3u);
  // The third line wrapped: the screen scrolled once.
  EXPECT_EQ(s[0], "line2               ");
  EXPECT_EQ(s[1], "0123456789abcdefghij");
  EXPECT_EQ(s[2], "KL                  ");
  EXPECT_EQ(out->Mode->CursorColumn, 2);
  EXPECT_EQ(out->Mode->CursorRow, 2);
  // Columns run from 0 to 19, so 20 is one past the last.
  EXPECT_EQ(out->SetCursorPosition(out, 20, 0), EFI_UNSUPPORTED);
  char path[] = "/tmp/uefi-emu-screen-XXXXXX";
  // Only a unique file name is wanted here; the snapshot is written by path, so the descriptor is
  // closed at once.
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_TRUE(WriteScreenSnapshot(path));
  FILE *f = fopen(path, "r");
  char line[256];
  ASSERT_TRUE(fgets(line, sizeof line, f));
  EXPECT_STREQ(line, "screen 20x3 mode 1 cursor 2,2 visible attribute 07\n");
  fclose(f);
  unlink(path);
  // Scrolling on past the screen's height, and a cell written by position
  // after it: rows stay in order.
  Put(u"\r\nx1\r\nx2\r\nx3\r\nx4");
  // Row 0 has to mean the top row now shown, "x2", however often the screen has scrolled.
  ASSERT_EQ(out->SetCursorPosition(out, 5, 0), EFI_SUCCESS);
  Put(u"Z");
  s = ScreenText();
  EXPECT_EQ(s[0], "x2   Z              ");
  EXPECT_EQ(s[1], "x3                  ");
  EXPECT_EQ(s[2], "x4                  ");
}

// A 0x0 slot is a mode the device lacks: counted in MaxMode, refused by
// QueryMode and SetMode, the modes after it usable.
TEST_F(ConsoleTest, UnsupportedModeSlot) {
  Bring(ConsoleFrontEnd::Silent, false, {{80, 25}, {0, 0}, {100, 31}});
  UINTN cols = 0, rows = 0;
  EXPECT_EQ(out->Mode->MaxMode, 3);
  EXPECT_EQ(out->QueryMode(out, 1, &cols, &rows), EFI_UNSUPPORTED);
  EXPECT_EQ(out->SetMode(out, 1), EFI_UNSUPPORTED);
  // A refused SetMode leaves the current mode as it was.
  EXPECT_EQ(out->Mode->Mode, 0);
  ASSERT_EQ(out->QueryMode(out, 2, &cols, &rows), EFI_SUCCESS);
  EXPECT_EQ(cols, 100u);
  EXPECT_EQ(out->SetMode(out, 2), EFI_SUCCESS);
  EXPECT_EQ(ScreenText().size(), 31u);
}

TEST_F(ConsoleTest, ScriptModeHoldsTypedKeysUntilTheImageWaitsForOne) {
  // Steps: R (ReadKeyStroke) and C (CheckEvent on WaitForKey), each followed
  // by what it finds ('-' nothing, 'a' the key typed); S a stall; W a wait
  // on WaitForKey; T a wait on a timer.
  struct Case {
    const char *What;
    ConsoleFrontEnd FrontEnd;
    // Both the script and the expected result: the loop runs the steps, rebuilds the string from
    // what it finds, and the two must match. In "R-SR-Ra" the poll after the stall still finds
    // nothing, and the next one, with no time passed in between, gets the key.
    const char *Steps;
  } cases[] = {
      {"a countdown polls between stalls and sees nothing", ConsoleFrontEnd::Script, "R-SR-SC-SR-"},
      {"a wait on a timer is time passing too", ConsoleFrontEnd::Script, "R-TR-TC-"},
      {"a wait for a key releases the keys", ConsoleFrontEnd::Script, "R-SWRa"},
      {"a poll again at once is a wait for a key", ConsoleFrontEnd::Script, "R-SR-Ra"},
      {"so is a check of the key event again at once", ConsoleFrontEnd::Script, "C-CaRa"},
      {"once released, keys come at the first poll", ConsoleFrontEnd::Script, "WRaSR-"},
      {"host tests' silent console holds nothing", ConsoleFrontEnd::Silent, "Ra"},
  };
  for (const Case &c : cases) {
    // A fresh start per row, since keys once released stay released.
    Bring(c.FrontEnd);
    EFI_BOOT_SERVICES *bs = BootServices();
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL *in = SystemTable()->ConIn;
    // The key is there before the first step, so a '-' means it was held back, not that it had not
    // arrived.
    FeedInput("a");
    EndInput();
    EFI_EVENT timer = nullptr;
    ASSERT_EQ(bs->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &timer), EFI_SUCCESS);
    std::string got;
    for (const char *p = c.Steps; *p; ++p) {
      UINTN index = 0;
      EFI_INPUT_KEY k{};
      switch (*p) {
      case 'R':
        got += "R";
        got += in->ReadKeyStroke(in, &k) == EFI_SUCCESS ? char(k.UnicodeChar) : '-';
        // Skips the expected result that follows the step letter.
        ++p;
        break;
      case 'C':
        got += "C";
        // The check does not take the key: in "C-CaRa" the read after it still gets 'a'.
        got += bs->CheckEvent(in->WaitForKey) == EFI_SUCCESS ? 'a' : '-';
        ++p;
        break;
      case 'S':
        got += "S";
        // Stall counts microseconds and SetTimer below units of 100 ns, so both steps last one
        // second.
        bs->Stall(1000000);
        break;
      case 'W':
        got += "W";
        EXPECT_EQ(bs->WaitForEvent(1, &in->WaitForKey, &index), EFI_SUCCESS) << c.What;
        break;
      case 'T':
        got += "T";
        bs->SetTimer(timer, TimerRelative, 10000000);
        EXPECT_EQ(bs->WaitForEvent(1, &timer, &index), EFI_SUCCESS) << c.What;
        break;
      }
    }
    EXPECT_EQ(got, c.Steps) << c.What;
    bs->CloseEvent(timer);
    ShutdownFirmware();
  }
}

// A global because a key notification gets only the key data, with no context pointer to carry the
// event.
EFI_EVENT gSignalledByKey;
EFI_STATUS EFIAPI SignalOnKey(EFI_KEY_DATA *) { return BootServices()->SignalEvent(gSignalledByKey); }

TEST_F(ConsoleTest, AWaitOnlyTypedKeysCanEndReleasesThem) {
  // As a shell waiting for its break event, which a Ctrl-C notification signals.
  Bring(ConsoleFrontEnd::Script);
  EFI_BOOT_SERVICES *bs = BootServices();
  EFI_GUID exGuid = EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL_GUID;
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *ex = nullptr;
  ASSERT_EQ(bs->HandleProtocol(SystemTable()->ConsoleInHandle, &exGuid, reinterpret_cast<void **>(&ex)), EFI_SUCCESS);
  ASSERT_EQ(bs->CreateEvent(0, 0, nullptr, nullptr, &gSignalledByKey), EFI_SUCCESS);
  EFI_KEY_DATA ctrlC{};
  // The shift state stays 0, though the decoder reports Ctrl-C with left Ctrl pressed; the
  // registration has to match all the same.
  ctrlC.Key.UnicodeChar = 3;
  void *notify = nullptr;
  ASSERT_EQ(ex->RegisterKeyNotify(ex, &ctrlC, SignalOnKey, &notify), EFI_SUCCESS);
  FeedInput("\x03");
  EndInput();
  // No input is left after the one key, so a wait that never released it could end the emulator.
  // The hook turns that end into an exception, reported below as a failure.
  SetEndHook([](int code) { throw Ended{code}; });
  // Starts at 1 so that the 0 checked below must come from WaitForEvent.
  UINTN index = 1;
  try {
    EXPECT_EQ(bs->WaitForEvent(1, &gSignalledByKey, &index), EFI_SUCCESS);
  } catch (Ended &e) {
    ADD_FAILURE() << "the emulator ended with " << e.Code;
  }
  SetEndHook(nullptr);
  EXPECT_EQ(index, 0u);
  // Done before the event is closed, so the notification can't signal a closed event.
  EXPECT_EQ(ex->UnregisterKeyNotify(ex, notify), EFI_SUCCESS);
  bs->CloseEvent(gSignalledByKey);
}

TEST(KeyDecoder, Sequences) {
  struct Case {
    const char *In;
    UINT16 Scan;
    CHAR16 Char;
    UINT32 Shift;  // besides EFI_SHIFT_STATE_VALID
  } cases[] = {
      {"\x1b[A", SCAN_UP, 0, 0},          {"\x1b[1;5C", SCAN_RIGHT, 0, EFI_LEFT_CONTROL_PRESSED},
      {"\x1bOP", SCAN_F1, 0, 0},          {"\x1b[24~", SCAN_F12, 0, 0},
      {"\x1b[3~", SCAN_DELETE, 0, 0},     {"\x1b[5~", SCAN_PAGE_UP, 0, 0},
      {"\x1b[H", SCAN_HOME, 0, 0},        {"\x1b[4~", SCAN_END, 0, 0},
      {"\x1b[2~", SCAN_INSERT, 0, 0},     {"\x1b[[B", SCAN_F2, 0, 0},
      {"\x1b", SCAN_ESC, 0, 0},           {"\x03", 0, 3, EFI_LEFT_CONTROL_PRESSED},
      {"\r", 0, CHAR_CARRIAGE_RETURN, 0}, {"\x7f", 0, CHAR_BACKSPACE, 0},
      {"\xc3\xa9", 0, 0xE9, 0},           {"\t", 0, CHAR_TAB, 0},
  };
  for (const Case &c : cases) {
    // A new decoder per row, because it remembers a CR from one call to the next.
    KeyDecoder d;
    std::string b = c.In;
    EFI_KEY_DATA k{};
    // The true says the input has ended, which lets a lone ESC count as the Esc key instead of the
    // start of a sequence. Messages print from In + 1 to leave out the leading control byte.
    ASSERT_EQ(d.Decode(b, true, k), DecodeResult::Key) << c.In + 1;
    EXPECT_EQ(k.Key.ScanCode, c.Scan) << c.In + 1;
    EXPECT_EQ(k.Key.UnicodeChar, c.Char) << c.In + 1;
    EXPECT_EQ(k.KeyState.KeyShiftState, EFI_SHIFT_STATE_VALID | c.Shift) << c.In + 1;
    // Decoded bytes are removed from the buffer, so nothing may be left.
    EXPECT_TRUE(b.empty());
  }
  // ESC then a letter: Esc, then the letter. CR LF: one Enter.
  KeyDecoder d;
  std::string b = "\x1bx\r\nz";
  EFI_KEY_DATA k{};
  // More input may follow here, but the x after ESC already rules out a sequence, so Esc comes at
  // once.
  ASSERT_EQ(d.Decode(b, false, k), DecodeResult::Key);
  EXPECT_EQ(k.Key.ScanCode, SCAN_ESC);
  ASSERT_EQ(d.Decode(b, false, k), DecodeResult::Key);
  EXPECT_EQ(k.Key.UnicodeChar, u'x');
  ASSERT_EQ(d.Decode(b, false, k), DecodeResult::Key);
  EXPECT_EQ(k.Key.UnicodeChar, CHAR_CARRIAGE_RETURN);
  // The LF after a CR is used up without giving a key. None therefore doesn't mean the buffer is
  // empty: the next call finds z.
  EXPECT_EQ(d.Decode(b, false, k), DecodeResult::None);
  ASSERT_EQ(d.Decode(b, false, k), DecodeResult::Key);
  EXPECT_EQ(k.Key.UnicodeChar, u'z');
  // An incomplete sequence waits for more unless the input ended.
  b = "\x1b[1;";
  EXPECT_EQ(d.Decode(b, false, k), DecodeResult::NeedMore);
}

} // namespace
} // namespace emu::test
