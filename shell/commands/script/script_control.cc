// Helpers shared by the script control-flow commands.
#include "shell/commands/script/script_control.h"

#include "shell/services/messages.h"
#include "firmware/runtime/image.h"
#include "shell/core/shell_state.h"
#include "shell/services/param_parser.h"

// Gives the script commands their arguments, their shared error reports and one way of parsing.
// The argument accessors read ShellState on each call, so they follow whichever parameters
// instance is installed at that moment. Argc is reported as 0 when there is no Argv, so a caller
// that checks the count first does not index a null array.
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

SHELL_STATUS ParseScriptCommand(const CHAR16 *Command, const ArgTableEntry *Table,
                                ParsedArgs **Package) {
  *Package = nullptr;
  CHAR16 *Problem = nullptr;
  EFI_STATUS Status = ParseCommandLine(Table, Package, &Problem, TRUE);
  if (Status == EFI_VOLUME_CORRUPTED) {
    Print(Level1Msg::STR_GEN_PROBLEM, Command, Problem ? Problem : u"");
    rt::Free(Problem);
    return SHELL_INVALID_PARAMETER;
  }
  rt::Free(Problem);
  if (EFI_ERROR(Status)) {
    if (*Package) FreeParsedArgs(*Package);
    *Package = nullptr;
  }
  return SHELL_SUCCESS;
}
