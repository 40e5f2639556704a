// The editors' title bar on row 1, in reverse video: the title, the file
// name's last path component (longer than 20 characters: its first 17 and
// "...   "), what the editor tells about the buffer (the text editor's file
// type, the hex editor's offset and size), the read-only mark and the
// modified mark.
#pragma once
#include "shell/editors/screen/editor_screen.h"

struct TitleBarState {
  const CHAR16 *Title;
  const CHAR16 *FileName;  // null: no name
  const CHAR16 *Info;      // shown after the name as it is
  BOOLEAN ReadOnly;
  BOOLEAN Modified;
};

void DrawTitleBar(EditorScreen *Screen, const TitleBarState &State);
// The last path component of Name: what follows its last backslash or colon.
const CHAR16 *FileNameComponent(const CHAR16 *Name);
