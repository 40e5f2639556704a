// reconnect: disconnect, then connect, on the same command line (-r: every
// driver from everything, then the consoles and all devices).
#include "shell/commands/drivers/drivers_common.h"
#include "shell/core/command_handlers.h"
#include "shell/services/command_run.h"

namespace {
const ArgTableEntry kReconnectFlags[] = {{u"-r", KindSwitch}, {nullptr, KindEnd}};
constexpr CommandSpec kReconnect = {.Name = u"reconnect", .Flags = kReconnectFlags};

SHELL_STATUS RunReconnect(const ParsedArgs *Args) {
  SetReconnectMode(TRUE);
  SHELL_STATUS status = RunDisconnectCommand();
  if (status == SHELL_SUCCESS) {
    if (ArgsHasFlag(Args, u"-r")) ConnectConsoleVariables();
    status = RunConnectCommand();
  }
  SetReconnectMode(FALSE);
  return status;
}
}  // namespace

SHELL_STATUS ShellCommandRunReconnect(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kReconnect, Driver1Msg::STR_GEN_PROBLEM, RunReconnect);
}
