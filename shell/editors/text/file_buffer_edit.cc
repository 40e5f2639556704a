// Editing the text editor's document: typing, splitting and joining lines,
// cutting and pasting whole lines, go to line and the file type switch.
#include "firmware/runtime/image.h"
#include "shell/editors/text/file_buffer.h"
#include "shell/messages/message_tokens.h"

namespace {

// Changes the document at the cursor, with TypeCharacter passing line breaks and Backspace on to
// the split and delete operations. Each operation does the steps that can run out of memory before
// it changes the list, so a failure leaves the document whole. Afterwards it brings LineCount,
// ActiveLine and CursorPos back into agreement and sets Modified. Edits within a line ask for that
// line to be redrawn, while those that add or remove lines ask for the whole text area, as the
// rows below move.
constexpr CHAR16 kBackspace = 8;
constexpr CHAR16 kTab = 9;
constexpr CHAR16 kLf = 10;
constexpr CHAR16 kCr = 13;

// Appends Second to First and frees Second: the joined line ends as Second
// did, since Second's terminator is the one that now follows the text.
EFI_STATUS JoinLines(FileBuffer *Buffer, TextLine *First, TextLine *Second) {
  // The only step that can fail, so it comes before the list is touched.
  EFI_STATUS status = InsertLineText(First, First->Length, Second->Text, Second->Length);
  if (EFI_ERROR(status)) return status;
  First->Ending = Second->Ending;
  RemoveEntry(&Second->Link);
  // A caller whose ActiveLine is Second must point it elsewhere after this, as DeleteBeforeCursor
  // does.
  FreeTextLine(Second);
  --Buffer->LineCount;
  Buffer->Modified = TRUE;
  Buffer->RefreshAll = TRUE;
  return EFI_SUCCESS;
}

void LineChanged(FileBuffer *Buffer) {
  Buffer->Modified = TRUE;
  Buffer->RefreshLine = TRUE;
}

}  // namespace

EFI_STATUS TypeCharacter(FileBuffer *Buffer, CHAR16 Char) {
  // Ignored keys and unknown characters are settled before the read-only test, so they do not
  // bring up its message.
  if (Char == 0 || Char == kTab) return EFI_SUCCESS;
  if (Char == kLf || Char == kCr) return SplitLineAtCursor(Buffer);
  if (Char == kBackspace) return DeleteBeforeCursor(Buffer);
  if (Char < 32 || Char > 127) {
    SetBufferStatus(Buffer, Debug1Msg::STR_EDIT_UNKNOWN_COMMAND);
    return EFI_UNSUPPORTED;
  }
  if (RefusedReadOnly(Buffer)) return EFI_WRITE_PROTECTED;
  TextLine *line = Buffer->ActiveLine;
  UINTN at = Buffer->CursorPos.Column - 1;
  // At the end of the line there is no character to replace, so overwrite mode inserts too.
  if (Buffer->InsertMode || at >= line->Length) {
    EFI_STATUS status = InsertLineText(line, at, &Char, 1);
    if (EFI_ERROR(status)) return status;
  } else {
    line->Text[at] = Char;
  }
  ++Buffer->CursorPos.Column;
  LineChanged(Buffer);
  return EFI_SUCCESS;
}

EFI_STATUS SplitLineAtCursor(FileBuffer *Buffer) {
  if (RefusedReadOnly(Buffer)) return EFI_WRITE_PROTECTED;
  TextLine *line = Buffer->ActiveLine;
  UINTN at = Buffer->CursorPos.Column - 1;
  // The tail is taken before the line is cut. Splitting "abcd" at column 3 gives at = 2: the line
  // keeps "ab" and its own ending, and the new line gets "cd".
  TextLine *rest = CreateTextLine(line->Text + at, line->Length - at, line->Length - at, LineEnding::Default);
  if (!rest) return EFI_OUT_OF_RESOURCES;
  TruncateLineText(line, at);
  InsertAfter(&line->Link, &rest->Link);
  ++Buffer->LineCount;
  Buffer->ActiveLine = rest;
  Buffer->CursorPos = {Buffer->CursorPos.Row + 1, 1};
  Buffer->Modified = TRUE;
  Buffer->RefreshAll = TRUE;
  return EFI_SUCCESS;
}

EFI_STATUS DeleteBeforeCursor(FileBuffer *Buffer) {
  if (RefusedReadOnly(Buffer)) return EFI_WRITE_PROTECTED;
  TextLine *line = Buffer->ActiveLine;
  if (Buffer->CursorPos.Column > 1) {
    // The column is 1-based and the character wanted is the one before it: in column 4 that is
    // index 2.
    DeleteLineText(line, Buffer->CursorPos.Column - 2, 1);
    --Buffer->CursorPos.Column;
    LineChanged(Buffer);
    return EFI_SUCCESS;
  }
  if (Buffer->CursorPos.Row == 1) return EFI_SUCCESS;
  TextLine *above = TextLineOf(line->Link.Prev);
  // Noted before the join lengthens the line above; the cursor goes to the seam between the two
  // texts.
  UINTN column = above->Length + 1;
  EFI_STATUS status = JoinLines(Buffer, above, line);
  if (EFI_ERROR(status)) return status;
  Buffer->ActiveLine = above;
  Buffer->CursorPos = {Buffer->CursorPos.Row - 1, column};
  return EFI_SUCCESS;
}

EFI_STATUS DeleteAtCursor(FileBuffer *Buffer) {
  if (RefusedReadOnly(Buffer)) return EFI_WRITE_PROTECTED;
  TextLine *line = Buffer->ActiveLine;
  if (Buffer->CursorPos.Column <= line->Length) {
    DeleteLineText(line, Buffer->CursorPos.Column - 1, 1);
    LineChanged(Buffer);
    return EFI_SUCCESS;
  }
  TextLine *below = NextLine(Buffer, line);
  // The cursor's line is the one that survives the join, so ActiveLine and CursorPos stay valid.
  return below ? JoinLines(Buffer, line, below) : EFI_SUCCESS;
}

EFI_STATUS CutLine(FileBuffer *Buffer, TextLine **Clipboard) {
  // A read-only document also drops the line on the clipboard, so a later paste finds nothing.
  if (Buffer->ReadOnly) {
    FreeTextLine(*Clipboard);
    *Clipboard = nullptr;
    RefusedReadOnly(Buffer);
    return EFI_WRITE_PROTECTED;
  }
  TextLine *line = Buffer->ActiveLine;
  TextLine *below = NextLine(Buffer, line);
  if (!below) {
    // An empty last line is not cut, even when other lines stand above it.
    if (line->Length == 0) {
      SetBufferStatus(Buffer, Debug1Msg::STR_EDIT_NOTHING_TO_CUT);
      return EFI_NOT_FOUND;
    }
    // The document keeps a line: an empty one takes the cut line's place.
    below = CreateTextLine(nullptr, 0, 0, LineEnding::Default);
    if (!below) return EFI_OUT_OF_RESOURCES;
    InsertAfter(&line->Link, &below->Link);
    ++Buffer->LineCount;
  }
  RemoveEntry(&line->Link);
  --Buffer->LineCount;
  // The cut line is unlinked but not freed: the clipboard now owns it, and its former line goes.
  FreeTextLine(*Clipboard);
  *Clipboard = line;
  // The line below slides up into the cursor's row, so only the column needs setting.
  Buffer->ActiveLine = below;
  Buffer->CursorPos.Column = 1;
  Buffer->Modified = TRUE;
  Buffer->RefreshAll = TRUE;
  return EFI_SUCCESS;
}

EFI_STATUS PasteLine(FileBuffer *Buffer, const TextLine *Clipboard) {
  if (!Clipboard) {
    SetBufferStatus(Buffer, Debug1Msg::STR_EDIT_NO_LINE_TO_PASTE);
    return EFI_NOT_FOUND;
  }
  if (RefusedReadOnly(Buffer)) return EFI_WRITE_PROTECTED;
  // Inserting a copy leaves the clipboard's line free to be pasted again.
  TextLine *copy = CopyTextLine(Clipboard);
  if (!copy) return EFI_OUT_OF_RESOURCES;
  InsertBefore(&Buffer->ActiveLine->Link, &copy->Link);
  ++Buffer->LineCount;
  // The copy takes over the cursor's row and the old line moves down one, so CursorPos.Row stays
  // right.
  Buffer->ActiveLine = copy;
  Buffer->CursorPos.Column = 1;
  Buffer->Modified = TRUE;
  Buffer->RefreshAll = TRUE;
  return EFI_SUCCESS;
}

EFI_STATUS GoToLine(FileBuffer *Buffer, const CHAR16 *Answer) {
  if (!Answer || !*Answer) return EFI_SUCCESS;
  UINTN row = 0;
  for (const CHAR16 *c = Answer; *c; ++c) {
    // Stopping once row has passed LineCount keeps the multiplication from overflowing on long
    // input: with 50 lines, "123456" reaches 123 and is given up at the 4. Leading zeros do no
    // harm, "007" being row 7.
    if (*c < u'0' || *c > u'9' || row > Buffer->LineCount) {
      row = 0;
      break;
    }
    row = row * 10 + (*c - u'0');
  }
  if (row < 1 || row > Buffer->LineCount) {
    SetBufferStatus(Buffer, Debug1Msg::STR_EDIT_NO_SUCH_LINE);
    return EFI_NOT_FOUND;
  }
  MoveCursorTo(Buffer, row, 1);
  return EFI_SUCCESS;
}

EFI_STATUS SwitchFileType(FileBuffer *Buffer) {
  if (RefusedReadOnly(Buffer)) return EFI_WRITE_PROTECTED;
  // Only the type changes; the lines keep their text and no redraw of them is asked for.
  Buffer->FileType = Buffer->FileType == EditFileType::Ascii ? EditFileType::Unicode : EditFileType::Ascii;
  Buffer->Modified = TRUE;
  return EFI_SUCCESS;
}
