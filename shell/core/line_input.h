// The interactive line editor behind the console standard input: editing in
// place over several screen rows, insert/overwrite, the history of entered
// lines (ShellState.LineHistory), file-name completion with Tab and
// scrolling back through the console logger with Page Up/Page Down.
#pragma once
#include "firmware/uefi_base.h"

// Reads one edited line from the console into Buffer (*BufferSize bytes).
// On success *BufferSize is the line's size in bytes without terminator and
// the text is terminated. Below 4 bytes: *BufferSize becomes 4 and the result
// is EFI_BUFFER_TOO_SMALL. A console read error empties the line and is
// returned. A non-empty line is remembered in the history.
EFI_STATUS ReadCommandLine(UINTN *BufferSize, CHAR16 *Buffer);

// Frees every history entry (clean-up).
void FreeLineHistory();
