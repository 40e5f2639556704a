// Keys for the editors.
#pragma once
#include "firmware/simple_pointer.h"
#include "shell/editors/screen/editor_screen.h"

// A control character typed: 1 (Ctrl-A) to 26 (Ctrl-Z), else 0.
CHAR16 ControlKeyOf(const EFI_INPUT_KEY &Key);
constexpr CHAR16 kControlW = 23;

// Reads a key if one is there: EFI_NOT_READY when none.
EFI_STATUS ReadEditorKey(EditorScreen *Screen, EFI_INPUT_KEY *Key);
// Waits until a key comes and reads it. A console that cannot wait or read
// gives its error.
EFI_STATUS WaitEditorKey(EditorScreen *Screen, EFI_INPUT_KEY *Key);
// Waits until a key or, with Pointer, the pointer has something.
EFI_STATUS WaitEditorInput(EditorScreen *Screen, EFI_SIMPLE_POINTER_PROTOCOL *Pointer);
