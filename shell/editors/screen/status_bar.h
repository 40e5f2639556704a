// The editors' status bar on the last row, in reverse video: the cursor's
// row and column (when known), the status message of the moment, and at
// column Columns - 20 the insert/overwrite mode with the help key.
#pragma once
#include "shell/editors/screen/editor_screen.h"

struct StatusBarState {
  UINTN Row;       // 0: position unknown (not shown)
  UINTN Column;
  const CHAR16 *Message;  // null or empty: none
  BOOLEAN InsertMode;
};

void DrawStatusBar(EditorScreen *Screen, const StatusBarState &State);

// A status message: Token of Package formatted with Number (for its %d);
// the text is new (caller frees), null when out of memory.
CHAR16 *FormatStatusMessage(MessagePackage Package, UINT16 Token, UINTN Number);
