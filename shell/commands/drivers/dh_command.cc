// dh: the protocols on one handle, on every handle, or on the handles of
// one protocol, with protocol dumps and the driver-model detail.
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "firmware/shell.h"
#include "shell/commands/drivers/drivers_common.h"
#include "shell/commands/drivers/handle_numbers.h"
#include "shell/core/command_handlers.h"
#include "shell/services/command_run.h"
#include "shell/services/device_path_text.h"
#include "shell/services/format.h"
#include "shell/services/guids.h"
#include "shell/services/protocol_names.h"
#include "shell/services/shell_protocol.h"
#include "shell/services/text_builder.h"
#include "shell/services/text_util.h"

namespace {
const ArgTableEntry kDhFlags[] = {{u"-p", KindSwitchValue}, {u"-d", KindSwitch},   {u"-v", KindSwitch},
                                  {u"-verbose", KindSwitch}, {u"-sfo", KindSwitch}, {u"-l", KindSwitchValue},
                                  {nullptr, KindEnd}};
constexpr const CHAR16 *kName = u"dh";
constexpr CommandSpec kDh = {.Name = kName, .Flags = kDhFlags};
constexpr UINT32 kNameFlags = EFI_DEVICE_NAME_USE_COMPONENT_NAME | EFI_DEVICE_NAME_USE_DEVICE_PATH;

struct DhOptions {
  const CHAR8 *Language;
  BOOLEAN Verbose;
  BOOLEAN Detail;
  BOOLEAN Sfo;
};

// The names of the handle's protocols joined by Separator, each followed
// by its dump unless the output is -sfo. New string or null.
CHAR16 *ProtocolText(EFI_HANDLE Handle, const DhOptions &Options, const CHAR16 *Separator) {
  EFI_GUID **protocols = nullptr;
  UINTN count = 0;
  if (EFI_ERROR(rt::gBS->ProtocolsPerHandle(Handle, &protocols, &count))) return nullptr;
  TextBuilder text;
  for (UINTN i = 0; i < count; ++i) {
    OwnedPool<CHAR16> name(GetProtocolName(protocols[i], Options.Language));
    if (!name) continue;
    if (text.Length() != 0) text.Append(Separator);
    text.Append(u"%H");
    text.Append(name.get());
    text.Append(u"%N");
    if (Options.Sfo) continue;
    OwnedPool<CHAR16> dump(DumpProtocol(Handle, protocols[i], Options.Verbose));
    if (!dump) continue;
    if (Options.Verbose) {
      text.Append(Separator);
      text.Append(dump.get());
    } else {
      text.Append(u"(");
      text.Append(dump.get());
      text.Append(u")\r\n");
    }
  }
  rt::Free(protocols);
  return text.Take();
}

const CHAR16 *YesNo(BOOLEAN Value) { return Value ? u"YES" : u"NO"; }

// "Drv[..]", "Parent[..]" or "Child[..]" lines, or the header's "<None>".
void PrintRelated(const DhOptions &Options, Driver1Msg::Token Header, Driver1Msg::Token Line, EFI_HANDLE *List,
                  UINTN Count, BOOLEAN DriverNames) {
  PrintIn(Options.Language, Header, Count ? u"" : u"<None>");
  for (UINTN i = 0; i < Count; ++i) {
    OwnedPool<CHAR16> name(DriverNames ? DriverNameOf(List[i], Options.Language)
                                       : DeviceNameOf(List[i], kNameFlags, Options.Language));
    if (!name && DriverNames) name.reset(ImageNameOf(List[i]));
    PrintIn(Options.Language, Line, GetHandleNumber(List[i]), name ? name.get() : u"<Unknown>");
  }
}

void PrintDeviceSection(EFI_HANDLE Handle, const DhOptions &Options) {
  UINTN driverCount = 0, parentCount = 0, childCount = 0;
  EFI_HANDLE *drivers = nullptr, *parents = nullptr, *children = nullptr;
  FindControllerDrivers(Handle, &driverCount, &drivers);
  FindHandlesByRole(nullptr, Handle, ROLE_PARENT, &parentCount, &parents);
  FindChildControllers(Handle, &childCount, &children);
  OwnedPool<EFI_HANDLE> driverList(drivers), parentList(parents), childList(children);
  if (driverCount == 0 && parentCount == 0 && childCount == 0) return;
  const BOOLEAN cfg = HandleHas(Handle, &gDriverConfigurationGuid) || HandleHas(Handle, &gDriverConfiguration2Guid);
  const BOOLEAN diag = HandleHas(Handle, &gDriverDiagnosticsGuid) || HandleHas(Handle, &gDriverDiagnostics2Guid);
  OwnedPool<CHAR16> name(DeviceNameOf(Handle, kNameFlags, Options.Language));
  PrintIn(Options.Language, Driver1Msg::STR_DH_OUTPUT_DRIVER1, name ? name.get() : u"<Unknown>");
  OwnedPool<CHAR16> path;
  void *interface = nullptr;
  if (!EFI_ERROR(rt::gBS->HandleProtocol(Handle, &gDevicePathGuid, &interface)) && interface != nullptr)
    path.reset(RenderDevicePath(static_cast<EFI_DEVICE_PATH_PROTOCOL *>(interface), TRUE, FALSE));
  const CHAR16 *type = parentCount == 0 ? u"ROOT" : (childCount != 0 ? u"BUS" : u"DEVICE");
  PrintIn(Options.Language, Driver1Msg::STR_DH_OUTPUT_DRIVER2, path ? path.get() : u"<None>", type, YesNo(cfg),
          YesNo(diag));
  PrintRelated(Options, Driver1Msg::STR_DH_OUTPUT_DRIVER3, Driver1Msg::STR_DH_OUTPUT_DRIVER4A, drivers, driverCount,
               TRUE);
  PrintRelated(Options, Driver1Msg::STR_DH_OUTPUT_DRIVER4B, Driver1Msg::STR_DH_OUTPUT_DRIVER5, parents, parentCount,
               FALSE);
  PrintRelated(Options, Driver1Msg::STR_DH_OUTPUT_DRIVER5B, Driver1Msg::STR_DH_OUTPUT_DRIVER6, children, childCount,
               FALSE);
}

void PrintDriverSection(EFI_HANDLE Handle, const DhOptions &Options) {
  void *interface = nullptr;
  if (EFI_ERROR(rt::gBS->OpenProtocol(Handle, &gDriverBindingGuid, &interface, rt::gImageHandle, nullptr,
                                      EFI_OPEN_PROTOCOL_GET_PROTOCOL)) ||
      interface == nullptr)
    return;
  const UINT32 version = static_cast<EFI_DRIVER_BINDING_PROTOCOL *>(interface)->Version;
  UINTN controllerCount = 0;
  EFI_HANDLE *controllers = nullptr;
  FindHandlesByRole(Handle, nullptr, ROLE_DEVICE | ROLE_CONTROLLER, &controllerCount, &controllers);
  OwnedPool<EFI_HANDLE> controllerList(controllers);
  UINTN totalChildren = 0;
  for (UINTN c = 0; c < controllerCount; ++c)
    totalChildren += CountHandlesByRole(Handle, controllers[c], ROLE_DEVICE | ROLE_CHILD);
  OwnedPool<CHAR16> driverName(DriverNameOf(Handle, Options.Language));
  OwnedPool<CHAR16> imageName(ImageNameOf(Handle));
  PrintIn(Options.Language, Driver1Msg::STR_DH_OUTPUT_DRIVER6, GetHandleNumber(Handle),
          driverName ? driverName.get() : u"<Unknown>");
  PrintIn(Options.Language, Driver1Msg::STR_DH_OUTPUT_DRIVER6B, imageName ? imageName.get() : u"<Unknown>");
  const CHAR16 *type = totalChildren != 0 ? u"Bus" : (controllerCount != 0 ? u"Device" : u"<Unknown>");
  const BOOLEAN cfg = HandleHas(Handle, &gDriverConfigurationGuid) || HandleHas(Handle, &gDriverConfiguration2Guid);
  const BOOLEAN diag = HandleHas(Handle, &gDriverDiagnosticsGuid) || HandleHas(Handle, &gDriverDiagnostics2Guid);
  PrintIn(Options.Language, Driver1Msg::STR_DH_OUTPUT_DRIVER7, version, type, YesNo(cfg), YesNo(diag));
  PrintIn(Options.Language, Driver1Msg::STR_DH_OUTPUT_DRIVER7B, controllerCount ? u"" : u"None");
  for (UINTN c = 0; c < controllerCount; ++c) {
    OwnedPool<CHAR16> name(DeviceNameOf(controllers[c], kNameFlags, Options.Language));
    PrintIn(Options.Language, Driver1Msg::STR_DH_OUTPUT_DRIVER8, GetHandleNumber(controllers[c]),
            name ? name.get() : u"<Unknown>");
    UINTN childCount = 0;
    EFI_HANDLE *children = nullptr;
    if (EFI_ERROR(FindHandlesByRole(Handle, controllers[c], ROLE_DEVICE | ROLE_CHILD, &childCount, &children)))
      continue;
    for (UINTN i = 0; i < childCount; ++i) {
      OwnedPool<CHAR16> childName(DeviceNameOf(children[i], kNameFlags, Options.Language));
      PrintIn(Options.Language, Driver1Msg::STR_DH_OUTPUT_DRIVER6, GetHandleNumber(children[i]),
              childName ? childName.get() : u"<Unknown>");
    }
    rt::Free(children);
  }
}

void ShowHandle(EFI_HANDLE Handle, BOOLEAN Single, const DhOptions &Options) {
  const CHAR16 *separator = Options.Sfo ? u";" : (Single ? u"\r\n" : u" ");
  OwnedPool<CHAR16> text(ProtocolText(Handle, Options, separator));
  const CHAR16 *protocols = text ? text.get() : u"";
  if (Options.Sfo) {
    PrintIn(Options.Language, Driver1Msg::STR_DH_OUTPUT_SFO, Single ? u"HandleInfo" : u"HandlesInfo", u"DriverName",
            u"ControllerName", GetHandleNumber(Handle), u"DevPath", protocols);
    return;
  }
  if (Single) {
    PrintIn(Options.Language, Driver1Msg::STR_DH_OUTPUT_SINGLE, GetHandleNumber(Handle), Handle, protocols);
    // The single form's last protocol may have no dump to end its line.
    UINTN length = StrLen(protocols);
    if (length < 2 || protocols[length - 1] != u'\n') PrintFormatAt(-1, -1, u"\r\n");
  } else
    PrintIn(Options.Language, Driver1Msg::STR_DH_OUTPUT, GetHandleNumber(Handle), protocols);
  if (Options.Detail) {
    PrintDeviceSection(Handle, Options);
    PrintDriverSection(Handle, Options);
  }
}

SHELL_STATUS ShowList(EFI_HANDLE *Handles, const DhOptions &Options) {
  for (EFI_HANDLE *h = Handles; h != nullptr && *h != nullptr; ++h) {
    ShowHandle(*h, FALSE, Options);
    if (IsExecutionBreakPending()) return SHELL_ABORTED;
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS RunDh(const ParsedArgs *Args) {
  CHAR8 language[64];
  const UINTN count = ArgsCount(Args);
  if (count > 2) {
    Print(Driver1Msg::STR_GEN_TOO_MANY, kName);
    return SHELL_INVALID_PARAMETER;
  }
  if (!TakeLanguageFlag(Args, kName, language, sizeof language)) return SHELL_INVALID_PARAMETER;
  DhOptions options{LanguageOrNull(language), ArgsHasFlag(Args, u"-v") || ArgsHasFlag(Args, u"-verbose"),
                    ArgsHasFlag(Args, u"-d"), ArgsHasFlag(Args, u"-sfo")};
  if (options.Sfo) PrintIn(language, Driver1Msg::STR_GEN_SFO_HEADER, kName);
  if (ArgsHasFlag(Args, u"-p")) {
    if (count > 1) {
      PrintIn(language, Driver1Msg::STR_GEN_TOO_MANY, kName);
      return SHELL_INVALID_PARAMETER;
    }
    const CHAR16 *name = ArgsFlagValue(Args, u"-p");
    if (name == nullptr || *name == 0) {
      PrintIn(language, Driver1Msg::STR_GEN_NO_VALUE, kName, u"-p");
      return SHELL_INVALID_PARAMETER;
    }
    EFI_GUID guid;
    if (EFI_ERROR(GetProtocolGuid(name, options.Language, &guid))) {
      PrintIn(language, Driver1Msg::STR_DH_NO_GUID_FOUND, name);
      return SHELL_INVALID_PARAMETER;
    }
    OwnedPool<EFI_HANDLE> handles(GetHandleList(&guid));
    return ShowList(handles.get(), options);
  }
  if (const CHAR16 *text = ArgsPositional(Args, 1)) {
    EFI_HANDLE handle = HandleFromArgument(text);
    if (handle == nullptr) {
      PrintIn(language, Driver1Msg::STR_GEN_NO_HANDLE, kName, text);
      return SHELL_INVALID_PARAMETER;
    }
    ShowHandle(handle, TRUE, options);
    return SHELL_SUCCESS;
  }
  OwnedPool<EFI_HANDLE> handles(GetHandleList(nullptr));
  return ShowList(handles.get(), options);
}
}  // namespace

SHELL_STATUS ShellCommandRunDh(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kDh, Driver1Msg::STR_GEN_PROBLEM, RunDh);
}
