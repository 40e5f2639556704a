// The editors' help screen: rows of text highlighted from the top of the
// screen until the user types Ctrl-W.
#pragma once
#include "shell/editors/screen/editor_screen.h"

// Draws the messages Tokens (Count of them, of Package) one per row from row
// 1 over a cleared screen, and reads keys until Ctrl-W. The caller redraws
// the whole screen afterwards. A console error is returned.
EFI_STATUS ShowHelpScreen(EditorScreen *Screen, MessagePackage Package, const UINT16 *Tokens, UINTN Count);
