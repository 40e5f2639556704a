// connect: binds drivers to controllers: one controller, one driver to
// every device, a driver to a controller, or the console devices (-c).
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "shell/commands/drivers/drivers_common.h"
#include "shell/commands/drivers/handle_numbers.h"
#include "shell/core/command_handlers.h"
#include "shell/services/command_run.h"
#include "shell/services/guids.h"

namespace {
const ArgTableEntry kConnectFlags[] = {{u"-c", KindSwitch}, {u"-r", KindSwitch}, {nullptr, KindEnd}};
constexpr const CHAR16 *kName = u"connect";
constexpr CommandSpec kConnect = {.Name = kName, .Flags = kConnectFlags};

// A handle argument; the not-found message when it names no live handle.
BOOLEAN TakeHandle(const CHAR16 *Text, EFI_HANDLE *Handle) {
  *Handle = nullptr;
  if (Text == nullptr) return TRUE;
  *Handle = HandleFromArgument(Text);
  if (*Handle != nullptr) return TRUE;
  Print(Driver1Msg::STR_GEN_NO_HANDLE, kName, Text);
  return FALSE;
}

SHELL_STATUS RunConnect(const ParsedArgs *Args) {
  const UINTN positionals = ArgsCount(Args) ? ArgsCount(Args) - 1 : 0;
  const BOOLEAN consoles = ArgsHasFlag(Args, u"-c"), recursive = ArgsHasFlag(Args, u"-r");
  if (positionals > (InReconnectMode() ? 3u : 2u) || (consoles && positionals > 0) ||
      (recursive && positionals > 1) || (recursive && consoles)) {
    Print(Driver1Msg::STR_GEN_TOO_MANY, kName);
    return SHELL_INVALID_PARAMETER;
  }
  if (consoles) return EFI_ERROR(ConnectConsoleVariables()) ? SHELL_DEVICE_ERROR : SHELL_SUCCESS;

  const CHAR16 *firstText = ArgsPositional(Args, 1), *secondText = ArgsPositional(Args, 2);
  EFI_HANDLE first = nullptr, second = nullptr;
  BOOLEAN firstOk = TakeHandle(firstText, &first);
  BOOLEAN secondOk = TakeHandle(secondText, &second);
  if (!firstOk || !secondOk) return SHELL_INVALID_PARAMETER;
  EFI_HANDLE controller = nullptr, driver = nullptr;
  if (second != nullptr) {
    if (!HandleHas(second, &gDriverBindingGuid)) {
      Print(Driver1Msg::STR_GEN_NO_HANDLE, kName, secondText);
      return SHELL_INVALID_PARAMETER;
    }
    controller = first;
    driver = second;
  } else if (first != nullptr) {
    (HandleHas(first, &gDriverBindingGuid) ? driver : controller) = first;
  }
  EFI_HANDLE driverList[2] = {driver, nullptr};
  EFI_HANDLE *drivers = driver ? driverList : nullptr;

  BOOLEAN anyConnected = FALSE;
  if (controller != nullptr) {
    EFI_STATUS status = rt::gBS->ConnectController(controller, drivers, nullptr, recursive);
    if (!EFI_ERROR(status)) anyConnected = TRUE;
    if (!EFI_ERROR(status) || driver != nullptr)
      Print(Driver1Msg::STR_HANDLE_RESULT, u"Connect", GetHandleNumber(controller), status);
  } else {
    OwnedPool<EFI_HANDLE> devices(GetHandleList(&gDevicePathGuid));
    for (EFI_HANDLE *h = devices.get(); h != nullptr && *h != nullptr; ++h) {
      EFI_STATUS status = rt::gBS->ConnectController(*h, drivers, nullptr, recursive);
      if (EFI_ERROR(status)) continue;
      anyConnected = TRUE;
      Print(Driver1Msg::STR_HANDLE_RESULT, u"Connect", GetHandleNumber(*h), status);
    }
  }
  if (!anyConnected) {
    Print(Driver1Msg::STR_CONNECT_NONE);
    return SHELL_DEVICE_ERROR;
  }
  return SHELL_SUCCESS;
}
}  // namespace

SHELL_STATUS RunConnectCommand() { return RunCommand(kConnect, Driver1Msg::STR_GEN_PROBLEM, RunConnect); }

SHELL_STATUS ShellCommandRunConnect(EFI_HANDLE, EFI_SYSTEM_TABLE *) { return RunConnectCommand(); }
