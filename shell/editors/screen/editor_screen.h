// The editors' screen: the console's size and attributes, and drawing whole
// or partial rows at fixed cells. Rows and columns are 1-based, as the
// editors lay out their screens (row 1 the title bar, row Rows the status
// bar). Output goes straight to the console (the System Table's ConOut), not
// to the command's standard output, so a redirected edit still draws on the
// screen; nothing writes the last cell of the last row, which would scroll.
#pragma once
#include "firmware/simple_text.h"
#include "firmware/uefi_base.h"
#include "shell/messages/message_tokens.h"

struct EditorScreen {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *In;
  UINTN Rows;
  UINTN Columns;
  UINTN NormalAttribute;   // the console's attribute when the editor started
  UINTN ReverseAttribute;  // its foreground and background exchanged
  UINTN HighlightAttribute;  // the %E colour over the normal background
  CHAR16 *Row;             // owned: Columns + 1 characters of drawing room
};

// Takes the console's current mode (80x25 when it cannot tell) and clears
// the screen. EFI_UNSUPPORTED without a console, EFI_OUT_OF_RESOURCES.
EFI_STATUS OpenEditorScreen(EditorScreen *Screen);
// Clears the screen in the normal attribute with the cursor shown at the
// top, and frees the drawing room (closing twice is fine).
void CloseEditorScreen(EditorScreen *Screen);

// Draws Length characters of Text at (Row, Column) in Attribute, padded with
// blanks to Width cells and cut at the screen's edge. Characters that would
// act on the console (controls, lone surrogates) show as '.'.
void DrawScreenText(EditorScreen *Screen, UINTN Row, UINTN Column, const CHAR16 *Text, UINTN Length,
                    UINTN Width, UINTN Attribute);
// A whole row: Text (terminated; null is blank) from column 1, padded.
void DrawScreenRow(EditorScreen *Screen, UINTN Row, const CHAR16 *Text, UINTN Attribute);
// Puts the console's cursor on (Row, Column), visible.
void PlaceScreenCursor(EditorScreen *Screen, UINTN Row, UINTN Column);
// Clears the screen in the normal attribute.
void ClearEditorScreen(EditorScreen *Screen);

// The text of a message of Package (the shell's cached copy), u"" when it
// cannot be had.
const CHAR16 *EditorMessage(MessagePackage Package, UINT16 Token);
template <MessageToken TokenType>
inline const CHAR16 *EditorMessage(TokenType Token) {
  return EditorMessage(MessagePackageOf<TokenType>::Value, Token);
}
