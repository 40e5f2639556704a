// mkdir: creates directories, one level each, in the order given.
#include "firmware/runtime/image.h"
#include "firmware/simple_file_system.h"
#include "shell/core/command_handlers.h"
#include "shell/services/command_run.h"
#include "shell/services/file_handles.h"
#include "shell/services/messages.h"

namespace {
constexpr const CHAR16 *kName = u"mkdir";
constexpr CommandSpec kMkdir = {.Name = kName, .Flags = EmptyParamTable, .ParseFailed = SHELL_OUT_OF_RESOURCES};
constexpr UINT64 kReadWrite = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;

SHELL_STATUS RunMkdir(const ParsedArgs *Args) {
  UINTN count = ArgsCount(Args);
  if (count < 2) {
    Print(Level2Msg::STR_GEN_TOO_FEW, kName);
    return SHELL_INVALID_PARAMETER;
  }
  for (UINTN i = 1; i < count; ++i) {
    const CHAR16 *path = ArgsPositional(Args, i);
    EFI_FILE_PROTOCOL *handle = nullptr;
    if (!EFI_ERROR(OpenFileByNameEx(path, &handle, kReadWrite, EFI_FILE_DIRECTORY))) {
      CloseFileHandle(handle);
      Print(Level2Msg::STR_MKDIR_ALREADY, path);
      return SHELL_INVALID_PARAMETER;
    }
    handle = nullptr;
    if (EFI_ERROR(OpenFileByNameEx(path, &handle, kReadWrite | EFI_FILE_MODE_CREATE, EFI_FILE_DIRECTORY))) {
      Print(Level2Msg::STR_MKDIR_CREATE_FAIL, path);
      return SHELL_ACCESS_DENIED;
    }
    CloseFileHandle(handle);
  }
  return SHELL_SUCCESS;
}
}  // namespace

SHELL_STATUS ShellCommandRunMkdir(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kMkdir, Level2Msg::STR_GEN_PROBLEM, RunMkdir);
}
