// exit: ends the running script (/b) or the shell, with a code.
#include "shell/commands/script/script_common.h"
#include "shell/core/command_handlers.h"
#include "shell/core/shell_state.h"
#include "shell/services/command_run.h"
#include "shell/services/messages.h"
#include "shell/services/shell_protocol.h"
#include "shell/services/text_util.h"

namespace {
const ArgTableEntry kExitFlags[] = {{u"/b", KindSwitch}, {nullptr, KindEnd}};
constexpr CommandSpec kExit = {.Name = u"exit", .Flags = kExitFlags, .NumbersAreValues = TRUE, .RunOnHelp = TRUE};

SHELL_STATUS RunExit(const ParsedArgs *Args) {
  UINT64 code = 0;
  const CHAR16 *text = ArgsPositional(Args, 1);
  if (text && EFI_ERROR(ConvertTextToUint64(text, &code, FALSE, FALSE))) {
    Print(Level1Msg::STR_GEN_PARAM_INV, kExit.Name, text);
    return SHELL_INVALID_PARAMETER;
  }
  ToggleExitRequest(BatchIsActive() && ArgsHasFlag(Args, u"/b"), code);
  return SHELL_SUCCESS;
}
}  // namespace

SHELL_STATUS ShellCommandRunExit(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kExit, Level1Msg::STR_GEN_PROBLEM, RunExit);
}
