// devtree: the controller tree, from each root controller (or one handle)
// down through its child controllers.
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "firmware/shell.h"
#include "shell/commands/drivers/drivers_common.h"
#include "shell/commands/drivers/handle_numbers.h"
#include "shell/core/command_handlers.h"
#include "shell/services/command_run.h"
#include "shell/services/format.h"
#include "shell/services/guids.h"
#include "shell/services/shell_protocol.h"

namespace {
const ArgTableEntry kDevtreeFlags[] = {{u"-d", KindSwitch}, {u"-l", KindSwitchValue}, {nullptr, KindEnd}};
constexpr const CHAR16 *kName = u"devtree";
constexpr CommandSpec kDevtree = {.Name = kName, .Flags = kDevtreeFlags};

// Deeper trees are cut: a malicious or looping child relation must not
// exhaust the stack.
constexpr UINTN kMaxIndent = 64;

struct TreeContext {
  const CHAR8 *Language;
  UINT32 NameFlags;
  const CHAR16 *Line;     // "Ctrl[%H%02x%N] %s\r\n" in the language
  const CHAR16 *Unknown;  // "Unknown" in the language
};

SHELL_STATUS PrintTree(const TreeContext &Context, EFI_HANDLE Handle, UINTN Indent) {
  if (IsExecutionBreakPending()) return SHELL_ABORTED;
  if (HandleHas(Handle, &gDriverBindingGuid) || HandleHas(Handle, &gLoadedImageGuid)) return SHELL_SUCCESS;
  OwnedPool<CHAR16> name(DeviceNameOf(Handle, Context.NameFlags, Context.Language));
  PrintFormatAt(-1, -1, u"%*s", (UINT32)(Indent + 1), u"");
  PrintFormatAt(-1, -1, Context.Line, GetHandleNumber(Handle), name ? name.get() : Context.Unknown);
  if (Indent >= kMaxIndent) return SHELL_SUCCESS;
  UINTN count = 0;
  EFI_HANDLE *children = nullptr;
  if (EFI_ERROR(FindChildControllers(Handle, &count, &children))) return SHELL_SUCCESS;
  OwnedPool<EFI_HANDLE> childList(children);
  for (UINTN i = 0; i < count; ++i) {
    SHELL_STATUS status = PrintTree(Context, children[i], Indent + 2);
    if (status != SHELL_SUCCESS) return status;
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS RunDevtree(const ParsedArgs *Args) {
  CHAR8 language[64];
  if (ArgsCount(Args) > 2) {
    Print(Driver1Msg::STR_GEN_TOO_MANY, kName);
    return SHELL_INVALID_PARAMETER;
  }
  if (!TakeLanguageFlag(Args, kName, language, sizeof language)) return SHELL_INVALID_PARAMETER;
  const CHAR8 *lang = LanguageOrNull(language);
  OwnedPool<CHAR16> line(GetMessageText(MessagePackage::Driver1, Driver1Msg::STR_DEVTREE_ENTRY, lang));
  OwnedPool<CHAR16> unknown(GetMessageText(MessagePackage::Driver1, Driver1Msg::STR_DEVTREE_UNKNOWN, lang));
  if (!line || !unknown) return SHELL_OUT_OF_RESOURCES;
  TreeContext context{lang,
                      ArgsHasFlag(Args, u"-d") ? (UINT32)EFI_DEVICE_NAME_USE_DEVICE_PATH
                                               : (UINT32)(EFI_DEVICE_NAME_USE_COMPONENT_NAME |
                                                          EFI_DEVICE_NAME_USE_DEVICE_PATH),
                      line.get(), unknown.get()};
  if (const CHAR16 *text = ArgsPositional(Args, 1)) {
    EFI_HANDLE handle = HandleFromArgument(text);
    if (handle == nullptr) {
      PrintIn(language, Driver1Msg::STR_GEN_NO_HANDLE, kName, text);
      return SHELL_INVALID_PARAMETER;
    }
    return PrintTree(context, handle, 0);
  }
  for (UINTN number = 1;; ++number) {
    EFI_HANDLE handle = GetHandleFromNumber(number);
    if (handle == nullptr) break;
    if (!HandleHas(handle, &gDevicePathGuid) || CountHandlesByRole(nullptr, handle, ROLE_PARENT) != 0) continue;
    SHELL_STATUS status = PrintTree(context, handle, 0);
    if (status != SHELL_SUCCESS) return status;
  }
  return SHELL_SUCCESS;
}
}  // namespace

SHELL_STATUS ShellCommandRunDevtree(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kDevtree, Driver1Msg::STR_GEN_PROBLEM, RunDevtree);
}
