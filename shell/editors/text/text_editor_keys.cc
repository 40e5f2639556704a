// The text editor's key map: control keys, characters, cursor keys and the
// function keys of its menu; and the mouse.
#include "shell/editors/screen/key_input.h"
#include "shell/editors/screen/menu.h"
#include "shell/editors/text/text_editor.h"
#include "shell/messages/message_tokens.h"

namespace {

using TextMenuItem = MenuItem<TextEditor>;

// F1 to F10, in this order. The tenth item's key is F10 (the one that runs
// it); F11 and F12 have no item.
const TextMenuItem kMainMenu[] = {
    {Debug1Msg::STR_EDIT_MENU_GO_TO_LINE, Debug1Msg::STR_EDIT_KEY_F1, GoToLinePrompted},
    {Debug1Msg::STR_EDIT_MENU_SAVE_FILE, Debug1Msg::STR_EDIT_KEY_F2, SaveFilePrompted},
    {Debug1Msg::STR_EDIT_MENU_EXIT, Debug1Msg::STR_EDIT_KEY_F3, ExitEditorPrompted},
    {Debug1Msg::STR_EDIT_MENU_SEARCH, Debug1Msg::STR_EDIT_KEY_F4, SearchPrompted},
    {Debug1Msg::STR_EDIT_MENU_SEARCH_REPLACE, Debug1Msg::STR_EDIT_KEY_F5, SearchReplacePrompted},
    {Debug1Msg::STR_EDIT_MENU_CUT_LINE, Debug1Msg::STR_EDIT_KEY_F6, CutLineCommand},
    {Debug1Msg::STR_EDIT_MENU_PASTE_LINE, Debug1Msg::STR_EDIT_KEY_F7, PasteLineCommand},
    {Debug1Msg::STR_EDIT_MENU_OPEN_FILE, Debug1Msg::STR_EDIT_KEY_F8, OpenFilePrompted},
    {Debug1Msg::STR_EDIT_MENU_FILE_TYPE, Debug1Msg::STR_EDIT_KEY_F9, SwitchFileTypeCommand},
    {Debug1Msg::STR_EDIT_MENU_FILE_TYPE, Debug1Msg::STR_EDIT_KEY_F10, SwitchFileTypeCommand},
};

using Operation = EFI_STATUS (*)(TextEditor *);

// By control character, 1 (Ctrl-A) to 26 (Ctrl-Z); null: not a command.
Operation ControlKeyOperation(CHAR16 Control) {
  switch (Control) {
    case 'E' - '@': return ShowTextEditorHelp;
    case 'F' - '@': return SearchPrompted;
    case 'G' - '@': return GoToLinePrompted;
    case 'K' - '@': return CutLineCommand;
    case 'O' - '@': return OpenFilePrompted;
    case 'Q' - '@': return ExitEditorPrompted;
    case 'R' - '@': return SearchReplacePrompted;
    case 'S' - '@': return SaveFilePrompted;
    case 'T' - '@': return SwitchFileTypeCommand;
    case 'U' - '@': return PasteLineCommand;
    default: return nullptr;
  }
}

UINTN PageRows(const TextEditor *Editor) {
  return Editor->Screen.Rows > 2 ? Editor->Screen.Rows - 2 : 1;
}

EFI_STATUS UnknownCommand(TextEditor *Editor) {
  SetBufferStatus(&Editor->Buffer, Debug1Msg::STR_EDIT_UNKNOWN_COMMAND);
  return EFI_SUCCESS;
}

EFI_STATUS HandleScanCode(TextEditor *Editor, UINT16 ScanCode) {
  FileBuffer *buffer = &Editor->Buffer;
  switch (ScanCode) {
    case SCAN_UP: MoveCursorUp(buffer); return EFI_SUCCESS;
    case SCAN_DOWN: MoveCursorDown(buffer); return EFI_SUCCESS;
    case SCAN_RIGHT: MoveCursorRight(buffer); return EFI_SUCCESS;
    case SCAN_LEFT: MoveCursorLeft(buffer); return EFI_SUCCESS;
    case SCAN_HOME: MoveCursorHome(buffer); return EFI_SUCCESS;
    case SCAN_END: MoveCursorEnd(buffer); return EFI_SUCCESS;
    case SCAN_PAGE_UP: MoveCursorPageUp(buffer, PageRows(Editor)); return EFI_SUCCESS;
    case SCAN_PAGE_DOWN: MoveCursorPageDown(buffer, PageRows(Editor)); return EFI_SUCCESS;
    case SCAN_INSERT: buffer->InsertMode = !buffer->InsertMode; return EFI_SUCCESS;
    case SCAN_DELETE: {
      EFI_STATUS status = DeleteAtCursor(buffer);
      return status == EFI_WRITE_PROTECTED ? EFI_SUCCESS : status;
    }
    default: break;
  }
  if (const TextMenuItem *item = MenuItemForKey(kMainMenu, ScanCode)) return item->Run(Editor);
  return UnknownCommand(Editor);
}

// A refusal the status bar already tells is no failure of the loop.
EFI_STATUS Told(EFI_STATUS Status) {
  return Status == EFI_WRITE_PROTECTED || Status == EFI_UNSUPPORTED || Status == EFI_NOT_FOUND ? EFI_SUCCESS
                                                                                              : Status;
}

}  // namespace

EFI_STATUS HandleTextEditorKey(TextEditor *Editor, const EFI_INPUT_KEY &Key) {
  if (Operation run = ControlKeyOperation(ControlKeyOf(Key))) return Told(run(Editor));
  if (Key.ScanCode == SCAN_NULL) return Told(TypeCharacter(&Editor->Buffer, Key.UnicodeChar));
  return Told(HandleScanCode(Editor, Key.ScanCode));
}

void HandlePointerState(TextEditor *Editor, const EFI_SIMPLE_POINTER_STATE &State) {
  EditorPointer &pointer = Editor->Pointer;
  const EFI_SIMPLE_POINTER_MODE *mode = pointer.Protocol->Mode;
  MovePointer(&pointer, State, mode ? mode->ResolutionX : 0, mode ? mode->ResolutionY : 0, Editor->Screen.Rows,
              Editor->Screen.Columns);
  if (!State.LeftButton) return;
  FileBuffer &buffer = Editor->Buffer;
  // The line shown under the mouse, at most the last; MoveCursorTo clamps
  // the row and the column to the document.
  MoveCursorTo(&buffer, buffer.ViewOrigin.Row + pointer.Row - 2, buffer.ViewOrigin.Column + pointer.Column - 1);
}
