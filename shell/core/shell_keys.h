// The Ctrl-C (break) and Ctrl-S (pause) key notifications.
#pragma once
#include "firmware/simple_text.h"

// Registers the four break keys (PauseKeys FALSE) or the four pause keys
// (TRUE) on the console input. Without a text-input-ex protocol the message
// is printed and the result is success.
EFI_STATUS RegisterBreakKeys(BOOLEAN PauseKeys);
// Unregisters every notification registered above.
void UnregisterBreakKeys();
// The notification function.
EFI_STATUS EFIAPI OnShellKey(EFI_KEY_DATA *KeyData);
// Unregisters the pause keys for a program that takes Ctrl-S itself (the
// editors); TRUE when they were registered, and ResumePauseKeys registers
// them again.
BOOLEAN SuspendPauseKeys();
void ResumePauseKeys();
