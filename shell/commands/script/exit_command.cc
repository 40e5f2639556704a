// exit: ends the running script (/b) or the shell, with a code.
#include "shell/commands/script/script_control.h"
#include "shell/services/messages.h"
#include "shell/core/shell_state.h"
#include "shell/services/param_parser.h"
#include "shell/services/shell_protocol.h"
#include "shell/services/text_util.h"

namespace {
const ArgTableEntry kExitFlags[] = {{u"/b", KindSwitch}, {nullptr, KindEnd}};
}

SHELL_STATUS ShellCommandRunExit(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  ParsedArgs *Package = nullptr;
  SHELL_STATUS Status = ParseScriptCommand(u"exit", kExitFlags, &Package);
  if (Status != SHELL_SUCCESS || !Package) return Status;
  UINT64 Code = 0;
  const CHAR16 *Text = ArgsPositional(Package, 1);
  if (Text && EFI_ERROR(ConvertTextToUint64(Text, &Code, FALSE, FALSE))) {
    Print(Level1Msg::STR_GEN_PARAM_INV, u"exit", Text);
    FreeParsedArgs(Package);
    return SHELL_INVALID_PARAMETER;
  }
  BOOLEAN ScriptOnly = BatchIsActive() && ArgsHasFlag(Package, u"/b");
  FreeParsedArgs(Package);
  ToggleExitRequest(ScriptOnly, Code);
  return SHELL_SUCCESS;
}
