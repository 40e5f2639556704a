/*
 * Turns a running command's arguments into a parsed package, hands it to the command's Run
 * callback and releases it afterwards. RunSystemCommand owns the package between those steps.
 * ParseSystemCommandArgs leaves the package null whenever it fails, so a failed parse returns at
 * once with nothing left to free.
 */
#include "shell/commands/system/system_args.h"
#include "firmware/runtime/image.h"
#include "shell/services/messages.h"

BOOLEAN ParseSystemCommandArgs(const ArgTableEntry *Table, BOOLEAN NumbersAreValues, MessagePackage Package,
                               UINT16 UnknownFlagToken, const CHAR16 *Name, ParsedArgs **Args,
                               SHELL_STATUS *Status) {
  *Args = nullptr;
  CHAR16 *problem = nullptr;
  EFI_STATUS status = ParseCommandLine(Table, Args, &problem, NumbersAreValues);
  if (!EFI_ERROR(status)) return TRUE;
  // The parser signals an unknown flag with this status and hands back its text in problem.
  if (status == EFI_VOLUME_CORRUPTED) {
    PrintMessageAt(-1, -1, nullptr, UnknownFlagToken, Package, Name, problem ? problem : u"");
    *Status = SHELL_INVALID_PARAMETER;
  } else {
    *Status = SHELL_SUCCESS;
  }
  rt::Free(problem);
  FreeParsedArgs(*Args);
  *Args = nullptr;
  return FALSE;
}

SHELL_STATUS RunSystemCommand(const ArgTableEntry *Table, BOOLEAN NumbersAreValues, MessagePackage Package,
                              UINT16 UnknownFlagToken, const CHAR16 *Name,
                              SHELL_STATUS (*Run)(const ParsedArgs *Args)) {
  ParsedArgs *args = nullptr;
  // Stays the answer when -? is given, since Run is then skipped.
  SHELL_STATUS result = SHELL_SUCCESS;
  if (!ParseSystemCommandArgs(Table, NumbersAreValues, Package, UnknownFlagToken, Name, &args, &result))
    return result;
  if (!ArgsHasFlag(args, u"-?")) result = Run(args);
  FreeParsedArgs(args);
  return result;
}
