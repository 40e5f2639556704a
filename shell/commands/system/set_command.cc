// set: lists, shows, sets and deletes environment variables.
#include "firmware/runtime/image.h"
#include "firmware/shell.h"
#include "shell/core/command_handlers.h"
#include "shell/core/shell_state.h"
#include "shell/services/command_run.h"
#include "shell/services/messages.h"
#include "shell/services/text_util.h"

namespace {
const ArgTableEntry kSetFlags[] = {{u"-d", KindSwitchValue}, {u"-v", KindSwitch}, {nullptr, KindEnd}};
constexpr const CHAR16 *kName = u"set";
constexpr CommandSpec kSet = {.Name = kName, .Flags = kSetFlags};

void PrintVariable(const CHAR16 *Name, const CHAR16 *Value) {
  Print(Level2Msg::STR_SET_DISP, Name, Value);
}

SHELL_STATUS RunSet(const ParsedArgs *Args) {
  EFI_SHELL_PROTOCOL *shell = ShellState.ShellProtocol;
  UINTN count = ArgsCount(Args);
  bool remove = ArgsHasFlag(Args, u"-d");
  BOOLEAN isVolatile = ArgsHasFlag(Args, u"-v");
  if (count > 3 || (remove && count > 1)) {
    Print(Level2Msg::STR_GEN_TOO_MANY, kName);
    return SHELL_INVALID_PARAMETER;
  }
  if (!shell) return SHELL_UNSUPPORTED;
  if (remove) {
    const CHAR16 *name = ArgsFlagValue(Args, u"-d");
    if (!name || !*name) {
      Print(Level2Msg::STR_GEN_NO_VALUE, kName, u"-d");
      return SHELL_INVALID_PARAMETER;
    }
    if (EFI_ERROR(shell->SetEnv(name, u"", isVolatile))) {
      Print(Level2Msg::STR_SET_ERROR_DELETE, kName, name);
      return SHELL_DEVICE_ERROR;
    }
    return SHELL_SUCCESS;
  }
  if (count <= 1) {
    const CHAR16 *names = shell->GetEnv(nullptr);
    for (const CHAR16 *name = names; name && *name; name += StrLen(name) + 1) {
      const CHAR16 *value = shell->GetEnv(name);
      PrintVariable(name, value ? value : u"");
    }
    return SHELL_SUCCESS;
  }
  const CHAR16 *name = ArgsPositional(Args, 1);
  if (count == 3) {
    EFI_STATUS status = shell->SetEnv(name, ArgsPositional(Args, 2), isVolatile);
    if (EFI_ERROR(status)) {
      Print(Level2Msg::STR_SET_ERROR_SET, kName, name);
      return static_cast<SHELL_STATUS>(status & 0xFFFFFFFFu);
    }
    return SHELL_SUCCESS;
  }
  const CHAR16 *value = shell->GetEnv(name);
  if (value)
    PrintVariable(name, value);
  else
    Print(Level2Msg::STR_SET_NOT_DEFINED, kName, name);
  return SHELL_SUCCESS;
}
}  // namespace

SHELL_STATUS ShellCommandRunSet(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kSet, Level2Msg::STR_GEN_PROBLEM, RunSet);
}
