// The editors' prompts.
#include "shell/editors/screen/prompt.h"

#include "shell/editors/screen/key_input.h"
#include "shell/services/text_builder.h"
#include "shell/services/text_util.h"

namespace {

// Draws a prompt over the last screen row, then loops on WaitEditorKey until the user answers or
// cancels or the console fails. The line prompt gathers its text in a TextBuilder and redraws the
// row after each key that does not end it; the choice prompt draws once, since it never shows what
// is typed. Both leave the prompt on the row and the cursor enabled when they return.
constexpr CHAR16 kBackspace = 8;
constexpr CHAR16 kCarriageReturn = 13;
constexpr CHAR16 kLineFeed = 10;

bool IsEsc(const EFI_INPUT_KEY &Key) { return Key.ScanCode == SCAN_ESC; }

// The prompt row: Prompt, then the end of Answer that fits; the cursor after it.
void DrawPromptRow(EditorScreen *Screen, const CHAR16 *Prompt, const CHAR16 *Answer, UINTN AnswerLength) {
  const UINTN promptLength = StrLen(Prompt);
  const UINTN room = Screen->Columns - 1;  // the last cell of the last row stays free
  DrawScreenRow(Screen, Screen->Rows, Prompt, Screen->ReverseAttribute);
  UINTN column = promptLength + 1;
  if (column <= room) {
    UINTN fits = room - promptLength;
    const CHAR16 *shown = Answer;
    UINTN length = AnswerLength;
    // One of the fits cells is kept for the cursor. With 80 columns and a 10-character prompt,
    // fits is 69, so an answer of 100 characters shows its last 68 and the cursor stands in column
    // 79.
    if (length >= fits) {
      shown += length - fits + 1;
      length = fits - 1;
    }
    DrawScreenText(Screen, Screen->Rows, column, shown, length, length, Screen->ReverseAttribute);
    column += length;
  } else {
    column = room;
  }
  // Rows and columns count from 1 here but from 0 in SetCursorPosition.
  Screen->Out->SetCursorPosition(Screen->Out, column - 1, Screen->Rows - 1);
  Screen->Out->EnableCursor(Screen->Out, TRUE);
}

}  // namespace

EFI_STATUS PromptLine(EditorScreen *Screen, const CHAR16 *Prompt, UINTN MaxLength, OwnedPool<CHAR16> *Answer) {
  TextBuilder typed;
  for (;;) {
    DrawPromptRow(Screen, Prompt, typed.Text(), typed.Length());
    EFI_INPUT_KEY key;
    EFI_STATUS status = WaitEditorKey(Screen, &key);
    if (EFI_ERROR(status)) return status;
    if (IsEsc(key)) return EFI_ABORTED;
    if (key.ScanCode != SCAN_NULL) continue;
    const CHAR16 c = key.UnicodeChar;
    if (c == kCarriageReturn || c == kLineFeed) break;
    if (c == kBackspace) typed.Truncate(typed.Length() ? typed.Length() - 1 : 0);
    else if (c >= 32 && c <= 127 && typed.Length() < MaxLength) typed.AppendChar(c);
  }
  Answer->reset(typed.Take());
  return *Answer ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

EFI_STATUS PromptChoice(EditorScreen *Screen, const CHAR16 *Prompt, const CHAR16 *Choices, CHAR16 *Choice) {
  *Choice = 0;
  DrawPromptRow(Screen, Prompt, u"", 0);
  for (;;) {
    EFI_INPUT_KEY key;
    EFI_STATUS status = WaitEditorKey(Screen, &key);
    if (EFI_ERROR(status)) return status;
    if (IsEsc(key)) return EFI_SUCCESS;
    if (key.ScanCode != SCAN_NULL) continue;
    CHAR16 c = key.UnicodeChar;
    // Only the typed letter is lowered, so a capital in Choices would never match.
    if (c >= u'A' && c <= u'Z') c = static_cast<CHAR16>(c - u'A' + u'a');
    for (const CHAR16 *p = Choices; *p; ++p)
      if (*p == c) {
        *Choice = c;
        return EFI_SUCCESS;
      }
  }
}
