// setsize: sets the size of files, creating those that do not exist.
#include "firmware/runtime/owned_pool.h"
#include "shell/core/command_handlers.h"
#include "shell/services/command_run.h"
#include "shell/services/messages.h"
#include "shell/services/owned_file_handle.h"
#include "shell/services/shell_protocol.h"
#include "shell/services/text_util.h"

namespace {
constexpr const CHAR16 *kName = u"setsize";
constexpr CommandSpec kSetsize = {.Name = kName, .Flags = EmptyParamTable};

SHELL_STATUS RunSetsize(const ParsedArgs *Args) {
  UINTN count = ArgsCount(Args);
  if (count < 3) {
    Print(Debug1Msg::STR_GEN_TOO_FEW, kName);
    return SHELL_INVALID_PARAMETER;
  }
  const CHAR16 *sizeText = ArgsPositional(Args, 1);
  if (!IsValidNumberText(sizeText, FALSE)) {
    Print(Debug1Msg::STR_SETSIZE_NO_SIZE, kName);
    return SHELL_INVALID_PARAMETER;
  }
  UINT64 size = TextToUintn(sizeText);
  for (UINTN i = 2; i < count; ++i) {
    const CHAR16 *name = ArgsPositional(Args, i);
    OwnedFileHandle file;
    EFI_STATUS status = OpenFileByName(name, file.Out(), EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE);
    if (EFI_ERROR(status))
      status = OpenFileByName(name, file.Out(),
                              EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE);
    if (EFI_ERROR(status)) {
      if (i == 2)
        Print(Debug1Msg::STR_SETSIZE_NO_FILE, kName);
      else
        Print(Debug1Msg::STR_SETSIZE_FILE_OPEN_FAIL, kName, name);
      return SHELL_INVALID_PARAMETER;
    }
    OwnedPool<EFI_FILE_INFO> info(GetFileInfo(file.get()));
    status = EFI_DEVICE_ERROR;
    if (info) {
      info->FileSize = size;
      status = SetFileInfo(file.get(), info.get());
    }
    if (status == EFI_VOLUME_FULL) {
      Print(Debug1Msg::STR_SETSIZE_VOLUME_FULL, kName);
      return SHELL_VOLUME_FULL;
    }
    if (EFI_ERROR(status)) {
      Print(Debug1Msg::STR_SETSIZE_FAILED, kName, name);
      return SHELL_INVALID_PARAMETER;
    }
    Print(Debug1Msg::STR_SETSIZE_CHANGED, name);
  }
  return SHELL_SUCCESS;
}
}  // namespace

SHELL_STATUS ShellCommandRunSetsize(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kSetsize, Debug1Msg::STR_GEN_PROBLEM, RunSetsize);
}
