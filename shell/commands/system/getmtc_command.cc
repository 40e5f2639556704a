// getmtc: the next monotonic count.
#include "firmware/runtime/image.h"
#include "shell/core/command_handlers.h"
#include "shell/services/command_run.h"
#include "shell/services/messages.h"

namespace {
constexpr CommandSpec kGetmtc = {.Name = u"getmtc", .Flags = EmptyParamTable};

SHELL_STATUS RunGetmtc(const ParsedArgs *Args) {
  if (ArgsCount(Args) > 1) {
    Print(Level3Msg::STR_GEN_TOO_MANY, kGetmtc.Name);
    return SHELL_INVALID_PARAMETER;
  }
  UINT64 count = 0;
  EFI_STATUS status = rt::gBS->GetNextMonotonicCount(&count);
  if (status == EFI_SECURITY_VIOLATION) return SHELL_SECURITY_VIOLATION;
  if (EFI_ERROR(status)) return SHELL_DEVICE_ERROR;
  Print(Level3Msg::STR_GETMTC_OUTPUT, count);
  return SHELL_SUCCESS;
}
}  // namespace

SHELL_STATUS ShellCommandRunGetmtc(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kGetmtc, Level3Msg::STR_GEN_PROBLEM, RunGetmtc);
}
