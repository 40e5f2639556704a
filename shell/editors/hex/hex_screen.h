// The hex editor's screen: the title bar (row 1), the byte lines (rows 2 to
// Rows - 1), the status bar (row Rows) that the prompts take over for a
// while, and the help screen. Rows and columns here are 1-based; everything
// is drawn on the firmware's console output and read from its input.
#pragma once
#include "firmware/uefi_base.h"
#include "firmware/simple_text.h"
#include "shell/editors/hex/hex_buffer.h"

struct HexScreen {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *In;
  UINTN Columns;
  UINTN Rows;
  UINTN Attribute;         // the console's attribute at start
  UINTN ReverseAttribute;  // its foreground and background exchanged
  CHAR16 *Row;             // owned scratch of Columns + 1 characters
};

// Takes the console's mode and attribute and clears the screen.
// EFI_UNSUPPORTED: no console or a mode smaller than the layout needs.
EFI_STATUS InitializeHexScreen(HexScreen *Screen);
// Restores the attribute, clears the screen and frees the scratch row.
void ReleaseHexScreen(HexScreen *Screen);

// The number of byte lines shown at once.
inline UINTN HexTextRows(const HexScreen *Screen) { return Screen->Rows - 2; }

void DrawHexTitleBar(HexScreen *Screen, const HexBuffer *Buffer);
// The pending status message as text into Text (TextSize bytes, at least 2;
// empty when there is none).
void FormatHexStatus(const HexBuffer *Buffer, CHAR16 *Text, UINTN TextSize);
// Shows the cursor's line and column and the pending status message, which
// is then cleared.
void DrawHexStatusBar(HexScreen *Screen, HexBuffer *Buffer);
// The buffer's line Line (1-based) at its screen row, when it is shown.
void DrawHexLine(HexScreen *Screen, const HexBuffer *Buffer, UINTN Line);
void DrawHexTextArea(HexScreen *Screen, const HexBuffer *Buffer);
// Puts the console's cursor on the cursor's digit.
void PlaceHexCursor(HexScreen *Screen, const HexBuffer *Buffer);

// Waits for one key.
EFI_STATUS ReadHexKey(HexScreen *Screen, EFI_INPUT_KEY *Key);

// The prompt Prompt on the status row, the typed answer after it (characters
// 32 to 127, at most MaxLength; Backspace removes one): *Answer is the text
// when Enter is pressed (new; the caller frees it), EFI_ABORTED after Esc.
EFI_STATUS PromptHexLine(HexScreen *Screen, const CHAR16 *Prompt, UINTN MaxLength, CHAR16 **Answer);

enum class HexAnswer : UINT8 { Yes, No, Cancel };
// A Yes/No/Cancel question: Y/y, N/n, C/c or Esc (Cancel); other keys are
// ignored.
EFI_STATUS PromptHexYesNoCancel(HexScreen *Screen, const CHAR16 *Prompt, HexAnswer *Answer);

// The help rows from row 1, highlighted, until Ctrl-W.
EFI_STATUS ShowHexHelp(HexScreen *Screen);
