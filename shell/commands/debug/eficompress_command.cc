// eficompress: compresses a file into the UEFI compressed format.
#include "firmware/runtime/image.h"
#include "shell/commands/debug/debug_common.h"
#include "shell/commands/debug/efi_compress.h"
#include "shell/core/command_handlers.h"
#include "shell/services/command_run.h"
#include "shell/services/messages.h"
#include "shell/services/owned_file_handle.h"

namespace {
constexpr const CHAR16 *kName = u"eficompress";
constexpr CommandSpec kEficompress = {.Name = kName, .Flags = EmptyParamTable};

SHELL_STATUS RunEficompress(const ParsedArgs *Args) {
  CompressFileNames names;
  SHELL_STATUS checked = CheckCompressFileNames(kName, Args, &names);
  if (checked != SHELL_SUCCESS) return checked;
  OwnedFileHandle input;
  if (EFI_ERROR(OpenFileByName(names.Input.get(), input.Out(), EFI_FILE_MODE_READ))) {
    Print(Debug1Msg::STR_COMPRESS_FILE_OPEN_FAIL, kName, names.Input.get());
    return SHELL_NOT_FOUND;
  }
  OwnedPool<UINT8> data;
  UINT32 size = 0;
  EFI_STATUS status = ReadWholeFile(input.get(), &data, &size);
  if (status != EFI_OUT_OF_RESOURCES && EFI_ERROR(status)) {
    Print(Debug1Msg::STR_COMPRESS_FILE_OPEN_FAIL, kName, names.Input.get());
    return SHELL_DEVICE_ERROR;
  }
  VOID *compressed = nullptr;
  UINT32 compressedSize = 0;
  if (!EFI_ERROR(status)) status = CompressToPool(data.get(), size, &compressed, &compressedSize);
  if (EFI_ERROR(status)) {
    Print(Debug1Msg::STR_EFI_COMPRESS_FAIL, status);
    return status == EFI_OUT_OF_RESOURCES ? SHELL_OUT_OF_RESOURCES : SHELL_DEVICE_ERROR;
  }
  OwnedPool<UINT8> result(static_cast<UINT8 *>(compressed));
  // The output is opened only once its contents are ready: a failure before
  // leaves no new file and an old one as it was.
  EFI_STATUS openStatus = EFI_SUCCESS;
  switch (WriteOutputFile(names.Output, result.get(), compressedSize, &openStatus)) {
    case OutputFileStep::OpenFailed:
      Print(Debug1Msg::STR_COMPRESS_FILE_OPEN_FAIL, kName, names.Output);
      return SHELL_NOT_FOUND;
    case OutputFileStep::WriteFailed:
      Print(Debug1Msg::STR_COMPRESS_WRITE_FAIL, kName, names.Output);
      return SHELL_DEVICE_ERROR;
    case OutputFileStep::Done:
      break;
  }
  return SHELL_SUCCESS;
}
}  // namespace

SHELL_STATUS ShellCommandRunEficompress(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kEficompress, Debug1Msg::STR_GEN_PROBLEM, RunEficompress);
}
