// The editors' help screen.
#include "shell/editors/screen/help_screen.h"

#include "shell/editors/screen/key_input.h"

EFI_STATUS ShowHelpScreen(EditorScreen *Screen, MessagePackage Package, const UINT16 *Tokens, UINTN Count) {
  ClearEditorScreen(Screen);
  for (UINTN i = 0; i < Count && i < Screen->Rows; ++i)
    DrawScreenRow(Screen, i + 1, EditorMessage(Package, Tokens[i]), Screen->HighlightAttribute);
  Screen->Out->SetAttribute(Screen->Out, Screen->NormalAttribute);
  for (;;) {
    EFI_INPUT_KEY key;
    EFI_STATUS status = WaitEditorKey(Screen, &key);
    if (EFI_ERROR(status)) return status;
    if (ControlKeyOf(key) == kControlW) return EFI_SUCCESS;
  }
}
