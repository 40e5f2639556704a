// Ctrl-C signals the shell protocol's ExecutionBreak event; Ctrl-S asks the
// output to pause.
#include "shell/core/shell_keys.h"
#include "firmware/runtime/image.h"
#include "firmware/shell.h"
#include "shell/core/shell_state.h"
#include "shell/services/guids.h"
#include "shell/services/messages.h"

namespace {
// IsCtrl compares the whole state word, so Ctrl together with Shift, Alt or the other Ctrl key
// matches neither value.
constexpr UINT32 kLeftCtrl = EFI_SHIFT_STATE_VALID | EFI_LEFT_CONTROL_PRESSED;
constexpr UINT32 kRightCtrl = EFI_SHIFT_STATE_VALID | EFI_RIGHT_CONTROL_PRESSED;

bool IsCtrl(UINT32 State) { return State == kLeftCtrl || State == kRightCtrl; }
}  // namespace

// Takes a key in two forms: the letter with exactly one Ctrl key held, or the control character (3
// or 0x13) whatever the shift state. Any other key, or a null KeyData, is success without effect.
EFI_STATUS EFIAPI OnShellKey(EFI_KEY_DATA *KeyData) {
  if (!KeyData) return EFI_SUCCESS;
  CHAR16 c = KeyData->Key.UnicodeChar;
  UINT32 state = KeyData->KeyState.KeyShiftState;
  if ((c == u'c' && IsCtrl(state)) || c == 3) {
    EFI_SHELL_PROTOCOL *shell = ShellState.ShellProtocol;
    // A break needs the event to signal, while a pause below only sets a flag.
    if (!shell || !shell->ExecutionBreak) return EFI_UNSUPPORTED;
    rt::gBS->SignalEvent(shell->ExecutionBreak);
  } else if ((c == u's' && IsCtrl(state)) || c == 0x13) {
    ShellState.OutputPauseRequested = TRUE;
  }
  return EFI_SUCCESS;
}

EFI_STATUS RegisterBreakKeys(BOOLEAN PauseKeys) {
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *input = nullptr;
  if (!rt::gST->ConsoleInHandle ||
      EFI_ERROR(rt::gBS->OpenProtocol(rt::gST->ConsoleInHandle, &gTextInputExGuid, reinterpret_cast<VOID **>(&input),
                                      rt::gImageHandle, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL)) ||
      !input) {
    Print(ShellCoreMsg::STR_SHELL_NO_TEXT_INPUT_EX);
    return EFI_SUCCESS;
  }
  // Only the break keys depend on the event, so the pause keys can be registered without it.
  if (!PauseKeys && (!ShellState.ShellProtocol || !ShellState.ShellProtocol->ExecutionBreak)) return EFI_UNSUPPORTED;
  const CHAR16 letter = PauseKeys ? u's' : u'c';
  const CHAR16 control = PauseKeys ? 0x13 : 3;
  const struct {
    CHAR16 Char;
    UINT32 State;
  } keys[4] = {{letter, kLeftCtrl}, {letter, kRightCtrl}, {control, kLeftCtrl}, {control, kRightCtrl}};
  // Break keys own handle slots 0-3 and pause keys slots 4-7; SuspendPauseKeys relies on this
  // split.
  UINTN base = PauseKeys ? 4 : 0;
  for (UINTN i = 0; i < 4; ++i) {
    EFI_KEY_DATA data = {};
    data.Key.UnicodeChar = keys[i].Char;
    data.KeyState.KeyShiftState = keys[i].State;
    EFI_STATUS status = input->RegisterKeyNotify(input, &data, OnShellKey, &ShellState.BreakKeyHandles[base + i]);
    // Handles stored before the failure stay in their slots, where UnregisterBreakKeys finds them.
    if (EFI_ERROR(status)) return status;
  }
  return EFI_SUCCESS;
}

namespace {
// Unregisters the notifications of handles First to First + Count - 1;
// TRUE when one was registered.
BOOLEAN UnregisterKeyHandles(UINTN First, UINTN Count) {
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *input = nullptr;
  if (!rt::gST->ConsoleInHandle ||
      EFI_ERROR(rt::gBS->OpenProtocol(rt::gST->ConsoleInHandle, &gTextInputExGuid, reinterpret_cast<VOID **>(&input),
                                      rt::gImageHandle, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL)) ||
      !input)
    return FALSE;
  BOOLEAN any = FALSE;
  for (UINTN i = First; i < First + Count; ++i) {
    // A reference, so that clearing it below empties the slot and a second call does not
    // unregister the same handle twice.
    VOID *&handle = ShellState.BreakKeyHandles[i];
    if (handle) {
      input->UnregisterKeyNotify(input, handle);
      any = TRUE;
    }
    handle = nullptr;
  }
  return any;
}
}  // namespace

void UnregisterBreakKeys() { UnregisterKeyHandles(0, 8); }

BOOLEAN SuspendPauseKeys() {
  BOOLEAN suspended = UnregisterKeyHandles(4, 4);
  // Drops a pause asked for before the keys were removed, so that it does not linger into the
  // program that now takes Ctrl-S.
  ShellState.OutputPauseRequested = FALSE;
  return suspended;
}

void ResumePauseKeys() { RegisterBreakKeys(TRUE); }
