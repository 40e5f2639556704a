#include "shell/services/command_run.h"
#include "firmware/runtime/owned_pool.h"
#include "shell/services/messages.h"

SHELL_STATUS RunCommandIn(const CommandSpec &Spec, MessagePackage Package, UINT16 UnknownFlag, CommandBody Run) {
  ParsedArgs *parsed = nullptr;
  CHAR16 *problemText = nullptr;
  EFI_STATUS status = ParseCommandLine(Spec.Flags, &parsed, &problemText, Spec.NumbersAreValues);
  // The package goes back through FreeParsedArgs on every return (it may be
  // a line scratch buffer, never a block for rt::Free).
  struct PackageOwner {
    ParsedArgs *Package;
    ~PackageOwner() { FreeParsedArgs(Package); }
  } args{parsed};
  OwnedPool<CHAR16> problem(problemText);
  if (status == EFI_VOLUME_CORRUPTED) {
    PrintMessageAt(-1, -1, nullptr, UnknownFlag, Package, Spec.Name, problem ? problem.get() : u"");
    return SHELL_INVALID_PARAMETER;
  }
  if (EFI_ERROR(status)) return Spec.ParseFailed;
  if (!args.Package || (!Spec.RunOnHelp && ArgsHasFlag(args.Package, u"-?"))) return SHELL_SUCCESS;
  return Run(args.Package);
}
