// devices: the controllers of the handle database with their type, their
// drivers' configuration and diagnostics, and their parent, driver and
// child counts.
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "firmware/shell.h"
#include "shell/commands/drivers/drivers_common.h"
#include "shell/commands/drivers/handle_numbers.h"
#include "shell/core/command_handlers.h"
#include "shell/services/command_run.h"
#include "shell/services/guids.h"
#include "shell/services/shell_protocol.h"

namespace {
const ArgTableEntry kDevicesFlags[] = {{u"-sfo", KindSwitch}, {u"-l", KindSwitchValue}, {nullptr, KindEnd}};
constexpr const CHAR16 *kName = u"devices";
constexpr CommandSpec kDevices = {.Name = kName, .Flags = kDevicesFlags};

// Whether any of the drivers carries the one protocol or the other.
BOOLEAN AnyDriverHas(EFI_HANDLE *Drivers, EFI_GUID *First, EFI_GUID *Second) {
  for (EFI_HANDLE *d = Drivers; d != nullptr && *d != nullptr; ++d)
    if (HandleHas(*d, First) || (Second != nullptr && HandleHas(*d, Second))) return TRUE;
  return FALSE;
}

void ShowDevice(EFI_HANDLE Handle, BOOLEAN Sfo, const CHAR8 *Language) {
  OwnedPool<CHAR16> name(DeviceNameOf(Handle, EFI_DEVICE_NAME_USE_COMPONENT_NAME | EFI_DEVICE_NAME_USE_DEVICE_PATH,
                                      Language));
  if (!name) return;
  UINTN parents = CountHandlesByRole(nullptr, Handle, ROLE_PARENT);
  UINTN children = CountChildControllers(Handle);
  UINTN driverCount = 0;
  EFI_HANDLE *drivers = nullptr;
  FindControllerDrivers(Handle, &driverCount, &drivers);
  OwnedPool<EFI_HANDLE> driverList(drivers);
  if (parents == 0 && driverCount == 0 && children == 0) return;
  BOOLEAN cfg = AnyDriverHas(drivers, &gDriverConfigurationGuid, nullptr);
  BOOLEAN diag = AnyDriverHas(drivers, &gDriverDiagnosticsGuid, &gDriverDiagnostics2Guid);
  CHAR16 type = parents == 0 ? u'R' : (children != 0 ? u'B' : u'D');
  CHAR16 yes = Sfo ? u'Y' : u'X', no = Sfo ? u'N' : u'-';
  PrintIn(Language, Sfo ? Driver1Msg::STR_DEVICES_ITEM_LINE_SFO : Driver1Msg::STR_DEVICES_ITEM_LINE,
          GetHandleNumber(Handle), type, cfg ? yes : no, diag ? yes : no, parents, driverCount, children,
          name.get());
}

SHELL_STATUS RunDevices(const ParsedArgs *Args) {
  CHAR8 language[64];
  if (ArgsCount(Args) > 1) {
    Print(Driver1Msg::STR_GEN_TOO_MANY, kName);
    return SHELL_INVALID_PARAMETER;
  }
  if (!TakeLanguageFlag(Args, kName, language, sizeof language)) return SHELL_INVALID_PARAMETER;
  const BOOLEAN sfo = ArgsHasFlag(Args, u"-sfo");
  if (sfo)
    PrintIn(language, Driver1Msg::STR_GEN_SFO_HEADER, kName);
  else
    PrintIn(language, Driver1Msg::STR_DEVICES_HEADER);
  OwnedPool<EFI_HANDLE> handles(GetHandleList(nullptr));
  for (EFI_HANDLE *h = handles.get(); h != nullptr && *h != nullptr; ++h) {
    ShowDevice(*h, sfo, language);
    if (IsExecutionBreakPending()) return SHELL_ABORTED;
  }
  return SHELL_SUCCESS;
}
}  // namespace

SHELL_STATUS ShellCommandRunDevices(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kDevices, Driver1Msg::STR_GEN_PROBLEM, RunDevices);
}
