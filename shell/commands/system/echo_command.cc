// echo: prints its arguments, or switches script-line echo on and off.
#include "firmware/runtime/image.h"
#include "shell/commands/system/system_args.h"
#include "shell/core/command_handlers.h"
#include "shell/core/shell_state.h"
#include "shell/services/messages.h"
#include "shell/services/text_util.h"

namespace {
// Either sets EchoEnabled, prints the arguments as one line, or, given none, reports the current
// setting. The flags are tested before the words, so with -on or -off any words are ignored, and
// -on wins if both are present. Every path after a successful parse ends at the same
// FreeParsedArgs.
const ArgTableEntry kEchoFlags[] = {{u"-on", KindSwitch}, {u"-off", KindSwitch}, {nullptr, KindEnd}};
}

SHELL_STATUS ShellCommandRunEcho(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  ParsedArgs *args = nullptr;
  SHELL_STATUS result = SHELL_SUCCESS;
  if (!ParseSystemCommandArgs(kEchoFlags, TRUE, MessagePackage::Level3, Level3Msg::STR_GEN_PROBLEM, u"echo",
                              &args, &result))
    return result;
  if (ArgsHasFlag(args, u"-?")) {
  } else if (ArgsHasFlag(args, u"-on")) {
    EchoEnabled = TRUE;
  } else if (ArgsHasFlag(args, u"-off")) {
    EchoEnabled = FALSE;
  } else if (ArgsCount(args) > 1) {
    CHAR16 *text = nullptr;
    UINTN size = 0;
    // Starts at 1 because position 0 is the command name. A blank is added before each word but
    // the first, and a failed append ends the loop through result, so no partial line is printed.
    for (UINTN i = 1; i < ArgsCount(args) && result == SHELL_SUCCESS; ++i) {
      const CHAR16 *word = ArgsPositional(args, i);
      if ((i > 1 && !AppendTextGrow(&text, &size, u" ", 1)) || !AppendTextGrow(&text, &size, word, StrLen(word)))
        result = SHELL_OUT_OF_RESOURCES;
    }
    if (result == SHELL_SUCCESS)
      PrintMessageAt(-1, -1, nullptr, Level3Msg::STR_ECHO_LINE, MessagePackage::Level3, text ? text : u"");
    rt::Free(text);
  } else {
    PrintMessageAt(-1, -1, nullptr, EchoEnabled ? Level3Msg::STR_ECHO_ON : Level3Msg::STR_ECHO_OFF,
                   MessagePackage::Level3);
  }
  FreeParsedArgs(args);
  return result;
}
