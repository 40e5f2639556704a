// goto: jumps to a label line of the running script.
#include "firmware/runtime/image.h"
#include "shell/commands/script/script_control.h"
#include "shell/services/messages.h"
#include "shell/services/format.h"
#include "shell/services/param_parser.h"

SHELL_STATUS ShellCommandRunGoto(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  RunningScript *Script = CurrentScript();
  if (!Script || !Script->CurrentLine) return ReportOutsideScript(u"Goto");
  ParsedArgs *Package = nullptr;
  SHELL_STATUS Status = ParseScriptCommand(u"goto", EmptyParamTable, &Package);
  if (Status != SHELL_SUCCESS || !Package) return Status;
  if (ArgsPositional(Package, 2)) {
    Status = ReportTooManyArguments(u"goto");
  } else if (!ArgsPositional(Package, 1)) {
    Print(Level1Msg::STR_GEN_TOO_FEW, u"goto");
    Status = SHELL_INVALID_PARAMETER;
  } else {
    CHAR16 *Target = FormatTextNew(u":%s", ArgsPositional(Package, 1));
    if (!Target) {
      Status = SHELL_OUT_OF_RESOURCES;
    } else if (!FindMatchingBlock(BlockForward, u"endfor", u"for", Target, Script, FALSE, FALSE,
                                  TRUE)) {
      ReportNoMatch(Target, u"Goto");
      Status = SHELL_NOT_FOUND;
    }
    rt::Free(Target);
  }
  FreeParsedArgs(Package);
  return Status;
}
