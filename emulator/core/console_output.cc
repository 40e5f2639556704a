// Console output: EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL over a screen of character
// cells, shown as a plain-text transcript (script mode) or drawn on the
// terminal.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "emulator/core/console_state.h"

namespace emu::core {

// Keeps a grid of character cells that the text output services change, and mirrors the changes to
// a transcript or a terminal, depending on the front end. Output strings pass through the cursor
// and scroll logic into a ring of rows. In script mode the same characters also gather into a line
// that is written when it ends, while in terminal mode escape sequences queue up until a flush.
// All of this state hangs off one global pointer, which the services use without a null check, so
// it must be set first. InitOutput must then run before any service, because it fills the protocol
// table and sizes the screen.
ConsoleState *C;

namespace {

constexpr uint8_t kDefaultAttr = EFI_LIGHTGRAY | EFI_BACKGROUND_BLACK;

bool Transcript() { return C->FrontEnd == ConsoleFrontEnd::Script; }
bool Terminal() { return C->FrontEnd == ConsoleFrontEnd::Terminal; }

// Writes c's UTF-8 form at p (at most 3 bytes); returns the end.
char *PutUtf8(char *p, CHAR16 c) {
  // Each CHAR16 is encoded alone, so three bytes are enough. U+2500, for example, becomes E2 94
  // 80.
  if (c < 0x80) {
    *p++ = char(c);
  } else if (c < 0x800) {
    *p++ = char(0xC0 | (c >> 6));
    *p++ = char(0x80 | (c & 0x3F));
  } else {
    *p++ = char(0xE0 | (c >> 12));
    *p++ = char(0x80 | ((c >> 6) & 0x3F));
    *p++ = char(0x80 | (c & 0x3F));
  }
  return p;
}

void AppendUtf8(std::string &out, CHAR16 c) {
  char u[3];
  out.append(u, size_t(PutUtf8(u, c) - u));
}

void WriteLine(bool newline) {
  // Worst case per cell: an attribute marker and three bytes.
  constexpr size_t kMarker = sizeof "{a=XX}" - 1, kPerCell = kMarker + 3;
  std::string &out = C->LineBytes;
  // The buffer only grows, so later lines reuse it. 80 cells need at most 80 * 9 + 1 = 721 bytes,
  // the last one for the line feed.
  if (out.size() < C->Line.size() * kPerCell + 1) out.resize(C->Line.size() * kPerCell + 1);
  char *p = out.data();
  for (const Cell &c : C->Line) {
    // A marker is written only where the attribute changes. The last one marked carries over from
    // line to line, so a line that continues in the same colours has no marker.
    if (C->MarkAttributes && c.Attr != C->LastMarkedAttr) {
      static const char kHex[] = "0123456789ABCDEF";
      memcpy(p, "{a=", 3);
      p[3] = kHex[c.Attr >> 4];
      p[4] = kHex[c.Attr & 15];
      p[5] = '}';
      p += kMarker;
      C->LastMarkedAttr = c.Attr;
    }
    p = PutUtf8(p, c.Char);
  }
  if (newline) *p++ = '\n';
  // Straight to the descriptor: a line that has ended is out even when the
  // image crashes next (stdio's buffer would die with the process).
  const size_t len = size_t(p - out.data());
  // write may take only part of the bytes, so the loop continues from where it stopped.
  for (size_t at = 0; at < len;) {
    ssize_t n = write(1, out.data() + at, len - at);
    if (n <= 0) break;
    at += size_t(n);
  }
  C->Line.clear();
}

void TranscriptChar(CHAR16 c, uint8_t attr) {
  if (c == CHAR_CARRIAGE_RETURN) {
    C->PendingCr = true;
    return;
  }
  if (c == CHAR_LINEFEED) {
    C->PendingCr = false;
    WriteLine(true);
    return;
  }
  C->PendingCr = false;  // a lone CR is dropped
  // Only the unfinished line can be edited. At its start a backspace does nothing, since earlier
  // text has already been written.
  if (c == CHAR_BACKSPACE) {
    if (!C->Line.empty()) C->Line.pop_back();
    return;
  }
  // The line is not cut at the screen width. WriteLine sizes its buffer from the line's own length
  // for this reason.
  C->Line.push_back({c, attr});
}

void TerminalScroll();

Cell &At(uint32_t col, uint32_t row) {
  // Both terms are below Rows, so one subtraction is enough to wrap. With 25 rows and TopRow 3,
  // screen row 24 gives 27 and is stored in row 2.
  uint32_t stored = row + C->TopRow;
  if (stored >= C->Rows) stored -= C->Rows;
  return C->Screen[size_t(stored) * C->Cols + col];
}

// The rows move up by one: the ring turns, the old top row becomes the
// blank bottom row.
void Scroll() {
  // The turn must come first: only then does screen row Rows - 1 name the old top row, which is
  // the one to blank.
  C->TopRow = C->TopRow + 1 < C->Rows ? C->TopRow + 1 : 0;
  Cell *bottom = &At(0, C->Rows - 1);  // a row's cells are side by side
  std::fill(bottom, bottom + C->Cols, Cell{u' ', uint8_t(C->OutMode.Attribute)});
  if (Terminal()) TerminalScroll();
}

void NewLine() {
  // On the last row the text moves and the cursor row stays. The column is left alone, so a line
  // feed without a carriage return goes straight down.
  if (uint32_t(C->OutMode.CursorRow) + 1 >= C->Rows) Scroll();
  else ++C->OutMode.CursorRow;
}

void TerminalSgr(uint8_t attr) {
  // TermAttr holds what the terminal was last told. Its value -1 equals no attribute and so forces
  // the sequence out.
  if (C->TermAttr == attr) return;
  // EFI and ANSI number the colours with the red and blue bits swapped: EFI blue is 1, ANSI blue
  // is 4.
  static const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  char m[32];
  // Attribute 0x1F gives fg 7, bright set and bg 1, hence "0;97;44": bright white on blue.
  int fg = attr & 7, bright = attr & 8, bg = (attr >> 4) & 7;
  snprintf(m, sizeof m, "\x1b[0;%d;%dm", (bright ? 90 : 30) + ansi[fg], 40 + ansi[bg]);
  C->TermOut += m;
  C->TermAttr = attr;
}

void TerminalCell(uint32_t col, uint32_t row) {
  const Cell &c = At(col, row);
  // Neighbouring cells written in order need no cursor move. After the last column TermCol equals
  // Cols, which matches no cell, so the next one is positioned explicitly and nothing depends on
  // how the terminal wraps.
  if (C->TermRow != int(row) || C->TermCol != int(col)) {
    char m[24];
    snprintf(m, sizeof m, "\x1b[%u;%uH", row + 1, col + 1);
    C->TermOut += m;
  }
  TerminalSgr(c.Attr);
  AppendUtf8(C->TermOut, c.Char ? c.Char : u' ');
  C->TermRow = int(row);
  C->TermCol = int(col) + 1;
}

// Scrolls the terminal's region (the screen's rows) by one line: the new
// bottom row comes blank in the current attribute.
void TerminalScroll() {
  char m[48];
  snprintf(m, sizeof m, "\x1b[%u;1H", C->Rows);
  C->TermOut += m;
  // Forgetting the attribute makes TerminalSgr send it again even when it has not changed.
  C->TermAttr = -1;
  TerminalSgr(uint8_t(C->OutMode.Attribute));
  // A line feed on the last row of the region set by TerminalRedraw scrolls that region.
  C->TermOut += "\n";
  C->TermRow = C->TermCol = -1;
}

void ClearCells() {
  for (Cell &c : C->Screen) c = {u' ', uint8_t(C->OutMode.Attribute)};
  // The ring and the cursor are reset before the redraw, which reads both.
  C->TopRow = 0;
  C->OutMode.CursorColumn = 0;
  C->OutMode.CursorRow = 0;
  if (Terminal()) TerminalRedraw();
}

bool Printable(CHAR16 c) { return c >= 0x20 && !(c >= 0xD800 && c <= 0xDFFF) && c != 0xFFFF; }

EFI_STATUS EFIAPI OutputStringService(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *s) {
  if (!s) return EFI_INVALID_PARAMETER;
  EFI_STATUS status = EFI_SUCCESS;
  const uint8_t attr = uint8_t(C->OutMode.Attribute);
  const bool transcript = Transcript(), terminal = Terminal();
  for (; *s; ++s) {
    CHAR16 c = *s;
    // The transcript gets the character before the screen logic does, so wrapping never shows
    // there: 100 characters on an 80-column screen fill two rows but stay one transcript line.
    if (transcript) TranscriptChar(c, attr);
    switch (c) {
    case CHAR_CARRIAGE_RETURN:
      C->OutMode.CursorColumn = 0;
      break;
    case CHAR_LINEFEED:
      NewLine();
      break;
    case CHAR_BACKSPACE:
      // Only the cursor moves. The cell keeps its character, and column 0 does not lead back to
      // the row above.
      if (C->OutMode.CursorColumn > 0) --C->OutMode.CursorColumn;
      break;
    default:
      if (!Printable(c)) {
        // The character is skipped without moving the cursor, and the rest of the string is still
        // printed. The warning stays as the result.
        status = EFI_WARN_UNKNOWN_GLYPH;
        break;
      }
      At(uint32_t(C->OutMode.CursorColumn), uint32_t(C->OutMode.CursorRow)) = {c, attr};
      // Drawn before the wrap below, while the cursor still names this cell.
      if (terminal) TerminalCell(uint32_t(C->OutMode.CursorColumn), uint32_t(C->OutMode.CursorRow));
      // Wrapping at once keeps the cursor inside the grid, as At requires. In 80x25, a character
      // at column 79 of row 24 scrolls the screen immediately.
      if (uint32_t(++C->OutMode.CursorColumn) >= C->Cols) {
        C->OutMode.CursorColumn = 0;
        NewLine();
      }
    }
  }
  if (terminal) TerminalFlush();
  return status;
}

EFI_STATUS EFIAPI TestStringService(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *s) {
  if (!s) return EFI_INVALID_PARAMETER;
  // Accepts just what OutputStringService handles without a warning, including the three control
  // characters. An empty string passes.
  for (; *s; ++s)
    if (!Printable(*s) && *s != CHAR_CARRIAGE_RETURN && *s != CHAR_LINEFEED && *s != CHAR_BACKSPACE)
      return EFI_UNSUPPORTED;
  return EFI_SUCCESS;
}

// A 0x0 slot is a mode the device does not support.
bool Supported(UINTN mode) { return mode < C->Modes.size() && C->Modes[mode].Columns != 0; }

EFI_STATUS EFIAPI QueryModeService(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN mode, UINTN *cols, UINTN *rows) {
  if (!Supported(mode)) return EFI_UNSUPPORTED;
  if (!cols || !rows) return EFI_INVALID_PARAMETER;
  *cols = C->Modes[mode].Columns;
  *rows = C->Modes[mode].Rows;
  return EFI_SUCCESS;
}

// The mode must be a supported one, which both callers ensure. The attribute survives the change,
// while the text and cursor position do not.
void ApplyMode(size_t mode) {
  C->Cols = C->Modes[mode].Columns;
  C->Rows = C->Modes[mode].Rows;
  C->OutMode.Mode = INT32(mode);
  C->Screen.assign(size_t(C->Cols) * C->Rows, Cell{u' ', uint8_t(C->OutMode.Attribute)});
  ClearCells();
}

EFI_STATUS EFIAPI SetModeService(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN mode) {
  if (!Supported(mode)) return EFI_UNSUPPORTED;
  ApplyMode(mode);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetAttributeService(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN attr) {
  if (attr > 0x7F) return EFI_UNSUPPORTED;
  // Cells already on the screen keep their colours. The terminal learns of the change with the
  // next cell drawn or the next scroll.
  C->OutMode.Attribute = INT32(attr);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ClearScreenService(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) {
  ClearCells();
  if (Terminal()) TerminalFlush();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetCursorPositionService(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN col, UINTN row) {
  // Compared at full width before the narrowing to INT32, so a huge value cannot wrap into range.
  if (col >= C->Cols || row >= C->Rows) return EFI_UNSUPPORTED;
  C->OutMode.CursorColumn = INT32(col);
  C->OutMode.CursorRow = INT32(row);
  if (Terminal()) {
    char m[24];
    // Terminal positions count from 1, so column 0, row 0 is sent as "1;1".
    snprintf(m, sizeof m, "\x1b[%llu;%lluH", (unsigned long long)row + 1, (unsigned long long)col + 1);
    C->TermOut += m;
    C->TermRow = int(row);
    C->TermCol = int(col);
    TerminalFlush();
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI EnableCursorService(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN visible) {
  C->OutMode.CursorVisible = visible ? TRUE : FALSE;
  if (Terminal()) {
    C->TermOut += visible ? "\x1b[?25h" : "\x1b[?25l";
    TerminalFlush();
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ResetOutputService(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN) {
  // Set before the clear, so that the blanks take the default colours. The mode and the cursor's
  // visibility are kept.
  C->OutMode.Attribute = kDefaultAttr;
  ClearCells();
  if (Terminal()) TerminalFlush();
  return EFI_SUCCESS;
}

}  // namespace

bool ScriptLike() { return C->FrontEnd != ConsoleFrontEnd::Terminal; }

void TerminalRedraw() {
  char region[32];
  // Limits scrolling to the screen's rows, then homes the cursor, which is why the first cell
  // needs no move.
  snprintf(region, sizeof region, "\x1b[1;%ur\x1b[H", C->Rows);
  C->TermOut += region;
  C->TermRow = 0;
  C->TermCol = 0;
  for (uint32_t r = 0; r < C->Rows; ++r)
    for (uint32_t col = 0; col < C->Cols; ++col) TerminalCell(col, r);
  char m[24];
  // Drawing leaves the terminal's cursor after the last cell, so it is put back where the image
  // has it.
  snprintf(m, sizeof m, "\x1b[%d;%dH", C->OutMode.CursorRow + 1, C->OutMode.CursorColumn + 1);
  C->TermOut += m;
  C->TermRow = C->OutMode.CursorRow;
  C->TermCol = C->OutMode.CursorColumn;
}

void InitOutput(const Machine &m) {
  C->Modes = m.ConsoleModes.empty() ? std::vector<ConsoleModeDesc>{{80, 25}} : m.ConsoleModes;
  C->MarkAttributes = m.MarkAttributes;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL &o = C->Out;
  o.Reset = ResetOutputService;
  o.OutputString = OutputStringService;
  o.TestString = TestStringService;
  o.QueryMode = QueryModeService;
  o.SetMode = SetModeService;
  o.SetAttribute = SetAttributeService;
  o.ClearScreen = ClearScreenService;
  o.SetCursorPosition = SetCursorPositionService;
  o.EnableCursor = EnableCursorService;
  // Points at the live state, so an image reading Mode sees each change without a call.
  o.Mode = &C->OutMode;
  C->OutMode.MaxMode = INT32(C->Modes.size());
  C->OutMode.Attribute = kDefaultAttr;
  C->OutMode.CursorVisible = TRUE;
  size_t mode = Supported(m.InitialMode) ? m.InitialMode : 0;
  // Slot 0 may itself be an unsupported 0x0 mode. Giving it a size ensures that ApplyMode gets a
  // usable one.
  if (!Supported(mode)) C->Modes[0] = {80, 25};
  // As firmware on a serial console asks the terminal its size: that size
  // is a mode (one more unless the machine has it) and the mode at start.
  uint32_t cols = 0, rows = 0;
  if (Terminal() && m.TerminalSizeMode && TerminalWindowSize(cols, rows) && cols <= 1000 && rows <= 1000) {
    size_t k = 0;
    while (k < C->Modes.size() && (C->Modes[k].Columns != cols || C->Modes[k].Rows != rows)) ++k;
    // With only 80x25 known and a 120x40 window, the window becomes mode 1 and MaxMode becomes 2.
    if (k == C->Modes.size()) C->Modes.push_back({cols, rows});
    C->OutMode.MaxMode = INT32(C->Modes.size());
    mode = k;
  }
  ApplyMode(mode);
}

void ShutdownOutput() {
  if (C->FrontEnd == ConsoleFrontEnd::Script && (!C->Line.empty())) WriteLine(false);
}

}  // namespace emu::core

namespace emu {

// The event code calls this before it blocks and before it ends the emulator, so a prompt without
// a line feed is out by then. Text written this way can no longer be taken back by a backspace.
void FlushConsole() {
  if (!core::C) return;
  if (core::C->FrontEnd == ConsoleFrontEnd::Script) {
    if (!core::C->Line.empty()) core::WriteLine(false);
    fflush(stdout);
  } else if (core::C->FrontEnd == ConsoleFrontEnd::Terminal) {
    core::TerminalFlush();
  }
}

// Reads through At, so rows come in screen order wherever the ring starts. Trailing blanks are
// kept, and without a console the list is empty.
std::vector<std::string> ScreenText() {
  std::vector<std::string> rows;
  if (!core::C) return rows;
  for (uint32_t r = 0; r < core::C->Rows; ++r) {
    std::string line;
    for (uint32_t c = 0; c < core::C->Cols; ++c)
      core::AppendUtf8(line, core::At(c, r).Char);
    rows.push_back(line);
  }
  return rows;
}

bool WriteScreenSnapshot(const std::string &path) {
  using core::C;
  if (!C) return false;
  FILE *f = fopen(path.c_str(), "w");
  if (!f) {
    fprintf(stderr, "uefi-emu: cannot write screen snapshot %s\n", path.c_str());
    return false;
  }
  fprintf(f, "screen %ux%u mode %d cursor %d,%d %s attribute %02X\n", C->Cols, C->Rows, C->OutMode.Mode,
          C->OutMode.CursorColumn, C->OutMode.CursorRow, C->OutMode.CursorVisible ? "visible" : "hidden",
          C->OutMode.Attribute);
  for (const std::string &line : ScreenText()) fprintf(f, "%s\n", line.c_str());
  fprintf(f, "attributes\n");
  // The attributes follow the text in the same row order, two hex digits per cell: 160 digits for
  // 80 columns.
  for (uint32_t r = 0; r < C->Rows; ++r) {
    for (uint32_t c = 0; c < C->Cols; ++c) fprintf(f, "%02X", core::At(c, r).Attr);
    fprintf(f, "\n");
  }
  fclose(f);
  return true;
}

}  // namespace emu
