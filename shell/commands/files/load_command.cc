// load: loads driver images from files, starts them and, unless -nc is
// given, connects every controller so that the new drivers can bind.
#include "firmware/loaded_image.h"
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "firmware/shell.h"
#include "shell/core/command_handlers.h"
#include "shell/core/shell_state.h"
#include "shell/services/command_run.h"
#include "shell/services/connect_all.h"
#include "shell/services/guids.h"
#include "shell/services/mapping.h"
#include "shell/services/messages.h"
#include "shell/services/shell_protocol.h"

namespace {
const ArgTableEntry kLoadFlags[] = {{u"-nc", KindSwitch}, {nullptr, KindEnd}};
constexpr const CHAR16 *kName = u"load";
constexpr CommandSpec kLoad = {.Name = kName, .Flags = kLoadFlags, .ParseFailed = SHELL_DEVICE_ERROR};

BOOLEAN IsDriverCode(EFI_MEMORY_TYPE Type) {
  return Type == EfiBootServicesCode || Type == EfiRuntimeServicesCode;
}

// Loads and starts the driver image in the file Name; prints what happened.
EFI_STATUS LoadDriver(const CHAR16 *Name, BOOLEAN Connect) {
  OwnedPool<EFI_DEVICE_PATH_PROTOCOL> path(GetDevicePathFromFilePath(Name));
  if (!path) return EFI_INVALID_PARAMETER;
  EFI_HANDLE image = nullptr;
  EFI_STATUS status = rt::gBS->LoadImage(FALSE, rt::gImageHandle, path.get(), nullptr, 0, &image);
  if (EFI_ERROR(status)) {
    Print(Level2Msg::STR_LOAD_NOT_IMAGE, Name);
    return status;
  }
  EFI_LOADED_IMAGE_PROTOCOL *loaded = nullptr;
  status = rt::gBS->HandleProtocol(image, &gLoadedImageGuid, reinterpret_cast<VOID **>(&loaded));
  if (EFI_ERROR(status) || !IsDriverCode(loaded->ImageCodeType)) {
    Print(Level2Msg::STR_LOAD_NOT_DRIVER, Name);
    rt::gBS->Exit(image, EFI_INVALID_PARAMETER, 0, nullptr);
    return EFI_INVALID_PARAMETER;
  }
  status = rt::gBS->StartImage(image, nullptr, nullptr);
  if (EFI_ERROR(status)) {
    Print(Level2Msg::STR_LOAD_ERROR, Name, status);
    return status;
  }
  // The message's %x takes 32 bits: the base's low half.
  auto base = static_cast<UINT32>(reinterpret_cast<UINTN>(loaded->ImageBase));
  Print(Level2Msg::STR_LOAD_LOADED, Name, base, status);
  if (Connect) ConnectAllControllers();
  return status;
}

SHELL_STATUS RunLoad(const ParsedArgs *Args) {
  UINTN count = ArgsCount(Args);
  if (count < 2) {
    Print(Level2Msg::STR_GEN_TOO_FEW, kName);
    return SHELL_INVALID_PARAMETER;
  }
  BOOLEAN connect = !ArgsHasFlag(Args, u"-nc");
  BOOLEAN unmatched = FALSE, failed = FALSE;
  for (UINTN i = 1; i < count; ++i) {
    const CHAR16 *argument = ArgsPositional(Args, i);
    EFI_SHELL_FILE_INFO *list = nullptr;
    if (EFI_ERROR(OpenMatchingFiles(argument, EFI_FILE_MODE_READ, &list))) {
      if (list) FreeFileList(&list);
      Print(Level2Msg::STR_GEN_FILE_NOT_FOUND, kName, argument);
      unmatched = TRUE;
      continue;
    }
    for (EFI_LIST_ENTRY *link = list->Link.ForwardLink; link != &list->Link; link = link->ForwardLink) {
      auto *entry = reinterpret_cast<EFI_SHELL_FILE_INFO *>(link);
      if (EFI_ERROR(LoadDriver(entry->FullName, connect))) failed = TRUE;
    }
    if (EFI_ERROR(FreeFileList(&list))) failed = TRUE;
  }
  if (unmatched) return SHELL_NOT_FOUND;
  return failed ? SHELL_DEVICE_ERROR : SHELL_SUCCESS;
}
}  // namespace

SHELL_STATUS ShellCommandRunLoad(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kLoad, Level2Msg::STR_GEN_PROBLEM, RunLoad);
}
