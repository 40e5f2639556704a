// The text editor's document: its life, the status message, and cursor
// movement with the view that follows the cursor.
#include "shell/editors/text/file_buffer.h"

#include "firmware/runtime/image.h"
#include "shell/messages/message_tokens.h"

// Keeps the document as a circular list of lines with a cursor and a view over it. ActiveLine and
// CursorPos.Row must always name the same line, because LineAtRow uses the pair as a starting
// point for its walk; MoveCursorTo sets both together, and the other movements either go through
// it or change only the column. ScrollToCursor runs after a movement to bring the view along.
// Initialization overwrites the structure without freeing anything, so a buffer in use has to be
// released first.
EFI_STATUS InitializeFileBuffer(FileBuffer *Buffer) {
  *Buffer = FileBuffer{};
  InitList(&Buffer->Lines);
  TextLine *line = CreateTextLine(nullptr, 0, 0, LineEnding::Default);
  if (!line) return EFI_OUT_OF_RESOURCES;
  InsertTail(&Buffer->Lines, &line->Link);
  Buffer->FileType = EditFileType::Ascii;
  Buffer->LineCount = 1;
  Buffer->ActiveLine = line;
  Buffer->CursorPos = {1, 1};
  Buffer->ScreenPosition = {2, 1};
  Buffer->ViewOrigin = {1, 1};
  Buffer->InsertMode = TRUE;
  Buffer->RefreshAll = TRUE;
  return EFI_SUCCESS;
}

void ReleaseFileBuffer(FileBuffer *Buffer) {
  // Next is null in a zeroed buffer whose list was never initialized; there is no list to walk
  // then.
  if (Buffer->Lines.Next) FreeTextLines(&Buffer->Lines);
  rt::Free(Buffer->FileName);
  Buffer->FileName = nullptr;
  Buffer->ActiveLine = nullptr;
  Buffer->LineCount = 0;
}

void SetBufferStatus(FileBuffer *Buffer, UINT16 Token, UINTN Number) {
  Buffer->StatusToken = Token;
  Buffer->StatusNumber = Number;
}

EFI_STATUS RefuseWith(FileBuffer *Buffer, UINT16 Token, EFI_STATUS Status) {
  SetBufferStatus(Buffer, Token);
  return Status;
}

// Editing operations call this before they change anything, so a refusal leaves the document as it
// was.
bool RefusedReadOnly(FileBuffer *Buffer) {
  if (!Buffer->ReadOnly) return false;
  SetBufferStatus(Buffer, Debug1Msg::STR_EDIT_READ_ONLY_NOT_MODIFIED);
  return true;
}

// The list is circular: the last line's Next is the list head in the buffer, which is not part of
// a TextLine and must not be passed to TextLineOf.
TextLine *NextLine(FileBuffer *Buffer, TextLine *Line) {
  return Line->Link.Next == &Buffer->Lines ? nullptr : TextLineOf(Line->Link.Next);
}

// ---- Cursor ---------------------------------------------------------------------------

TextLine *LineAtRow(FileBuffer *Buffer, UINTN Row) {
  if (Row < 1 || Row > Buffer->LineCount) return nullptr;
  // Walk from whichever of the first line, the cursor's and the last is nearest.
  ListEntry *link = &Buffer->ActiveLine->Link;
  UINTN at = Buffer->CursorPos.Row;
  // With 100 lines and the cursor on row 40, row 10 is 9 steps from the first line but 30 from the
  // cursor, so the walk starts at the top; row 90 is 10 steps from the last line against 50, so it
  // starts at the bottom.
  if (Row < at && Row - 1 < at - Row) {
    link = Buffer->Lines.Next;
    at = 1;
  } else if (Row > at && Buffer->LineCount - Row < Row - at) {
    link = Buffer->Lines.Prev;
    at = Buffer->LineCount;
  }
  for (; at < Row; ++at) link = link->Next;
  for (; at > Row; --at) link = link->Prev;
  return TextLineOf(link);
}

void MoveCursorTo(FileBuffer *Buffer, UINTN Row, UINTN Column) {
  if (Row < 1) Row = 1;
  if (Row > Buffer->LineCount) Row = Buffer->LineCount;
  // The lookup has to come before CursorPos changes, since LineAtRow takes the old row as that of
  // ActiveLine.
  TextLine *line = LineAtRow(Buffer, Row);
  if (Column < 1) Column = 1;
  if (Column > line->Length + 1) Column = line->Length + 1;
  Buffer->ActiveLine = line;
  Buffer->CursorPos = {Row, Column};
}

// The column is not remembered: going from column 30 to a line of 5 characters leaves the cursor
// in column 6, and it stays there on longer lines.
void MoveCursorUp(FileBuffer *Buffer) {
  if (Buffer->CursorPos.Row > 1) MoveCursorTo(Buffer, Buffer->CursorPos.Row - 1, Buffer->CursorPos.Column);
}

void MoveCursorDown(FileBuffer *Buffer) {
  if (Buffer->CursorPos.Row < Buffer->LineCount)
    MoveCursorTo(Buffer, Buffer->CursorPos.Row + 1, Buffer->CursorPos.Column);
}

void MoveCursorLeft(FileBuffer *Buffer) {
  // The largest UINTN stands for the end of the line above; MoveCursorTo clamps it to Length + 1.
  if (Buffer->CursorPos.Column > 1) --Buffer->CursorPos.Column;
  else if (Buffer->CursorPos.Row > 1) MoveCursorTo(Buffer, Buffer->CursorPos.Row - 1, ~static_cast<UINTN>(0));
}

void MoveCursorRight(FileBuffer *Buffer) {
  if (Buffer->CursorPos.Column <= Buffer->ActiveLine->Length) ++Buffer->CursorPos.Column;
  else if (Buffer->CursorPos.Row < Buffer->LineCount) MoveCursorTo(Buffer, Buffer->CursorPos.Row + 1, 1);
}

void MoveCursorHome(FileBuffer *Buffer) { Buffer->CursorPos.Column = 1; }

void MoveCursorEnd(FileBuffer *Buffer) { Buffer->CursorPos.Column = Buffer->ActiveLine->Length + 1; }

void MoveCursorPageUp(FileBuffer *Buffer, UINTN Page) {
  UINTN up = Buffer->CursorPos.Row - 1;
  // Limiting the step before subtracting keeps the unsigned row from wrapping: on row 10 with a
  // page of 22, up is 9 and the cursor lands on row 1.
  if (Page < up) up = Page;
  MoveCursorTo(Buffer, Buffer->CursorPos.Row - up, Buffer->CursorPos.Column);
}

void MoveCursorPageDown(FileBuffer *Buffer, UINTN Page) {
  UINTN down = Buffer->LineCount - Buffer->CursorPos.Row;
  if (Page < down) down = Page;
  MoveCursorTo(Buffer, Buffer->CursorPos.Row + down, Buffer->CursorPos.Column);
}

void ScrollToCursor(FileBuffer *Buffer, UINTN Rows, UINTN Columns) {
  if (Rows < 1) Rows = 1;
  if (Columns < 1) Columns = 1;
  TextPosition origin = Buffer->ViewOrigin;
  const TextPosition &cursor = Buffer->CursorPos;
  // Testing for a cursor before the origin first keeps the unsigned difference valid. With 24
  // rows, origin 1 and the cursor on row 25, the difference is 24, so the origin becomes 2 and the
  // cursor shows on the last text row.
  if (cursor.Row < origin.Row) origin.Row = cursor.Row;
  else if (cursor.Row - origin.Row >= Rows) origin.Row = cursor.Row - Rows + 1;
  if (cursor.Column < origin.Column) origin.Column = cursor.Column;
  else if (cursor.Column - origin.Column >= Columns) origin.Column = cursor.Column - Columns + 1;
  // RefreshAll is only ever set here, so a redraw already asked for is kept when the view stays.
  if (origin.Row != Buffer->ViewOrigin.Row || origin.Column != Buffer->ViewOrigin.Column)
    Buffer->RefreshAll = TRUE;
  Buffer->ViewOrigin = origin;
  Buffer->ScreenPosition = {cursor.Row - origin.Row + 2, cursor.Column - origin.Column + 1};
}
