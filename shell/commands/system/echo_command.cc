// echo: prints its arguments, or switches script-line echo on and off.
#include "firmware/runtime/image.h"
#include "shell/core/command_handlers.h"
#include "shell/core/shell_state.h"
#include "shell/services/command_run.h"
#include "shell/services/messages.h"
#include "shell/services/text_util.h"

namespace {
const ArgTableEntry kEchoFlags[] = {{u"-on", KindSwitch}, {u"-off", KindSwitch}, {nullptr, KindEnd}};
constexpr CommandSpec kEcho = {.Name = u"echo", .Flags = kEchoFlags, .NumbersAreValues = TRUE};

SHELL_STATUS RunEcho(const ParsedArgs *Args) {
  if (ArgsHasFlag(Args, u"-on")) {
    EchoEnabled = TRUE;
  } else if (ArgsHasFlag(Args, u"-off")) {
    EchoEnabled = FALSE;
  } else if (ArgsCount(Args) > 1) {
    // The words joined by single spaces, sized first and copied once; the
    // package lists its items newest first, so the words are walked from
    // its tail.
    auto words = [&](auto Visit) {
      for (ListEntry *link = Args->Items.Prev; link != &Args->Items; link = link->Prev) {
        const ParsedArg *item = LIST_RECORD(link, ParsedArg, Link);
        if (item->Kind == KindPositional && item->PositionNumber >= 1) Visit(item->Value);
      }
    };
    UINTN length = 0;
    words([&](const CHAR16 *Word) { length += StrLen(Word) + 1; });
    CHAR16 shortText[256];
    CHAR16 *text = length <= sizeof(shortText) / sizeof(CHAR16)
                       ? shortText
                       : static_cast<CHAR16 *>(rt::Allocate(length * sizeof(CHAR16)));
    if (!text) return SHELL_OUT_OF_RESOURCES;
    UINTN at = 0;
    bool first = true;
    words([&](const CHAR16 *Word) {
      if (!first) text[at++] = u' ';
      first = false;
      while (*Word) text[at++] = *Word++;
    });
    text[at] = 0;
    Print(Level3Msg::STR_ECHO_LINE, text);
    if (text != shortText) rt::Free(text);
  } else {
    Print(EchoEnabled ? Level3Msg::STR_ECHO_ON : Level3Msg::STR_ECHO_OFF);
  }
  return SHELL_SUCCESS;
}
}  // namespace

SHELL_STATUS ShellCommandRunEcho(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kEcho, Level3Msg::STR_GEN_PROBLEM, RunEcho);
}
