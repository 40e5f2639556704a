// Console line input: printable keys are echoed and stored, backspace
// removes the last character, Enter ends the line.
#include "shell/core/line_input.h"
#include "firmware/runtime/image.h"
#include "firmware/simple_text.h"
#include "shell/core/shell_state.h"

namespace {
// Typed keys are shown unless the console output is off (-noconsoleout).
void Echo(const CHAR16 *Text) {
  if (rt::gST->ConOut && !ShellState.StartupFlags.ConsoleOutOff) rt::gST->ConOut->OutputString(rt::gST->ConOut, const_cast<CHAR16 *>(Text));
}
}  // namespace

EFI_STATUS ReadConsoleLine(CHAR16 *Buffer, UINTN *BufferSize) {
  if (!Buffer || !BufferSize || *BufferSize < sizeof(CHAR16)) return EFI_INVALID_PARAMETER;
  UINTN room = *BufferSize / sizeof(CHAR16) - 1;
  UINTN count = 0;
  Buffer[0] = 0;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *in = rt::gST->ConIn;
  if (!in) return EFI_NOT_READY;
  for (;;) {
    EFI_INPUT_KEY key = {};
    EFI_STATUS status = in->ReadKeyStroke(in, &key);
    if (status == EFI_NOT_READY) {
      UINTN index = 0;
      status = rt::gBS->WaitForEvent(1, &in->WaitForKey, &index);
      if (EFI_ERROR(status)) return status;
      continue;
    }
    if (EFI_ERROR(status)) return status;
    CHAR16 c = key.UnicodeChar;
    if (c == u'\r' || c == u'\n') {
      Echo(u"\r\n");
      break;
    }
    if (c == 0x08) {
      if (count) {
        --count;
        Echo(u"\b \b");
      }
      continue;
    }
    if ((c < 0x20 && c != u'\t') || c == 0x7F || count >= room) continue;
    Buffer[count++] = c;
    CHAR16 echo[2] = {c, 0};
    Echo(echo);
  }
  Buffer[count] = 0;
  *BufferSize = count * sizeof(CHAR16);
  return EFI_SUCCESS;
}
