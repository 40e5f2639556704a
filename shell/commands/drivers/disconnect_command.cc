// disconnect: unbinds a driver (or all drivers) from a controller, or every
// driver from everything (-r, the consoles reconnected unless -nc).
//
// disconnect -r -nc leaves the devices of the running console connected
// (the console handles of the System Table and the controllers along their
// device paths), so that the shell keeps a console to be typed at.
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "shell/commands/drivers/drivers_common.h"
#include "shell/commands/drivers/handle_numbers.h"
#include "shell/core/command_handlers.h"
#include "shell/services/command_run.h"
#include "shell/services/guids.h"
#include "shell/services/mapping_device_path.h"

namespace {
const ArgTableEntry kDisconnectFlags[] = {{u"-r", KindSwitch}, {u"-nc", KindSwitch}, {nullptr, KindEnd}};
constexpr const CHAR16 *kName = u"disconnect";
constexpr CommandSpec kDisconnect = {.Name = kName, .Flags = kDisconnectFlags, .ParseFailed = SHELL_NOT_FOUND};

SHELL_STATUS ShellStatusOf(EFI_STATUS Status) {
  if (!EFI_ERROR(Status)) return SHELL_SUCCESS;
  if (Status == EFI_SECURITY_VIOLATION) return SHELL_SECURITY_VIOLATION;
  if (Status == EFI_INVALID_PARAMETER) return SHELL_INVALID_PARAMETER;
  return SHELL_NOT_FOUND;
}

// Whether Handle's device path begins the device path of Console.
BOOLEAN OnPathOf(EFI_HANDLE Handle, EFI_HANDLE Console) {
  if (Console == nullptr) return FALSE;
  if (Handle == Console) return TRUE;
  EFI_DEVICE_PATH_PROTOCOL *path = HandleDevicePath(Handle), *consolePath = HandleDevicePath(Console);
  UINTN size = DevicePathSize(path), consoleSize = DevicePathSize(consolePath);
  if (size < sizeof(EFI_DEVICE_PATH_PROTOCOL) || consoleSize < size) return FALSE;
  return __builtin_memcmp(path, consolePath, size - sizeof(EFI_DEVICE_PATH_PROTOCOL)) == 0;
}

BOOLEAN ServesConsole(EFI_HANDLE Handle) {
  return OnPathOf(Handle, rt::gST->ConsoleInHandle) || OnPathOf(Handle, rt::gST->ConsoleOutHandle) ||
         OnPathOf(Handle, rt::gST->StandardErrorHandle);
}

SHELL_STATUS DisconnectAll(BOOLEAN KeepConsole) {
  EFI_HANDLE *handles = nullptr;
  UINTN count = 0;
  if (!EFI_ERROR(rt::gBS->LocateHandleBuffer(AllHandles, nullptr, nullptr, &count, &handles))) {
    for (UINTN i = 0; i < count; ++i)
      if (!KeepConsole || !ServesConsole(handles[i])) rt::gBS->DisconnectController(handles[i], nullptr, nullptr);
    rt::Free(handles);
  }
  if (!KeepConsole) ConnectConsoleVariables();
  return SHELL_SUCCESS;
}

SHELL_STATUS RunDisconnect(const ParsedArgs *Args) {
  const UINTN positionals = ArgsCount(Args) ? ArgsCount(Args) - 1 : 0;
  const BOOLEAN noConsole = ArgsHasFlag(Args, u"-nc");
  if (ArgsHasFlag(Args, u"-r")) {
    if (positionals > 0) {
      Print(Driver1Msg::STR_GEN_TOO_MANY, kName);
      return SHELL_INVALID_PARAMETER;
    }
    return DisconnectAll(noConsole);
  }
  if (noConsole || positionals == 0) {
    Print(Driver1Msg::STR_GEN_TOO_FEW, kName);
    return SHELL_INVALID_PARAMETER;
  }
  if (positionals > 3) {
    Print(Driver1Msg::STR_GEN_TOO_MANY, kName);
    return SHELL_INVALID_PARAMETER;
  }
  // Controller, driver, child; a number not given prints as 0.
  EFI_HANDLE handles[3] = {};
  UINTN numbers[3] = {};
  for (UINTN i = 0; i < positionals; ++i) {
    const CHAR16 *text = ArgsPositional(Args, i + 1);
    if (HexArgument(text, &numbers[i])) handles[i] = GetHandleFromNumber(numbers[i]);
    if (handles[i] == nullptr) {
      Print(Driver1Msg::STR_GEN_NO_HANDLE, kName, text);
      return SHELL_INVALID_PARAMETER;
    }
  }
  if (handles[1] != nullptr && !HandleHas(handles[1], &gDriverBindingGuid)) {
    Print(Driver1Msg::STR_GEN_NOT_VALID, kName, numbers[1], u"driver handle");
    return SHELL_INVALID_PARAMETER;
  }
  EFI_STATUS status = rt::gBS->DisconnectController(handles[0], handles[1], handles[2]);
  Print(Driver1Msg::STR_3P_RESULT, u"Disconnect", numbers[0], numbers[1], numbers[2], status);
  return ShellStatusOf(status);
}
}  // namespace

SHELL_STATUS RunDisconnectCommand() {
  return RunCommand(kDisconnect, Driver1Msg::STR_GEN_PROBLEM, RunDisconnect);
}

SHELL_STATUS ShellCommandRunDisconnect(EFI_HANDLE, EFI_SYSTEM_TABLE *) { return RunDisconnectCommand(); }
