// Reading keys for the editors.
#include "shell/editors/screen/key_input.h"

#include "firmware/runtime/image.h"

CHAR16 ControlKeyOf(const EFI_INPUT_KEY &Key) {
  return Key.ScanCode == SCAN_NULL && Key.UnicodeChar >= 1 && Key.UnicodeChar <= 26 ? Key.UnicodeChar : 0;
}

EFI_STATUS ReadEditorKey(EditorScreen *Screen, EFI_INPUT_KEY *Key) {
  *Key = EFI_INPUT_KEY{};
  return Screen->In->ReadKeyStroke(Screen->In, Key);
}

EFI_STATUS WaitEditorInput(EditorScreen *Screen, EFI_SIMPLE_POINTER_PROTOCOL *Pointer) {
  EFI_EVENT events[2] = {Screen->In->WaitForKey, Pointer ? Pointer->WaitForInput : nullptr};
  UINTN index = 0;
  return rt::gBS->WaitForEvent(events[1] ? 2 : 1, events, &index);
}

EFI_STATUS WaitEditorKey(EditorScreen *Screen, EFI_INPUT_KEY *Key) {
  for (;;) {
    EFI_STATUS status = ReadEditorKey(Screen, Key);
    if (status != EFI_NOT_READY) return status;
    status = WaitEditorInput(Screen, nullptr);
    if (EFI_ERROR(status)) return status;
  }
}
