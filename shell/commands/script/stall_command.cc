// stall: waits a number of microseconds, watching for a break.
#include "firmware/runtime/image.h"
#include "shell/commands/script/script_common.h"
#include "shell/core/command_handlers.h"
#include "shell/services/command_run.h"
#include "shell/services/messages.h"
#include "shell/services/shell_protocol.h"
#include "shell/services/text_util.h"

namespace {
constexpr CommandSpec kStall = {
    .Name = u"stall", .Flags = EmptyParamTable, .NumbersAreValues = TRUE, .RunOnHelp = TRUE};
// The wait is cut into slices so that Ctrl-C ends it.
constexpr UINT64 kSliceMicroseconds = 10000;

SHELL_STATUS RunStall(const ParsedArgs *Args) {
  const CHAR16 *text = ArgsPositional(Args, 1);
  UINT64 microseconds = 0;
  if (ArgsPositional(Args, 2)) return ReportTooManyArguments(kStall.Name);
  if (!text) {
    Print(Level1Msg::STR_GEN_TOO_FEW, kStall.Name);
    return SHELL_INVALID_PARAMETER;
  }
  if (EFI_ERROR(ConvertTextToUint64(text, &microseconds, FALSE, FALSE))) {
    Print(Level1Msg::STR_GEN_PARAM_INV, kStall.Name, text);
    return SHELL_INVALID_PARAMETER;
  }
  while (microseconds) {
    UINT64 slice = microseconds < kSliceMicroseconds ? microseconds : kSliceMicroseconds;
    if (EFI_ERROR(rt::gBS->Stall(static_cast<UINTN>(slice)))) {
      Print(Level1Msg::STR_STALL_FAILED, kStall.Name);
      return SHELL_DEVICE_ERROR;
    }
    microseconds -= slice;
    if (IsExecutionBreakPending()) return SHELL_ABORTED;
  }
  return SHELL_SUCCESS;
}
}  // namespace

SHELL_STATUS ShellCommandRunStall(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kStall, Level1Msg::STR_GEN_PROBLEM, RunStall);
}
