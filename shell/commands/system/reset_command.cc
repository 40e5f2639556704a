// reset: resets the platform (cold, warm or shutdown), optionally asking the
// firmware to stop in its setup screen.
#include "firmware/global_variable.h"
#include "firmware/runtime/image.h"
#include "shell/core/command_handlers.h"
#include "shell/services/command_run.h"
#include "shell/services/guids.h"
#include "shell/services/messages.h"
#include "shell/services/text_util.h"

namespace {
const ArgTableEntry kResetFlags[] = {{u"-w", KindSwitchValue}, {u"-s", KindSwitchValue}, {u"-c", KindSwitchValue},
                                     {u"-fwui", KindSwitch},   {nullptr, KindEnd}};
constexpr const CHAR16 *kName = u"reset";
constexpr CommandSpec kReset = {.Name = kName, .Flags = kResetFlags};
SHELL_STATUS TooMany() {
  Print(Level2Msg::STR_GEN_TOO_MANY, kName);
  return SHELL_INVALID_PARAMETER;
}

SHELL_STATUS RequestFirmwareUi() {
  UINT64 supported = 0;
  UINTN size = sizeof(supported);
  if (EFI_ERROR(rt::gRT->GetVariable(const_cast<CHAR16 *>(u"OsIndicationsSupported"), &gGlobalVariableGuid, nullptr,
                                     &size, &supported)))
    return SHELL_UNSUPPORTED;
  if (!(supported & EFI_OS_INDICATIONS_BOOT_TO_FW_UI)) return SHELL_SUCCESS;
  UINT64 indications = 0;
  // GetVariable uses size for output too, so it is set again before the second read.
  size = sizeof(indications);
  if (EFI_ERROR(rt::gRT->GetVariable(const_cast<CHAR16 *>(u"OsIndications"), &gGlobalVariableGuid, nullptr, &size,
                                     &indications)))
    indications = 0;
  // The bit is added to the value just read, so other requests already stored there are kept when
  // the variable is written back.
  indications |= EFI_OS_INDICATIONS_BOOT_TO_FW_UI;
  if (EFI_ERROR(rt::gRT->SetVariable(const_cast<CHAR16 *>(u"OsIndications"), &gGlobalVariableGuid,
                                     EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                         EFI_VARIABLE_RUNTIME_ACCESS,
                                     sizeof(indications), &indications)))
    return SHELL_UNSUPPORTED;
  return SHELL_SUCCESS;
}

SHELL_STATUS RunReset(const ParsedArgs *Args) {
  if (ArgsCount(Args) > 1) return TooMany();
  if (ArgsHasFlag(Args, u"-fwui")) {
    SHELL_STATUS status = RequestFirmwareUi();
    if (status != SHELL_SUCCESS) return status;
  }
  bool warm = ArgsHasFlag(Args, u"-w"), shutdown = ArgsHasFlag(Args, u"-s"), cold = ArgsHasFlag(Args, u"-c");
  // At most one type may be chosen: -w with -s or -c is refused by the first part, and -s with -c
  // by the second.
  if ((warm && (shutdown || cold)) || (shutdown && cold)) return TooMany();
  // Cold is the default, so a plain `reset` and `reset -c` choose the same type.
  EFI_RESET_TYPE type = warm ? EfiResetWarm : shutdown ? EfiResetShutdown : EfiResetCold;
  const CHAR16 *data = ArgsFlagValue(Args, warm ? u"-w" : shutdown ? u"-s" : u"-c");
  // The length is passed in bytes, or as 0 together with a null pointer when there is no text.
  rt::gRT->ResetSystem(type, EFI_SUCCESS, data ? StrSize(data) : 0, const_cast<CHAR16 *>(data));
  return SHELL_DEVICE_ERROR;  // ResetSystem does not return
}
}  // namespace

SHELL_STATUS ShellCommandRunReset(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kReset, Level2Msg::STR_GEN_PROBLEM, RunReset);
}
