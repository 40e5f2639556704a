// The setup form's pop-up: a box-drawn frame centred on the console.
#include "config_form_popup.h"

#include "firmware/simple_text.h"
#include "firmware/runtime/image.h"

namespace {
// Draws a framed block of text in the middle of the text console, then puts the cursor and colours
// back. ShowFormPopup sizes the frame from the longest line and the screen mode, draws the top
// edge, hands the lines to DrawRow and closes with the bottom edge. The drawn rows stay on the
// screen after it returns, so a caller that needs the old contents has to repaint.
constexpr UINTN kMaxRow = 256; // characters of one drawn row

UINTN TextLength(const CHAR16 *s) {
  UINTN n = 0;
  while (s[n]) ++n;
  return n;
}

// One framed row: Line centred in Width columns (a longer one cut with "...").
void DrawRow(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out, UINTN Column, UINTN Row, const CHAR16 *Line, UINTN Width) {
  // Room for kMaxRow characters, two borders and a NUL, so Width must not exceed kMaxRow.
  CHAR16 row[kMaxRow + 3];
  row[0] = BOXDRAW_VERTICAL;
  CHAR16 *inner = row + 1;
  for (UINTN i = 0; i < Width; ++i) inner[i] = u' ';
  UINTN len = TextLength(Line);
  if (len > Width) {
    // A 14-character line in 10 columns keeps 7 characters and ends in three dots.
    UINTN keep = Width >= 3 ? Width - 3 : 0;
    for (UINTN i = 0; i < keep; ++i) inner[i] = Line[i];
    for (UINTN i = keep; i < Width; ++i) inner[i] = u'.';
  } else {
    for (UINTN i = 0; i < len; ++i) inner[(Width - len) / 2 + i] = Line[i];
  }
  inner[Width] = BOXDRAW_VERTICAL;
  inner[Width + 1] = 0;
  Out->SetCursorPosition(Out, Column, Row);
  Out->OutputString(Out, row);
}
} // namespace

void ShowFormPopup(const CHAR16 *const *Lines, UINTN Count, bool WaitKey) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = rt::gST->ConOut;
  if (!out || !out->Mode) return;
  // Saved before drawing, because output moves the cursor recorded in Mode.
  const INT32 attribute = out->Mode->Attribute, column = out->Mode->CursorColumn, row = out->Mode->CursorRow;
  const BOOLEAN visible = out->Mode->CursorVisible;
  UINTN columns = 80, rows = 25;
  if (EFI_ERROR(out->QueryMode(out, static_cast<UINTN>(out->Mode->Mode), &columns, &rows))) columns = 80, rows = 25;
  // Keeps columns - 2 and rows - 3 above zero in the unsigned arithmetic below.
  if (columns < 5 || rows < 4) return;
  UINTN width = 0;
  for (UINTN i = 0; i < Count; ++i) {
    UINTN len = TextLength(Lines[i]);
    if (len > width) width = len;
  }
  if (width > columns - 2) width = columns - 2;
  if (width > kMaxRow) width = kMaxRow;
  if (Count > rows - 3) Count = rows - 3;
  // With 80 by 25, width 20 and 3 lines the frame starts at column 29, row 9.
  const UINTN left = (columns - width - 2) / 2, top = (rows - Count - 3) / 2;
  out->EnableCursor(out, FALSE);
  out->SetAttribute(out, 0x17);
  CHAR16 edge[kMaxRow + 3];
  auto frame = [&](UINTN at, CHAR16 first, CHAR16 last) {
    edge[0] = first;
    for (UINTN i = 0; i < width; ++i) edge[1 + i] = BOXDRAW_HORIZONTAL;
    edge[1 + width] = last;
    edge[2 + width] = 0;
    out->SetCursorPosition(out, left, at);
    out->OutputString(out, edge);
  };
  frame(top, BOXDRAW_DOWN_RIGHT, BOXDRAW_DOWN_LEFT);
  for (UINTN i = 0; i < Count; ++i) DrawRow(out, left, top + 1 + i, Lines[i], width);
  frame(top + 1 + Count, BOXDRAW_UP_RIGHT, BOXDRAW_UP_LEFT);
  out->EnableCursor(out, visible);
  out->SetCursorPosition(out, static_cast<UINTN>(column), static_cast<UINTN>(row));
  out->SetAttribute(out, static_cast<UINTN>(attribute));
  if (!WaitKey || !rt::gST->ConIn) return;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *in = rt::gST->ConIn;
  EFI_INPUT_KEY key;
  // A device error ends the wait as well as a key.
  while (in->ReadKeyStroke(in, &key) == EFI_NOT_READY) {
    UINTN index;
    rt::gBS->WaitForEvent(1, &in->WaitForKey, &index);
  }
}
