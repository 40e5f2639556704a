#include "shell/services/command_run.h"
#include "firmware/runtime/owned_pool.h"
#include "shell/services/messages.h"

SHELL_STATUS RunCommandIn(const CommandSpec &Spec, MessagePackage Package, UINT16 UnknownFlag, CommandBody Run) {
  ParsedArgs *args = nullptr;
  CHAR16 *problemText = nullptr;
  EFI_STATUS status = ParseCommandLine(Spec.Flags, &args, &problemText, Spec.NumbersAreValues);
  OwnedPool<CHAR16> problem(problemText);
  if (EFI_ERROR(status)) {
    FreeParsedArgs(args);
    if (status != EFI_VOLUME_CORRUPTED) return Spec.ParseFailed;
    PrintMessageAt(-1, -1, nullptr, UnknownFlag, Package, Spec.Name, problem ? problem.get() : u"");
    return SHELL_INVALID_PARAMETER;
  }
  SHELL_STATUS result = SHELL_SUCCESS;
  if (args && (Spec.RunOnHelp || !ArgsHasFlag(args, u"-?"))) result = Run(args);
  FreeParsedArgs(args);
  return result;
}
