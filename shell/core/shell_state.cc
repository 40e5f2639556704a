// The shell's global state records and the free-later list.
#include "shell/core/shell_state.h"
#include "firmware/runtime/image.h"

ShellStateRecord ShellState;
ExitRequestRecord ExitRequest;
BOOLEAN EchoEnabled = TRUE;

void ToggleExitRequest(BOOLEAN ScriptOnly, UINT64 Code) {
  // Has to come before the inversion below, as it tests the old state. From no pending exit, a
  // call with TRUE sets both flags; a second call clears both.
  ExitRequest.ScriptOnly = ExitRequest.ExitPending ? FALSE : ScriptOnly;
  ExitRequest.ExitPending = !ExitRequest.ExitPending;
  ExitRequest.RequestedCode = Code;
}

namespace {
struct FreeLaterEntry {
  ListEntry Link;
  VOID *Buffer;
};
}  // namespace

EFI_STATUS FreeLater(VOID *Buffer) {
  if (!Buffer) return EFI_SUCCESS;
  InitListOnce(&ShellState.FreeLaterList);
  // The link lives in a small record of its own, so the buffer can be any pool memory and needs no
  // room for list fields.
  FreeLaterEntry *entry = static_cast<FreeLaterEntry *>(rt::Allocate(sizeof(FreeLaterEntry)));
  if (!entry) return EFI_OUT_OF_RESOURCES;
  entry->Buffer = Buffer;
  InsertTail(&ShellState.FreeLaterList, &entry->Link);
  return EFI_SUCCESS;
}

CHAR16 *HandOutFreeLater(CHAR16 *Text) {
  if (!Text) return nullptr;
  if (EFI_ERROR(FreeLater(Text))) {
    rt::Free(Text);
    return nullptr;
  }
  return Text;
}

void FreeLaterRelease(ListEntry *List) {
  if (!List) return;
  // The safe form fetches the next entry in advance, because the current one is freed inside the
  // loop.
  LIST_FOR_EACH_SAFE(e, next, List) {
    FreeLaterEntry *entry = LIST_RECORD(e, FreeLaterEntry, Link);
    RemoveEntry(e);
    rt::Free(entry->Buffer);
    rt::Free(entry);
  }
}

PipeStage *ActivePipeStage() {
  if (IsListEmpty(&ShellState.PipeStack)) return nullptr;
  // The stack's newest stage is at the front, so the head's Next is the one wanted.
  return LIST_RECORD(ShellState.PipeStack.Next, PipeStage, Link);
}
