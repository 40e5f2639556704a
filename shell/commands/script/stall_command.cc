// stall: waits a number of microseconds, watching for a break.
#include "firmware/runtime/image.h"
#include "shell/commands/script/script_control.h"
#include "shell/services/messages.h"
#include "shell/services/param_parser.h"
#include "shell/services/shell_protocol.h"
#include "shell/services/text_util.h"

namespace {
// The wait is cut into slices so that Ctrl-C ends it.
constexpr UINT64 kSliceMicroseconds = 10000;
}

SHELL_STATUS ShellCommandRunStall(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  ParsedArgs *Package = nullptr;
  SHELL_STATUS Status = ParseScriptCommand(u"stall", EmptyParamTable, &Package);
  if (Status != SHELL_SUCCESS || !Package) return Status;
  const CHAR16 *Text = ArgsPositional(Package, 1);
  UINT64 Microseconds = 0;
  if (ArgsPositional(Package, 2)) {
    Status = ReportTooManyArguments(u"stall");
  } else if (!Text) {
    Print(Level1Msg::STR_GEN_TOO_FEW, u"stall");
    Status = SHELL_INVALID_PARAMETER;
  } else if (EFI_ERROR(ConvertTextToUint64(Text, &Microseconds, FALSE, FALSE))) {
    Print(Level1Msg::STR_GEN_PARAM_INV, u"stall", Text);
    Status = SHELL_INVALID_PARAMETER;
  }
  FreeParsedArgs(Package);
  if (Status != SHELL_SUCCESS) return Status;
  while (Microseconds) {
    UINT64 Slice = Microseconds < kSliceMicroseconds ? Microseconds : kSliceMicroseconds;
    if (EFI_ERROR(rt::gBS->Stall(static_cast<UINTN>(Slice)))) {
      Print(Level1Msg::STR_STALL_FAILED, u"stall");
      return SHELL_DEVICE_ERROR;
    }
    Microseconds -= Slice;
    if (IsExecutionBreakPending()) return SHELL_ABORTED;
  }
  return SHELL_SUCCESS;
}
