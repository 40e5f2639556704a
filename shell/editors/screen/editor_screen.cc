// Drawing rows of the editors' screen on the console.
#include "shell/editors/screen/editor_screen.h"

#include "firmware/runtime/image.h"
#include "shell/services/messages.h"

namespace {

constexpr UINTN kFallbackColumns = 80;
constexpr UINTN kFallbackRows = 25;
constexpr UINTN kHighlightForeground = EFI_YELLOW;

CHAR16 Printable(CHAR16 C) {
  if (C < 32 || C == 127 || (C >= 0x80 && C < 0xA0) || (C >= 0xD800 && C < 0xE000) || C >= 0xFFFE) return u'.';
  return C;
}

}  // namespace

EFI_STATUS OpenEditorScreen(EditorScreen *Screen) {
  *Screen = EditorScreen{};
  if (!rt::gST || !rt::gST->ConOut || !rt::gST->ConIn) return EFI_UNSUPPORTED;
  Screen->Out = rt::gST->ConOut;
  Screen->In = rt::gST->ConIn;
  UINTN columns = 0, rows = 0;
  SIMPLE_TEXT_OUTPUT_MODE *mode = Screen->Out->Mode;
  if (!mode || EFI_ERROR(Screen->Out->QueryMode(Screen->Out, static_cast<UINTN>(mode->Mode), &columns, &rows)) ||
      columns < 2 || rows < 3) {
    columns = kFallbackColumns;
    rows = kFallbackRows;
  }
  Screen->Columns = columns;
  Screen->Rows = rows;
  Screen->NormalAttribute = mode ? static_cast<UINTN>(mode->Attribute) & 0x7F : EFI_LIGHTGRAY;
  const UINTN fg = Screen->NormalAttribute & 0x0F, bg = (Screen->NormalAttribute >> 4) & 0x07;
  Screen->ReverseAttribute = ((fg & 0x07) << 4) | bg;
  Screen->HighlightAttribute = (bg << 4) | kHighlightForeground;
  Screen->Row = static_cast<CHAR16 *>(rt::Allocate((columns + 1) * sizeof(CHAR16)));
  if (!Screen->Row) return EFI_OUT_OF_RESOURCES;
  ClearEditorScreen(Screen);
  return EFI_SUCCESS;
}

void CloseEditorScreen(EditorScreen *Screen) {
  if (Screen->Out) {
    ClearEditorScreen(Screen);
    Screen->Out->EnableCursor(Screen->Out, TRUE);
  }
  rt::Free(Screen->Row);
  Screen->Row = nullptr;
}

void ClearEditorScreen(EditorScreen *Screen) {
  Screen->Out->SetAttribute(Screen->Out, Screen->NormalAttribute);
  Screen->Out->ClearScreen(Screen->Out);
}

void DrawScreenText(EditorScreen *Screen, UINTN Row, UINTN Column, const CHAR16 *Text, UINTN Length,
                    UINTN Width, UINTN Attribute) {
  if (!Screen->Row || Row < 1 || Row > Screen->Rows || Column < 1 || Column > Screen->Columns) return;
  UINTN room = Screen->Columns - Column + 1;
  if (Row == Screen->Rows) --room;  // never the last cell, which would scroll
  if (Width > room) Width = room;
  if (Width == 0) return;
  UINTN i = 0;
  for (; i < Length && i < Width; ++i) Screen->Row[i] = Printable(Text[i]);
  for (; i < Width; ++i) Screen->Row[i] = u' ';
  Screen->Row[Width] = 0;
  Screen->Out->SetAttribute(Screen->Out, Attribute);
  Screen->Out->SetCursorPosition(Screen->Out, Column - 1, Row - 1);
  Screen->Out->OutputString(Screen->Out, Screen->Row);
}

void DrawScreenRow(EditorScreen *Screen, UINTN Row, const CHAR16 *Text, UINTN Attribute) {
  UINTN length = 0;
  while (Text && Text[length] && Text[length] != u'\r' && Text[length] != u'\n') ++length;
  DrawScreenText(Screen, Row, 1, Text, length, Screen->Columns, Attribute);
}

void PlaceScreenCursor(EditorScreen *Screen, UINTN Row, UINTN Column) {
  if (Row < 1 || Column < 1) return;
  if (Row > Screen->Rows) Row = Screen->Rows;
  if (Column > Screen->Columns) Column = Screen->Columns;
  Screen->Out->SetAttribute(Screen->Out, Screen->NormalAttribute);
  Screen->Out->SetCursorPosition(Screen->Out, Column - 1, Row - 1);
  Screen->Out->EnableCursor(Screen->Out, TRUE);
}

const CHAR16 *EditorMessage(MessagePackage Package, UINT16 Token) {
  const CHAR16 *text = PeekMessageText(Package, Token);
  return text ? text : u"";
}
