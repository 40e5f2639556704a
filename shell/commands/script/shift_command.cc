// shift: moves the running script's positional arguments down by one.
#include "firmware/runtime/image.h"
#include "shell/commands/script/script_common.h"
#include "shell/services/messages.h"

SHELL_STATUS ShellCommandRunShift(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  RunningScript *Script = CurrentScript();
  if (!Script) return ReportOutsideScript(u"shift");
  if (Script->Argc < 2 || !Script->Argv) {
    Print(Level1Msg::STR_GEN_TOO_FEW, u"shift");
    return SHELL_UNSUPPORTED;
  }
  rt::Free(Script->Argv[0]);
  for (UINTN i = 0; i + 1 < Script->Argc; ++i) Script->Argv[i] = Script->Argv[i + 1];
  Script->Argv[Script->Argc - 1] = nullptr;
  --Script->Argc;
  return SHELL_SUCCESS;
}
