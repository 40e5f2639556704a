// drivers: every driver binding with its version, type, configuration and
// diagnostics, controller and child counts, name and image path.
#include "firmware/loaded_image.h"
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "shell/commands/drivers/drivers_common.h"
#include "shell/commands/drivers/handle_numbers.h"
#include "shell/core/command_handlers.h"
#include "shell/core/shell_state.h"
#include "shell/services/command_run.h"
#include "shell/services/device_path_text.h"
#include "shell/services/format.h"
#include "shell/services/guids.h"
#include "shell/services/mapping_device_path.h"
#include "shell/services/shell_protocol.h"
#include "shell/services/text_util.h"

namespace {
const ArgTableEntry kDriversFlags[] = {{u"-sfo", KindSwitch}, {u"-l", KindSwitchValue}, {nullptr, KindEnd}};
constexpr const CHAR16 *kName = u"drivers";
constexpr CommandSpec kDrivers = {.Name = kName, .Flags = kDriversFlags};
constexpr UINTN kNameColumns = 35;

template <typename Protocol>
Protocol *GetProtocol(EFI_HANDLE Handle, EFI_GUID *Guid) {
  void *interface = nullptr;
  if (EFI_ERROR(rt::gBS->OpenProtocol(Handle, Guid, &interface, rt::gImageHandle, nullptr,
                                      EFI_OPEN_PROTOCOL_GET_PROTOCOL)))
    return nullptr;
  return static_cast<Protocol *>(interface);
}

// The image's device path (its device's path with the file path appended)
// as a shell file path, else as device-path text; null when a step fails.
CHAR16 *ImagePathOf(EFI_HANDLE Driver) {
  auto *image = GetProtocol<EFI_LOADED_IMAGE_PROTOCOL>(Driver, &gLoadedImageGuid);
  if (image == nullptr || image->FilePath == nullptr) return nullptr;
  auto *device = GetProtocol<EFI_DEVICE_PATH_PROTOCOL>(image->DeviceHandle, &gDevicePathGuid);
  if (device == nullptr) return nullptr;
  UINTN deviceSize = DevicePathSize(device), fileSize = DevicePathSize(image->FilePath);
  rt::gBS->CloseProtocol(image->DeviceHandle, &gDevicePathGuid, rt::gImageHandle, nullptr);
  if (deviceSize < sizeof(EFI_DEVICE_PATH_PROTOCOL) || fileSize == 0) return nullptr;
  const UINTN prefix = deviceSize - sizeof(EFI_DEVICE_PATH_PROTOCOL);
  OwnedPool<UINT8> whole(static_cast<UINT8 *>(rt::Allocate(prefix + fileSize)));
  if (!whole) return nullptr;
  __builtin_memcpy(whole.get(), device, prefix);
  __builtin_memcpy(whole.get() + prefix, image->FilePath, fileSize);
  auto *path = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(whole.get());
  CHAR16 *text = ShellState.ShellProtocol ? ShellState.ShellProtocol->GetFilePathFromDevicePath(path) : nullptr;
  return text ? text : RenderDevicePath(path, TRUE, TRUE);
}

UINT32 DriverVersionOf(EFI_HANDLE Driver) {
  auto *binding = GetProtocol<EFI_DRIVER_BINDING_PROTOCOL>(Driver, &gDriverBindingGuid);
  if (binding == nullptr) return 0xFFFFFFFF;
  UINT32 version = binding->Version;
  rt::gBS->CloseProtocol(Driver, &gDriverBindingGuid, rt::gImageHandle, nullptr);
  return version;
}

// The children summed over the controllers in order, up to the first
// controller whose lookup fails (one without children does).
UINTN ChildTotal(EFI_HANDLE Driver, EFI_HANDLE *Controllers) {
  UINTN total = 0;
  for (EFI_HANDLE *c = Controllers; c != nullptr && *c != nullptr; ++c) {
    UINTN count = 0;
    EFI_HANDLE *children = nullptr;
    if (EFI_ERROR(FindHandlesByRole(Driver, *c, ROLE_DEVICE | ROLE_CHILD, &count, &children))) break;
    rt::Free(children);
    total += count;
  }
  return total;
}

void ShowDriver(EFI_HANDLE Driver, BOOLEAN Sfo, const CHAR8 *Language, const CHAR16 *Format) {
  UINTN controllerCount = 0;
  EFI_HANDLE *controllers = nullptr;
  FindHandlesByRole(Driver, nullptr, ROLE_DEVICE | ROLE_CONTROLLER, &controllerCount, &controllers);
  UINTN children = ChildTotal(Driver, controllers);
  rt::Free(controllers);
  OwnedPool<CHAR16> imagePath(ImagePathOf(Driver));
  OwnedPool<CHAR16> name(DriverNameOf(Driver, Language));
  if (name && !Sfo && StrLen(name.get()) > kNameColumns) name.get()[kNameColumns] = 0;
  CHAR16 type = children != 0 ? u'B' : (controllerCount != 0 ? u'D' : u'?');
  BOOLEAN cfg = HandleHas(Driver, &gDriverConfigurationGuid);
  BOOLEAN diag = HandleHas(Driver, &gDriverDiagnostics2Guid) || HandleHas(Driver, &gDriverDiagnosticsGuid);
  PrintFormatAt(-1, -1, Format, GetHandleNumber(Driver), DriverVersionOf(Driver), type, cfg ? u'Y' : u'N',
                diag ? u'Y' : u'N', controllerCount, children, name.get(), imagePath ? imagePath.get() : u"");
}

SHELL_STATUS RunDrivers(const ParsedArgs *Args) {
  CHAR8 language[64];
  if (ArgsCount(Args) > 1) {
    Print(Driver1Msg::STR_GEN_TOO_MANY, kName);
    return SHELL_INVALID_PARAMETER;
  }
  if (!TakeLanguageFlag(Args, kName, language, sizeof language)) return SHELL_INVALID_PARAMETER;
  const BOOLEAN sfo = ArgsHasFlag(Args, u"-sfo");
  OwnedPool<CHAR16> format(GetMessageText(
      MessagePackage::Driver1, sfo ? Driver1Msg::STR_DRIVERS_ITEM_LINE_SFO : Driver1Msg::STR_DRIVERS_ITEM_LINE,
      LanguageOrNull(language)));
  if (!format) return SHELL_OUT_OF_RESOURCES;
  if (sfo)
    PrintIn(language, Driver1Msg::STR_GEN_SFO_HEADER, kName);
  else
    PrintIn(language, Driver1Msg::STR_DRIVERS_HEADER_LINES);
  OwnedPool<EFI_HANDLE> drivers(GetHandleList(&gDriverBindingGuid));
  for (EFI_HANDLE *d = drivers.get(); d != nullptr && *d != nullptr; ++d) {
    ShowDriver(*d, sfo, language, format.get());
    if (IsExecutionBreakPending()) return SHELL_ABORTED;
  }
  return SHELL_SUCCESS;
}
}  // namespace

SHELL_STATUS ShellCommandRunDrivers(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kDrivers, Driver1Msg::STR_GEN_PROBLEM, RunDrivers);
}
