// getmtc: the next monotonic count.
#include "firmware/runtime/image.h"
#include "shell/commands/system/system_args.h"
#include "shell/core/command_handlers.h"
#include "shell/services/messages.h"

SHELL_STATUS ShellCommandRunGetmtc(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  ParsedArgs *args = nullptr;
  SHELL_STATUS result = SHELL_SUCCESS;
  if (!ParseSystemCommandArgs(EmptyParamTable, FALSE, MessagePackage::Level3, Level3Msg::STR_GEN_PROBLEM, u"getmtc",
                              &args, &result))
    return result;
  if (ArgsHasFlag(args, u"-?")) {
  } else if (ArgsCount(args) > 1) {
    Print(Level3Msg::STR_GEN_TOO_MANY, u"getmtc");
    result = SHELL_INVALID_PARAMETER;
  } else {
    UINT64 count = 0;
    EFI_STATUS status = rt::gBS->GetNextMonotonicCount(&count);
    if (status == EFI_SECURITY_VIOLATION)
      result = SHELL_SECURITY_VIOLATION;
    else if (EFI_ERROR(status))
      result = SHELL_DEVICE_ERROR;
    else
      Print(Level3Msg::STR_GETMTC_OUTPUT, count);
  }
  FreeParsedArgs(args);
  return result;
}
