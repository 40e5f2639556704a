// unload: unloads a driver image, after a yes/no question unless -n.
//
// The running shell's image and the images that started it are refused:
// unloading them would take away the code that is running. A driver that
// manages controllers is left to its Unload, which must stop it on them.
#include "firmware/loaded_image.h"
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "shell/commands/drivers/drivers_common.h"
#include "shell/commands/drivers/handle_numbers.h"
#include "shell/core/command_handlers.h"
#include "shell/services/command_run.h"
#include "shell/services/format.h"
#include "shell/services/guids.h"
#include "shell/services/protocol_names.h"

namespace {
const ArgTableEntry kUnloadFlags[] = {
    {u"-n", KindSwitch}, {u"-v", KindSwitch}, {u"-verbose", KindSwitch}, {nullptr, KindEnd}};
constexpr const CHAR16 *kName = u"unload";
constexpr CommandSpec kUnload = {.Name = kName, .Flags = kUnloadFlags, .ParseFailed = SHELL_NOT_FOUND};

SHELL_STATUS ShellStatusOf(EFI_STATUS Status) {
  if (!EFI_ERROR(Status)) return SHELL_SUCCESS;
  if (Status == EFI_SECURITY_VIOLATION) return SHELL_SECURITY_VIOLATION;
  if (Status == EFI_INVALID_PARAMETER) return SHELL_INVALID_PARAMETER;
  return SHELL_NOT_FOUND;
}

// Whether Image is the shell's own image or one of the images that
// started it (the ParentHandle chain, bounded against loops).
BOOLEAN RunsTheShell(EFI_HANDLE Image) {
  EFI_HANDLE current = rt::gImageHandle;
  for (UINTN depth = 0; current != nullptr && depth < 64; ++depth) {
    if (current == Image) return TRUE;
    void *interface = nullptr;
    if (EFI_ERROR(rt::gBS->HandleProtocol(current, &gLoadedImageGuid, &interface)) || interface == nullptr)
      return FALSE;
    current = static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(interface)->ParentHandle;
  }
  return FALSE;
}

SHELL_STATUS RunUnload(const ParsedArgs *Args) {
  const UINTN count = ArgsCount(Args);
  if (count > 2) {
    Print(Driver1Msg::STR_GEN_TOO_MANY, kName);
    return SHELL_INVALID_PARAMETER;
  }
  if (count < 2) {
    Print(Driver1Msg::STR_GEN_TOO_FEW, kName);
    return SHELL_INVALID_PARAMETER;
  }
  const CHAR16 *text = ArgsPositional(Args, 1);
  EFI_HANDLE image = HandleFromArgument(text);
  if (image == nullptr) {
    Print(Driver1Msg::STR_GEN_NO_HANDLE, kName, text);
    return SHELL_INVALID_PARAMETER;
  }
  const UINTN number = GetHandleNumber(image);
  if (RunsTheShell(image)) {
    Print(Driver1Msg::STR_UNLOAD_SHELL_IMAGE, kName, number);
    return SHELL_ACCESS_DENIED;
  }
  if (ArgsHasFlag(Args, u"-v") || ArgsHasFlag(Args, u"-verbose")) {
    OwnedPool<CHAR16> dump(DumpProtocol(image, &gLoadedImageGuid, TRUE));
    if (dump) Print(Driver1Msg::STR_UNLOAD_VERBOSE, dump.get());
  }
  if (!ArgsHasFlag(Args, u"-n")) {
    Print(Driver1Msg::STR_UNLOAD_CONF, number);
    void *response = nullptr;
    EFI_STATUS status = PromptTextForResponse(PromptYesNo, nullptr, &response);
    BOOLEAN yes = !EFI_ERROR(status) && response != nullptr &&
                  *static_cast<ShellPromptResponse *>(response) == ResponseYes;
    rt::Free(response);
    if (!yes) return ShellStatusOf(status);
  }
  EFI_STATUS status = rt::gBS->UnloadImage(image);
  Print(Driver1Msg::STR_HANDLE_RESULT, u"Unload", number, status);
  return ShellStatusOf(status);
}
}  // namespace

SHELL_STATUS ShellCommandRunUnload(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kUnload, Driver1Msg::STR_GEN_PROBLEM, RunUnload);
}
