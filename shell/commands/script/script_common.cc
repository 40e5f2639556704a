// Helpers shared by the script control-flow commands.
#include "shell/commands/script/script_common.h"

#include "shell/services/messages.h"
#include "firmware/runtime/image.h"
#include "shell/core/shell_state.h"

CHAR16 **CommandArgv() {
  return ShellState.ShellParameters ? ShellState.ShellParameters->Argv : nullptr;
}

UINTN CommandArgc() {
  return ShellState.ShellParameters && ShellState.ShellParameters->Argv
             ? ShellState.ShellParameters->Argc
             : 0;
}

SHELL_STATUS ReportOutsideScript(const CHAR16 *Command) {
  Print(Level1Msg::STR_NO_SCRIPT, Command);
  return SHELL_UNSUPPORTED;
}

SHELL_STATUS ReportTooManyArguments(const CHAR16 *Command) {
  Print(Level1Msg::STR_GEN_TOO_MANY, Command);
  return SHELL_INVALID_PARAMETER;
}

void ReportNoMatch(const CHAR16 *Wanted, const CHAR16 *Statement) {
  RunningScript *Script = CurrentScript();
  UINT32 Line = Script && Script->CurrentLine ? static_cast<UINT32>(Script->CurrentLine->LineNumber)
                                              : 0;
  Print(Level1Msg::STR_SYNTAX_NO_MATCHING, Wanted, Statement, Line);
}
