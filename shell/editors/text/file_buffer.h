// The text editor's document: the file's lines, its name and type, the
// cursor and the view, and the operations the key handling calls. Files go
// through the shell's file layer; names resolve as the shell resolves them
// (relative names against the current directory).
//
// Operations tell the user what happened through the status message
// (StatusToken, a Debug1Messages token, with StatusNumber for its %d); the
// screen shows it and clears it. They return EFI_SUCCESS when they did their
// work; a refusal sets the status message and returns an error that names
// it (EFI_WRITE_PROTECTED for a read-only file, EFI_NOT_FOUND when there is
// nothing to act on, EFI_UNSUPPORTED for a character that is no command);
// EFI_OUT_OF_RESOURCES leaves the document unchanged and ends the editor.
#pragma once
#include "firmware/uefi_base.h"
#include "firmware/runtime/list.h"
#include "shell/editors/text/text_line.h"

enum class EditFileType : UINT8 { Ascii = 1, Unicode = 2 };

// 1-based row and column.
struct TextPosition {
  UINTN Row;
  UINTN Column;
};

struct FileBuffer {
  CHAR16 *FileName;  // owned; null until a file is read or named
  EditFileType FileType;
  BOOLEAN ReadOnly;   // the file's read-only attribute when it was read
  BOOLEAN Modified;
  UINTN LineCount;    // lines in Lines, at least 1
  ListEntry Lines;    // of TextLine, owned
  TextLine *ActiveLine;         // the cursor's line
  TextPosition CursorPos;       // Column from 1 to ActiveLine->Length + 1
  TextPosition ScreenPosition;  // the cursor's screen cell (the text starts at row 2)
  TextPosition ViewOrigin;      // file position shown in the first text cell
  BOOLEAN InsertMode;
  BOOLEAN RefreshAll;   // the whole text area needs drawing
  BOOLEAN RefreshLine;  // the cursor's line needs drawing
  UINT16 StatusToken;   // Debug1Messages token for the status bar, 0 for none
  UINTN StatusNumber;   // the %d of the status message
};

// ---- Life ---------------------------------------------------------------------------
// An ASCII document of one empty line, no name, cursor at (1, 1), insert
// mode. On failure Buffer is left released.
EFI_STATUS InitializeFileBuffer(FileBuffer *Buffer);
// Frees the lines and the name; Buffer is left empty (released twice is fine).
void ReleaseFileBuffer(FileBuffer *Buffer);
void SetBufferStatus(FileBuffer *Buffer, UINT16 Token, UINTN Number = 0);
// Sets the status message Token and returns Status.
EFI_STATUS RefuseWith(FileBuffer *Buffer, UINT16 Token, EFI_STATUS Status);
// TRUE, after "Read Only File Can Not Be Modified", when the document may
// not change.
bool RefusedReadOnly(FileBuffer *Buffer);
// The line after Line, or null for the last.
TextLine *NextLine(FileBuffer *Buffer, TextLine *Line);

// ---- Files --------------------------------------------------------------------------
// Reads Name into the buffer: an existing file's lines, type and read-only
// attribute, or, for a name that does not exist yet, an empty document under
// that name (nothing is left on disk). Quiet suppresses "%d Lines Read".
// On failure the buffer is unchanged and the status message tells why.
EFI_STATUS LoadFileIntoBuffer(FileBuffer *Buffer, const CHAR16 *Name, BOOLEAN Quiet);
// Saves the buffer under Name: the lines with their endings, the byte-order
// mark for UNICODE. An existing file is replaced only after its new copy is
// written completely (into a new file beside it), so a failed save leaves it
// as it was. Saving an unmodified buffer under its own name does nothing; a
// read-only one is refused ("Read Only File Can Not Be Saved", EFI_SUCCESS).
EFI_STATUS WriteBufferToFile(FileBuffer *Buffer, const CHAR16 *Name);

// ---- Cursor and view ----------------------------------------------------------------
// The line at Row (1 to LineCount), or null.
TextLine *LineAtRow(FileBuffer *Buffer, UINTN Row);
// Moves the cursor to Row and Column, each clamped to the document.
void MoveCursorTo(FileBuffer *Buffer, UINTN Row, UINTN Column);
void MoveCursorUp(FileBuffer *Buffer);     // same column, clamped; nothing on row 1
void MoveCursorDown(FileBuffer *Buffer);   // nothing on the last row
void MoveCursorLeft(FileBuffer *Buffer);   // column 1: to the end of the line above
void MoveCursorRight(FileBuffer *Buffer);  // past the end: to the start of the next line
void MoveCursorHome(FileBuffer *Buffer);
void MoveCursorEnd(FileBuffer *Buffer);
// Up by min(Page, Row - 1) lines; down by Page lines or to the last line.
void MoveCursorPageUp(FileBuffer *Buffer, UINTN Page);
void MoveCursorPageDown(FileBuffer *Buffer, UINTN Page);
// Scrolls ViewOrigin so that the cursor is inside a text area of Rows by
// Columns cells (RefreshAll when it moved) and sets ScreenPosition.
void ScrollToCursor(FileBuffer *Buffer, UINTN Rows, UINTN Columns);

// ---- Editing ------------------------------------------------------------------------
// Clipboard: at most one cut line, owned by the editor (*Clipboard; freed
// with FreeTextLine).
//
// A typed character: 32 to 127 is inserted (insert mode, or at the end of
// the line) or replaces the one at the cursor; 10 and 13 split the line,
// 8 is Backspace; NUL and Tab are ignored; anything else is "Unknown Command".
EFI_STATUS TypeCharacter(FileBuffer *Buffer, CHAR16 Char);
// Enter: the text from the cursor on becomes a new line below (Ending Default).
EFI_STATUS SplitLineAtCursor(FileBuffer *Buffer);
// Backspace: the character before the cursor, or at column 1 the line joins
// the one above.
EFI_STATUS DeleteBeforeCursor(FileBuffer *Buffer);
// Delete: the character at the cursor, or at the end the next line joins.
EFI_STATUS DeleteAtCursor(FileBuffer *Buffer);
// The cursor's line moves to *Clipboard (replacing what was there); the
// document keeps at least one line.
EFI_STATUS CutLine(FileBuffer *Buffer, TextLine **Clipboard);
// A copy of Clipboard goes in before the cursor's line.
EFI_STATUS PasteLine(FileBuffer *Buffer, const TextLine *Clipboard);
// Answer is the typed line number; empty does nothing; a decimal number from
// 1 to LineCount moves there, anything else is "No Such Line".
EFI_STATUS GoToLine(FileBuffer *Buffer, const CHAR16 *Answer);
EFI_STATUS SwitchFileType(FileBuffer *Buffer);

// ---- Search and replace ------------------------------------------------------------
// Case-sensitive, within lines, towards the end of the document (no wrap).
// Searches from the cursor column plus Offset in the cursor's line, then
// from the start of each following line; a match moves the cursor to it.
// Not found: EFI_NOT_FOUND and "Search String Not Found". Find Next passes
// the pattern's length as Offset.
EFI_STATUS SearchFromCursor(FileBuffer *Buffer, const CHAR16 *Pattern, UINTN Offset);
// Replaces the match of Pattern at the cursor by Replacement; the cursor
// moves past the replacement, where the next search starts (Offset 0).
EFI_STATUS ReplaceAtCursor(FileBuffer *Buffer, const CHAR16 *Pattern, const CHAR16 *Replacement);
// Replaces every match from the cursor to the end of the document once:
// text a replacement brings in is not searched again. *Count (optional) gets
// the number replaced; none: EFI_NOT_FOUND and "Search String Not Found".
// Out of memory, the lines before the one that failed stay replaced.
EFI_STATUS ReplaceAllFromCursor(FileBuffer *Buffer, const CHAR16 *Pattern,
                                const CHAR16 *Replacement, UINTN *Count);
