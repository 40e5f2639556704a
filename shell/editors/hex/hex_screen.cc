// Drawing the hex editor's screen and reading its keys and prompts.
#include "shell/editors/hex/hex_screen.h"

#include "firmware/runtime/image.h"
#include "firmware/system_table.h"
#include "shell/core/shell_state.h"
#include "shell/messages/message_tokens.h"
#include "shell/services/format.h"
#include "shell/services/messages.h"
#include "shell/services/text_builder.h"
#include "shell/services/text_util.h"

namespace {

constexpr UINTN kMinColumns = 76;  // the character column ends at 75
constexpr UINTN kMinRows = 3;
constexpr UINTN kNameWidth = 20;
constexpr UINTN kNameShown = 17;
constexpr UINTN kModeWidth = 20;   // "|OVR|   Help: Ctrl-E"
constexpr UINTN kTitleGap = 2;     // blanks between the title and the name
constexpr UINTN kTypeWidth = 15;   // the field a file's type takes in the text editor
constexpr UINTN kCharColumn = 60;  // the first byte shown as a character
constexpr CHAR16 kCtrlW = 23;
constexpr CHAR16 kBackspace = 8;
constexpr CHAR16 kEnter = 13;

const UINT16 kHelpRows[] = {
    Debug1Msg::STR_HEXEDIT_HELP_TITLE,        0,
    Debug1Msg::STR_HEXEDIT_HELP_HEADER,       Debug1Msg::STR_HEXEDIT_HELP_RULE,
    Debug1Msg::STR_HEXEDIT_HELP_GO_TO,        Debug1Msg::STR_HEXEDIT_HELP_SAVE,
    Debug1Msg::STR_HEXEDIT_HELP_EXIT,         Debug1Msg::STR_HEXEDIT_HELP_SELECT_START,
    Debug1Msg::STR_HEXEDIT_HELP_SELECT_END,   Debug1Msg::STR_HEXEDIT_HELP_CUT,
    Debug1Msg::STR_HEXEDIT_HELP_PASTE,        Debug1Msg::STR_HEXEDIT_HELP_OPEN_FILE,
    Debug1Msg::STR_HEXEDIT_HELP_OPEN_DISK,    Debug1Msg::STR_HEXEDIT_HELP_OPEN_MEMORY,
    0,                                        Debug1Msg::STR_HEXEDIT_HELP_LEAVE,
};

const CHAR16 *Message(UINT16 Token) {
  const CHAR16 *text = Token ? PeekMessageText(MessagePackage::Debug1, Token) : nullptr;
  return text ? text : u"";
}

// Screen->Row filled with blanks, Length characters of it in use.
struct RowText {
  CHAR16 *Cells;
  UINTN Width;
  void Clear() {
    for (UINTN i = 0; i < Width; ++i) Cells[i] = u' ';
    Cells[Width] = 0;
  }
  // Text from Column (1-based), cut at the row's end.
  void Put(UINTN Column, const CHAR16 *Text) {
    for (UINTN i = Column - 1; Text && *Text && i < Width; ++i, ++Text) Cells[i] = *Text;
  }
  void PutChar(UINTN Column, CHAR16 C) {
    if (Column >= 1 && Column <= Width) Cells[Column - 1] = C;
  }
};

// The scratch row over the whole width, or one cell less on the last row:
// writing its last cell would scroll the screen.
RowText BlankRow(HexScreen *Screen, UINTN Row) {
  RowText row{Screen->Row, Row == Screen->Rows ? Screen->Columns - 1 : Screen->Columns};
  row.Clear();
  return row;
}

void WriteAt(HexScreen *Screen, UINTN Column, UINTN Row, UINTN Attribute, CHAR16 *Text) {
  Screen->Out->SetAttribute(Screen->Out, Attribute);
  Screen->Out->SetCursorPosition(Screen->Out, Column - 1, Row - 1);
  Screen->Out->OutputString(Screen->Out, Text);
}

void WriteRow(HexScreen *Screen, UINTN Row, UINTN Attribute, RowText &Text) {
  WriteAt(Screen, 1, Row, Attribute, Text.Cells);
}

// The last path component: what follows the last backslash or colon.
const CHAR16 *LastComponent(const CHAR16 *Name) {
  const CHAR16 *last = Name;
  for (const CHAR16 *c = Name; c && *c; ++c)
    if (*c == u'\\' || *c == u':') last = c + 1;
  return last;
}

// The title bar's name field: a file's last component, a disk's device.
void AppendNameField(TextBuilder &Title, const HexSource &Source) {
  const CHAR16 *name = u"";
  if (Source.Kind == HexSourceKind::File) name = LastComponent(Source.FileName);
  else if (Source.Kind == HexSourceKind::Disk && Source.DeviceName) name = Source.DeviceName;
  UINTN length = StrLen(name);
  if (length > kNameWidth) {
    Title.Append(name, kNameShown);
    Title.Append(u"...   ");
    return;
  }
  UINTN start = Title.Length();
  Title.Append(name);
  Title.Append(u"   ");
  while (Title.Length() - start < kNameWidth) Title.AppendChar(u' ');
}

CHAR16 HexDigit(UINT8 Nibble) { return static_cast<CHAR16>(Nibble < 10 ? u'0' + Nibble : u'a' + Nibble - 10); }

// Control characters (C0, DEL and C1) show as '.': a terminal would act on
// them.
CHAR16 ShownAsCharacter(UINT8 Byte) {
  return Byte <= 0x1F || (Byte >= 0x7F && Byte <= 0x9F) ? u'.' : static_cast<CHAR16>(Byte);
}

// The 1-based screen column of byte Index's first digit.
UINTN ByteColumn(UINTN Index) { return Index < 8 ? 10 + 3 * Index : 11 + 3 * Index; }

// Writes Count cells of Text from Column in Attribute (selection runs).
void WriteCells(HexScreen *Screen, UINTN Column, UINTN Row, UINTN Attribute, const CHAR16 *Text, UINTN Count) {
  CHAR16 piece[kCharColumn + kHexBytesPerLine + 1];
  if (Count > kCharColumn + kHexBytesPerLine) Count = kCharColumn + kHexBytesPerLine;
  for (UINTN i = 0; i < Count; ++i) piece[i] = Text[i];
  piece[Count] = 0;
  WriteAt(Screen, Column, Row, Attribute, piece);
}

}  // namespace

EFI_STATUS InitializeHexScreen(HexScreen *Screen) {
  *Screen = {};
  Screen->Out = rt::gST->ConOut;
  Screen->In = rt::gST->ConIn;
  if (!Screen->Out || !Screen->In || !Screen->Out->Mode) return EFI_UNSUPPORTED;
  UINTN columns = 0, rows = 0;
  if (EFI_ERROR(Screen->Out->QueryMode(Screen->Out, static_cast<UINTN>(Screen->Out->Mode->Mode), &columns, &rows)) ||
      columns < kMinColumns || rows < kMinRows)
    return EFI_UNSUPPORTED;
  Screen->Columns = columns;
  Screen->Rows = rows;
  Screen->Attribute = static_cast<UINTN>(Screen->Out->Mode->Attribute) & 0x7F;
  // A console that reports no attribute (0, as U-Boot's does) shows the
  // firmware's light gray on black.
  if ((Screen->Attribute & 0x07) == (Screen->Attribute >> 4)) Screen->Attribute = EFI_LIGHTGRAY;
  UINTN foreground = Screen->Attribute & 0x0F, background = (Screen->Attribute >> 4) & 0x07;
  Screen->ReverseAttribute = background | ((foreground & 0x07) << 4);
  Screen->Row = static_cast<CHAR16 *>(rt::Allocate((columns + 1) * sizeof(CHAR16)));
  if (!Screen->Row) return EFI_OUT_OF_RESOURCES;
  Screen->Out->ClearScreen(Screen->Out);
  return EFI_SUCCESS;
}

void ReleaseHexScreen(HexScreen *Screen) {
  if (Screen->Out && Screen->Row) {
    Screen->Out->SetAttribute(Screen->Out, Screen->Attribute);
    Screen->Out->ClearScreen(Screen->Out);
    Screen->Out->EnableCursor(Screen->Out, TRUE);
  }
  rt::Free(Screen->Row);
  *Screen = {};
}

void DrawHexTitleBar(HexScreen *Screen, const HexBuffer *Buffer) {
  const HexSource &source = Buffer->Source;
  TextBuilder title;
  title.Append(Message(Debug1Msg::STR_HEXEDIT_TITLE));
  for (UINTN i = 0; i < kTitleGap; ++i) title.AppendChar(u' ');
  AppendNameField(title, source);
  if (source.Kind == HexSourceKind::Disk) {
    title.AppendFormat(Message(Debug1Msg::STR_HEXEDIT_TITLE_RANGE), static_cast<UINT32>(source.FirstBlock),
                       static_cast<UINT32>(source.BlockCount));
    title.Append(u"   ");
  } else if (source.Kind == HexSourceKind::Memory) {
    title.AppendFormat(Message(Debug1Msg::STR_HEXEDIT_TITLE_RANGE), static_cast<UINT32>(source.MemoryOffset),
                       static_cast<UINT32>(source.MemorySize));
    title.Append(u"   ");
  } else {
    for (UINTN i = 0; i < kTypeWidth; ++i) title.AppendChar(u' ');
  }
  if (source.Kind == HexSourceKind::File && source.ReadOnly) title.Append(Message(Debug1Msg::STR_HEXEDIT_TITLE_READ_ONLY));
  else title.Append(u"           ");
  if (Buffer->Modified) title.Append(Message(Debug1Msg::STR_HEXEDIT_TITLE_MODIFIED));
  RowText row = BlankRow(Screen, 1);
  row.Put(1, title.Text());
  WriteRow(Screen, 1, Screen->ReverseAttribute, row);
}

void FormatHexStatus(const HexBuffer *Buffer, CHAR16 *Text, UINTN TextSize) {
  Text[0] = 0;
  if (Buffer->StatusText) StrCopy(Text, TextSize / sizeof(CHAR16), Buffer->StatusText);
  else if (Buffer->StatusToken)
    FormatText(Text, TextSize, Message(Buffer->StatusToken), static_cast<int>(Buffer->StatusNumber));
}

void DrawHexStatusBar(HexScreen *Screen, HexBuffer *Buffer) {
  CHAR16 status[160];
  FormatHexStatus(Buffer, status, sizeof(status));
  CHAR16 text[256];
  FormatText(text, sizeof(text), Message(Debug1Msg::STR_HEXEDIT_STATUS_POSITION),
             static_cast<int>(HexCursorLine(Buffer)), static_cast<int>(HexCursorColumn(Buffer)), status);
  CHAR16 mode[64];
  FormatText(mode, sizeof(mode), Message(Debug1Msg::STR_HEXEDIT_STATUS_MODE),
             Message(Debug1Msg::STR_HEXEDIT_MODE_OVERWRITE));
  RowText row = BlankRow(Screen, Screen->Rows);
  const UINTN modeColumn = Screen->Columns - kModeWidth;
  // The status text stops short of the mode field.
  if (StrLen(text) >= modeColumn) text[modeColumn - 1] = 0;
  row.Put(1, text);
  row.Put(modeColumn, mode);
  WriteRow(Screen, Screen->Rows, Screen->ReverseAttribute, row);
  SetHexStatus(Buffer, 0);
}

void DrawHexLine(HexScreen *Screen, const HexBuffer *Buffer, UINTN Line) {
  if (Line < Buffer->TopLine || Line - Buffer->TopLine >= HexTextRows(Screen)) return;
  const UINTN screenRow = 2 + (Line - Buffer->TopLine);
  RowText row = BlankRow(Screen, screenRow);
  if (Line > HexLineCount(Buffer)) {
    WriteRow(Screen, screenRow, Screen->Attribute, row);
    return;
  }
  const UINTN first = (Line - 1) * kHexBytesPerLine;
  UINTN count = Buffer->Size - first;
  if (count > kHexBytesPerLine) count = kHexBytesPerLine;
  CHAR16 offset[16];
  FormatText(offset, sizeof(offset), u"%8X ", static_cast<UINT32>(first));
  row.Put(1, offset);
  for (UINTN i = 0; i < count; ++i) {
    UINT8 byte = Buffer->Bytes[first + i];
    row.PutChar(ByteColumn(i), HexDigit(byte >> 4));
    row.PutChar(ByteColumn(i) + 1, HexDigit(byte & 0x0F));
    row.PutChar(kCharColumn + i, ShownAsCharacter(byte));
  }
  WriteRow(Screen, screenRow, Screen->Attribute, row);
  // The selected bytes again in reverse video, digits and characters.
  for (UINTN i = 0; i < count; ++i) {
    if (!HexByteSelected(Buffer, first + i)) continue;
    UINTN run = 1;
    while (i + run < count && HexByteSelected(Buffer, first + i + run)) ++run;
    UINTN digitsEnd = ByteColumn(i + run - 1) + 2;
    WriteCells(Screen, ByteColumn(i), screenRow, Screen->ReverseAttribute, row.Cells + ByteColumn(i) - 1,
               digitsEnd - ByteColumn(i));
    WriteCells(Screen, kCharColumn + i, screenRow, Screen->ReverseAttribute, row.Cells + kCharColumn + i - 1, run);
    i += run - 1;
  }
}

void DrawHexTextArea(HexScreen *Screen, const HexBuffer *Buffer) {
  for (UINTN i = 0; i < HexTextRows(Screen); ++i) DrawHexLine(Screen, Buffer, Buffer->TopLine + i);
}

void PlaceHexCursor(HexScreen *Screen, const HexBuffer *Buffer) {
  UINTN row = 2 + (HexCursorLine(Buffer) - Buffer->TopLine);
  UINTN column = ByteColumn(HexCursorColumn(Buffer) - 1) + (Buffer->LowNibble ? 1 : 0);
  Screen->Out->SetAttribute(Screen->Out, Screen->Attribute);
  Screen->Out->SetCursorPosition(Screen->Out, column - 1, row - 1);
  Screen->Out->EnableCursor(Screen->Out, TRUE);
}

EFI_STATUS ReadHexKey(HexScreen *Screen, EFI_INPUT_KEY *Key) {
  for (;;) {
    EFI_STATUS status = Screen->In->ReadKeyStroke(Screen->In, Key);
    // Ctrl-S is the editor's save: the shell's output pause it requested
    // stays off.
    ShellState.OutputPauseRequested = FALSE;
    if (status != EFI_NOT_READY) return status;
    UINTN index = 0;
    status = rt::gBS->WaitForEvent(1, &Screen->In->WaitForKey, &index);
    if (EFI_ERROR(status)) return status;
  }
}

EFI_STATUS PromptHexLine(HexScreen *Screen, const CHAR16 *Prompt, UINTN MaxLength, CHAR16 **Answer) {
  *Answer = nullptr;
  TextBuilder answer;
  for (;;) {
    RowText row = BlankRow(Screen, Screen->Rows);
    row.Put(1, Prompt);
    const UINTN answerColumn = StrLen(Prompt) + 1;
    row.Put(answerColumn, answer.Text());
    WriteRow(Screen, Screen->Rows, Screen->ReverseAttribute, row);
    UINTN cursor = answerColumn + answer.Length();
    if (cursor > row.Width) cursor = row.Width;
    Screen->Out->SetCursorPosition(Screen->Out, cursor - 1, Screen->Rows - 1);
    EFI_INPUT_KEY key;
    EFI_STATUS status = ReadHexKey(Screen, &key);
    if (EFI_ERROR(status)) return status;
    if (key.ScanCode == SCAN_ESC) return EFI_ABORTED;
    if (key.ScanCode != SCAN_NULL) continue;
    if (key.UnicodeChar == kEnter) break;
    if (key.UnicodeChar == kBackspace) {
      if (answer.Length()) answer.Truncate(answer.Length() - 1);
    } else if (key.UnicodeChar >= 32 && key.UnicodeChar <= 127 && answer.Length() < MaxLength) {
      answer.AppendChar(key.UnicodeChar);
    }
  }
  *Answer = answer.Take();
  return *Answer ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

EFI_STATUS PromptHexYesNoCancel(HexScreen *Screen, const CHAR16 *Prompt, HexAnswer *Answer) {
  RowText row = BlankRow(Screen, Screen->Rows);
  row.Put(1, Prompt);
  WriteRow(Screen, Screen->Rows, Screen->ReverseAttribute, row);
  UINTN cursor = StrLen(Prompt) + 1;
  if (cursor > row.Width) cursor = row.Width;
  Screen->Out->SetCursorPosition(Screen->Out, cursor - 1, Screen->Rows - 1);
  for (;;) {
    EFI_INPUT_KEY key;
    EFI_STATUS status = ReadHexKey(Screen, &key);
    if (EFI_ERROR(status)) return status;
    if (key.ScanCode == SCAN_ESC) {
      *Answer = HexAnswer::Cancel;
      return EFI_SUCCESS;
    }
    switch (key.ScanCode == SCAN_NULL ? CharToLower(key.UnicodeChar) : 0) {
      case u'y': *Answer = HexAnswer::Yes; return EFI_SUCCESS;
      case u'n': *Answer = HexAnswer::No; return EFI_SUCCESS;
      case u'c': *Answer = HexAnswer::Cancel; return EFI_SUCCESS;
      default: break;
    }
  }
}

EFI_STATUS ShowHexHelp(HexScreen *Screen) {
  const UINTN highlight = (Screen->Attribute & 0x70) | EFI_YELLOW;
  Screen->Out->EnableCursor(Screen->Out, FALSE);
  UINTN row = 1;
  for (UINT16 token : kHelpRows) {
    if (row > Screen->Rows) break;
    RowText text = BlankRow(Screen, row);
    text.Put(1, Message(token));
    WriteRow(Screen, row, highlight, text);
    ++row;
  }
  for (; row <= Screen->Rows; ++row) {
    RowText text = BlankRow(Screen, row);
    WriteRow(Screen, row, Screen->Attribute, text);
  }
  for (;;) {
    EFI_INPUT_KEY key;
    EFI_STATUS status = ReadHexKey(Screen, &key);
    if (EFI_ERROR(status)) return status;
    if (key.ScanCode == SCAN_NULL && key.UnicodeChar == kCtrlW) return EFI_SUCCESS;
  }
}
