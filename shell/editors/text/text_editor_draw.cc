// Drawing the text editor's screen: what changed since the last pass.
#include "firmware/runtime/image.h"
#include "shell/editors/screen/status_bar.h"
#include "shell/editors/screen/title_bar.h"
#include "shell/editors/text/text_editor.h"
#include "shell/messages/message_tokens.h"
#include "shell/services/text_util.h"

namespace {

// Redraws the editor by comparing the document with what Shown says is on the screen, and records
// there what it has drawn. RefreshTextEditor runs the steps in a fixed order: scrolling, title,
// text, status bar, mouse cell and finally the cursor. The text step clears Shown.PointerRow when
// it paints over the mouse cell, which makes the later pointer step draw it again. Two rows belong
// to the title and status bars, so a screen of 25 rows has 23 for text, and there is never less
// than one.
UINTN TextRows(const EditorScreen &Screen) { return Screen.Rows > 2 ? Screen.Rows - 2 : 1; }

bool SameName(const CHAR16 *A, const CHAR16 *B) {
  // A null name equals only another null, so gaining or losing a name redraws the title.
  if (!A || !B) return A == B;
  return StrCmp(A, B) == 0;
}

void DrawTitle(TextEditor *Editor) {
  FileBuffer &buffer = Editor->Buffer;
  auto &shown = Editor->Shown;
  if (!Editor->RedrawAll && shown.Valid && SameName(shown.FileName.get(), buffer.FileName) &&
      shown.FileType == buffer.FileType && shown.ReadOnly == buffer.ReadOnly && shown.Modified == buffer.Modified)
    return;
  const TitleBarState title = {
      .Title = EditorMessage(Debug1Msg::STR_EDIT_TITLE),
      .FileName = buffer.FileName,
      .Info = EditorMessage(buffer.FileType == EditFileType::Unicode ? Debug1Msg::STR_EDIT_TITLE_UNICODE
                                                                     : Debug1Msg::STR_EDIT_TITLE_ASCII),
      .ReadOnly = buffer.ReadOnly,
      .Modified = buffer.Modified,
  };
  DrawTitleBar(&Editor->Screen, title);
  // If the copy fails, null is remembered, which differs from the real name; the next pass then
  // just draws the title again.
  shown.FileName.reset(buffer.FileName ? StrDup(buffer.FileName) : nullptr);
  shown.FileType = buffer.FileType;
  shown.ReadOnly = buffer.ReadOnly;
  shown.Modified = buffer.Modified;
}

// Screen row Row shows Line (null: below the last line) from the view's column.
void DrawTextRow(TextEditor *Editor, UINTN Row, const TextLine *Line) {
  EditorScreen &screen = Editor->Screen;
  // View columns count from 1, so a view starting at column 1 shows the text from index 0.
  const UINTN from = Editor->Buffer.ViewOrigin.Column - 1;
  const CHAR16 *text = nullptr;
  UINTN length = 0;
  // A line that ends left of the view keeps a null text of length 0, and its row is drawn blank.
  if (Line && from < Line->Length) {
    text = Line->Text + from;
    length = Line->Length - from;
  }
  DrawScreenText(&screen, Row, 1, text, length, screen.Columns, screen.NormalAttribute);
}

void DrawTextArea(TextEditor *Editor) {
  FileBuffer &buffer = Editor->Buffer;
  const UINTN rows = TextRows(Editor->Screen);
  if (Editor->RedrawAll || buffer.RefreshAll) {
    TextLine *line = LineAtRow(&buffer, buffer.ViewOrigin.Row);
    for (UINTN i = 0; i < rows; ++i) {
      // Text starts on screen row 2, below the title. Once line is null, the remaining rows are
      // still drawn, which wipes what they showed before.
      DrawTextRow(Editor, i + 2, line);
      if (line) line = NextLine(&buffer, line);
    }
    // The mouse cell has been painted over; 0 makes DrawPointerCell draw it anew without restoring
    // an old cell.
    Editor->Shown.PointerRow = 0;
  } else if (buffer.RefreshLine) {
    DrawTextRow(Editor, buffer.ScreenPosition.Row, buffer.ActiveLine);
    if (Editor->Shown.PointerRow == buffer.ScreenPosition.Row) Editor->Shown.PointerRow = 0;
  }
  buffer.RefreshAll = FALSE;
  buffer.RefreshLine = FALSE;
}

void DrawStatus(TextEditor *Editor) {
  FileBuffer &buffer = Editor->Buffer;
  auto &shown = Editor->Shown;
  const bool message = buffer.StatusToken != 0;
  // shown.Message forces one more drawing after a message, which is what takes it off the bar.
  if (!Editor->RedrawAll && shown.Valid && !message && !shown.Message && shown.InsertMode == buffer.InsertMode &&
      shown.Cursor.Row == buffer.CursorPos.Row && shown.Cursor.Column == buffer.CursorPos.Column)
    return;
  // Must live until DrawStatusBar returns, since state only points to the text.
  OwnedPool<CHAR16> text;
  if (message) text.reset(FormatStatusMessage(MessagePackage::Debug1, buffer.StatusToken, buffer.StatusNumber));
  const StatusBarState state = {
      .Row = buffer.CursorPos.Row,
      .Column = buffer.CursorPos.Column,
      .Message = text.get(),
      .InsertMode = buffer.InsertMode,
  };
  DrawStatusBar(&Editor->Screen, state);
  // A message is shown once: the next pass draws the bar without it.
  SetBufferStatus(&buffer, 0);
  shown.Message = message;
  shown.InsertMode = buffer.InsertMode;
  shown.Cursor = buffer.CursorPos;
}

// The character shown in the text cell (Row, Column), blank past the text.
CHAR16 CellCharacter(TextEditor *Editor, UINTN Row, UINTN Column) {
  FileBuffer &buffer = Editor->Buffer;
  const TextLine *line = LineAtRow(&buffer, buffer.ViewOrigin.Row + Row - 2);
  const UINTN at = buffer.ViewOrigin.Column - 1 + Column - 1;
  return line && at < line->Length ? line->Text[at] : u' ';
}

// The mouse cell in reverse video; the cell it left drawn as it was.
void DrawPointerCell(TextEditor *Editor) {
  auto &shown = Editor->Shown;
  EditorPointer &pointer = Editor->Pointer;
  if (!pointer.Protocol) return;
  if (shown.PointerRow == pointer.Row && shown.PointerColumn == pointer.Column) return;
  EditorScreen &screen = Editor->Screen;
  // The old cell is rebuilt from the document, as the screen is not read back. Row 0 means there
  // is nothing to restore.
  if (shown.PointerRow) {
    CHAR16 c = CellCharacter(Editor, shown.PointerRow, shown.PointerColumn);
    DrawScreenText(&screen, shown.PointerRow, shown.PointerColumn, &c, 1, 1, screen.NormalAttribute);
  }
  CHAR16 c = CellCharacter(Editor, pointer.Row, pointer.Column);
  DrawScreenText(&screen, pointer.Row, pointer.Column, &c, 1, 1, screen.ReverseAttribute);
  shown.PointerRow = pointer.Row;
  shown.PointerColumn = pointer.Column;
}

}  // namespace

void RefreshTextEditor(TextEditor *Editor) {
  FileBuffer &buffer = Editor->Buffer;
  // Comes first because the drawing below depends on the view origin and the cursor's screen
  // position.
  ScrollToCursor(&buffer, TextRows(Editor->Screen), Editor->Screen.Columns);
  if (Editor->RedrawAll) ClearEditorScreen(&Editor->Screen);
  DrawTitle(Editor);
  DrawTextArea(Editor);
  DrawStatus(Editor);
  DrawPointerCell(Editor);
  // Cleared only after the steps above have all read it.
  Editor->RedrawAll = FALSE;
  Editor->Shown.Valid = TRUE;
  // Comes last, so that the cursor ends on its cell whatever the drawing did with it.
  PlaceScreenCursor(&Editor->Screen, buffer.ScreenPosition.Row, buffer.ScreenPosition.Column);
}
