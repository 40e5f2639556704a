// alias: lists, shows, defines and deletes aliases.
#include "firmware/runtime/image.h"
#include "firmware/shell.h"
#include "shell/core/command_handlers.h"
#include "shell/core/environment.h"
#include "shell/core/shell_state.h"
#include "shell/services/command_run.h"
#include "shell/services/messages.h"
#include "shell/services/text_util.h"

namespace {
const ArgTableEntry kAliasFlags[] = {{u"-v", KindSwitch}, {u"-d", KindSwitch}, {nullptr, KindEnd}};
constexpr const CHAR16 *kName = u"alias";
constexpr CommandSpec kAlias = {.Name = kName, .Flags = kAliasFlags, .RunOnHelp = TRUE};

// Prints the listing line of Alias; FALSE when it does not exist.
bool PrintAlias(EFI_SHELL_PROTOCOL *Shell, const CHAR16 *Alias) {
  BOOLEAN isVolatile = FALSE;
  const CHAR16 *command = Shell->GetAlias(Alias, &isVolatile);
  if (!command) return false;
  CHAR16 marker = isVolatile && !IsDefaultAliasName(Alias) ? u'*' : u' ';
  Print(Level3Msg::STR_ALIAS_OUTPUT, static_cast<int>(marker), Alias, command);
  return true;
}

SHELL_STATUS RunAlias(const ParsedArgs *Args) {
  EFI_SHELL_PROTOCOL *shell = ShellState.ShellProtocol;
  UINTN count = ArgsCount(Args);
  if (count > 3) {
    Print(Level3Msg::STR_GEN_TOO_MANY, kName);
    return SHELL_INVALID_PARAMETER;
  }
  if (!shell) return SHELL_UNSUPPORTED;
  if (count <= 1 && !ArgsHasFlag(Args, u"-d")) {
    const CHAR16 *names = shell->GetAlias(nullptr, nullptr);
    CHAR16 *list = names ? StrDup(names) : nullptr;
    if (names && !list) return SHELL_OUT_OF_RESOURCES;
    for (CHAR16 *start = list; start && *start;) {
      CHAR16 *end = start;
      while (*end && *end != u';') ++end;
      bool more = *end != 0;
      *end = 0;
      if (*start) PrintAlias(shell, start);
      start = more ? end + 1 : end;
    }
    rt::Free(list);
    return SHELL_SUCCESS;
  }
  const CHAR16 *alias = ArgsPositional(Args, 1);
  if (ArgsHasFlag(Args, u"-d")) {
    // The alias goes in as Command with no Alias: that is a deletion (with
    // the alias as Alias and no Command nothing would be deleted).
    if (alias) shell->SetAlias(alias, nullptr, TRUE, FALSE);
    return SHELL_SUCCESS;
  }
  if (count == 3) {
    CHAR16 *command = StrDup(ArgsPositional(Args, 2));
    if (!command) return SHELL_OUT_OF_RESOURCES;
    UINTN length = StrLen(command);
    if (length >= 2 && command[0] == u'"' && command[length - 1] == u'"') {
      command[length - 1] = 0;
      for (UINTN i = 0; i < length; ++i) command[i] = command[i + 1];
    }
    EFI_STATUS status = shell->SetAlias(command, alias, FALSE, ArgsHasFlag(Args, u"-v"));
    rt::Free(command);
    if (status == EFI_ACCESS_DENIED) {
      Print(Level3Msg::STR_ALIAS_ACCESS_DENIED, kName);
      return SHELL_ACCESS_DENIED;
    }
    if (EFI_ERROR(status)) {
      Print(Level3Msg::STR_ALIAS_STATUS, kName, status);
      return SHELL_DEVICE_ERROR;
    }
    return SHELL_SUCCESS;
  }
  if (!PrintAlias(shell, alias)) {
    Print(Level3Msg::STR_GEN_PARAM_INV, kName, alias);
    return SHELL_INVALID_PARAMETER;
  }
  return SHELL_SUCCESS;
}
}  // namespace

SHELL_STATUS ShellCommandRunAlias(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kAlias, Level3Msg::STR_GEN_PROBLEM, RunAlias);
}
