// The text editor's life: start-up of the screen and the document, the
// main loop over keys and the mouse, and the end.
#include "shell/editors/text/text_editor.h"

#include "firmware/runtime/image.h"
#include "shell/editors/screen/console_takeover.h"
#include "shell/editors/screen/key_input.h"
#include "shell/editors/screen/status_bar.h"
#include "shell/editors/text/file_names.h"
#include "shell/messages/message_tokens.h"
#include "shell/services/messages.h"

namespace {

constexpr UINTN kRefreshStallMicroseconds = 50;

SHELL_STATUS ShellStatusOf(EFI_STATUS Status) {
  return static_cast<SHELL_STATUS>(Status & 0xFFFFFFFFu);
}

// Starts the screen and the document; on failure prints which part failed.
EFI_STATUS StartEditor(TextEditor *Editor) {
  EFI_STATUS status = OpenEditorScreen(&Editor->Screen);
  if (EFI_ERROR(status)) {
    Print(Debug1Msg::STR_EDIT_MAIN_INIT_FAILED_TITLEBAR);
    return status;
  }
  status = InitializeFileBuffer(&Editor->Buffer);
  if (EFI_ERROR(status)) {
    CloseEditorScreen(&Editor->Screen);
    Print(Debug1Msg::STR_EDIT_MAIN_INIT_FAILED_FILEBUFFER);
    return status;
  }
  FindEditorPointer(&Editor->Pointer, 2, 1);
  Editor->RedrawAll = TRUE;
  return EFI_SUCCESS;
}

// One pass: draw, the mouse's news, one key if there is one. FALSE when
// the editor ends (*Failure: the status that ended it, EFI_SUCCESS for exit).
bool RunOnePass(TextEditor *Editor, EFI_STATUS *Failure) {
  rt::gBS->Stall(kRefreshStallMicroseconds);
  RefreshTextEditor(Editor);
  EFI_SIMPLE_POINTER_STATE state;
  const bool pointerMoved = ReadPointerState(&Editor->Pointer, &state);
  if (pointerMoved) HandlePointerState(Editor, state);
  EFI_INPUT_KEY key;
  EFI_STATUS status = ReadEditorKey(&Editor->Screen, &key);
  if (status == EFI_NOT_READY && pointerMoved) return true;
  if (status == EFI_NOT_READY) {
    // Nothing to do until a key or the mouse comes.
    status = WaitEditorInput(&Editor->Screen, Editor->Pointer.Protocol);
    if (EFI_ERROR(status)) {
      *Failure = status;
      return false;
    }
    return true;
  }
  if (EFI_ERROR(status)) {
    *Failure = status;
    return false;
  }
  status = HandleTextEditorKey(Editor, key);
  if (status == EFI_OUT_OF_RESOURCES) {
    *Failure = status;
    return false;
  }
  if (EFI_ERROR(status) && Editor->Buffer.StatusToken == 0)
    SetBufferStatus(&Editor->Buffer, Debug1Msg::STR_EDIT_DISK_ERROR_TRY_AGAIN);
  return !Editor->ExitRequested;
}

}  // namespace

SHELL_STATUS RunTextEditor(const CHAR16 *FileName) {
  ConsoleTakeover console;
  TextEditor editor{};
  EFI_STATUS status = StartEditor(&editor);
  if (EFI_ERROR(status)) {
    Print(Debug1Msg::STR_EDIT_MAIN_INIT_FAILED);
    return ShellStatusOf(status);
  }
  OwnedPool<CHAR16> newName;
  if (!FileName) {
    newName.reset(NewFileName(u"txt"));
    FileName = newName.get();
  }
  // What ended the editor: a failed load, which skips the loop, or what
  // ended the loop (EFI_SUCCESS when the user left).
  EFI_STATUS ended = FileName ? LoadFileIntoBuffer(&editor.Buffer, FileName, FALSE) : EFI_OUT_OF_RESOURCES;
  if (!EFI_ERROR(ended))
    while (RunOnePass(&editor, &ended)) {
    }

  CloseEditorScreen(&editor.Screen);
  FreeTextLine(editor.Clipboard);
  const UINT16 pending = editor.Buffer.StatusToken;
  const UINTN pendingNumber = editor.Buffer.StatusNumber;
  ReleaseFileBuffer(&editor.Buffer);
  if (ended == EFI_OUT_OF_RESOURCES) {
    Print(Debug1Msg::STR_EDIT_MEMORY_ALLOCATION_FAILED, u"edit");
    return SHELL_OUT_OF_RESOURCES;
  }
  if (pending) {
    OwnedPool<CHAR16> text(FormatStatusMessage(MessagePackage::Debug1, pending, pendingNumber));
    if (text) Print(Debug1Msg::STR_EDIT_PENDING_STATUS, text.get());
  }
  return ShellStatusOf(ended);
}
