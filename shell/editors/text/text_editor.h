// The full-screen text editor (the edit command): the document of
// file_buffer.h on the editors' screen, with the title bar, the text area,
// the status bar and its prompts, the key map, the help screen and the
// mouse.
#pragma once
#include "firmware/runtime/owned_pool.h"
#include "shell/core/shell_status.h"
#include "shell/editors/screen/editor_screen.h"
#include "shell/editors/screen/pointer.h"
#include "shell/editors/text/file_buffer.h"

struct TextEditor {
  EditorScreen Screen;
  FileBuffer Buffer;
  TextLine *Clipboard;  // owned: the cut line, or null
  EditorPointer Pointer;
  BOOLEAN ExitRequested;
  BOOLEAN RedrawAll;  // the whole screen (after the help screen, at start)
  // What the screen shows, for drawing only what changed.
  struct {
    BOOLEAN Valid;
    OwnedPool<CHAR16> FileName;
    EditFileType FileType;
    BOOLEAN ReadOnly;
    BOOLEAN Modified;
    TextPosition Cursor;
    BOOLEAN InsertMode;
    BOOLEAN Message;  // a status message is on the bar
    UINTN PointerRow;  // the mouse cell drawn reversed, 0 for none
    UINTN PointerColumn;
  } Shown;
};

// Runs the editor on FileName (null: a new "NewFile%d.txt") until the user
// leaves it; what it still has to say is printed after the screen is
// cleared. The failure of a load that keeps the editor from starting is
// returned as its status.
SHELL_STATUS RunTextEditor(const CHAR16 *FileName);

// ---- Within the editor ---------------------------------------------------------
// Draws what changed (everything with RedrawAll), the status message once,
// and puts the cursor on the cursor's cell.
void RefreshTextEditor(TextEditor *Editor);
// One key: the control keys, the characters, the cursor keys and the
// function keys of the menu.
EFI_STATUS HandleTextEditorKey(TextEditor *Editor, const EFI_INPUT_KEY &Key);
// The pointer's news: the mouse cell moves; the left button puts the cursor
// on the text under it.
void HandlePointerState(TextEditor *Editor, const EFI_SIMPLE_POINTER_STATE &State);

// The operations of the menu and the control keys, asking what they need on
// the status bar's row.
EFI_STATUS GoToLinePrompted(TextEditor *Editor);
EFI_STATUS SaveFilePrompted(TextEditor *Editor);
EFI_STATUS ExitEditorPrompted(TextEditor *Editor);
EFI_STATUS SearchPrompted(TextEditor *Editor);
EFI_STATUS SearchReplacePrompted(TextEditor *Editor);
EFI_STATUS OpenFilePrompted(TextEditor *Editor);
EFI_STATUS CutLineCommand(TextEditor *Editor);
EFI_STATUS PasteLineCommand(TextEditor *Editor);
EFI_STATUS SwitchFileTypeCommand(TextEditor *Editor);
EFI_STATUS ShowTextEditorHelp(TextEditor *Editor);
