// efidecompress: decodes a UEFI-compressed file through the firmware's
// decompress protocol.
#include "firmware/decompress.h"
#include "firmware/runtime/image.h"
#include "shell/commands/debug/debug_common.h"
#include "shell/core/command_handlers.h"
#include "shell/services/command_run.h"
#include "shell/services/messages.h"
#include "shell/services/owned_file_handle.h"

namespace {
constexpr const CHAR16 *kName = u"efidecompress";
constexpr CommandSpec kEfidecompress = {.Name = kName, .Flags = EmptyParamTable};
EFI_GUID gDecompressGuid = EFI_DECOMPRESS_PROTOCOL_GUID;

SHELL_STATUS DecompressFailed(EFI_STATUS Status) {
  Print(Debug1Msg::STR_EFI_DECOMPRESS_FAIL, Status);
  return Status == EFI_OUT_OF_RESOURCES ? SHELL_OUT_OF_RESOURCES : SHELL_DEVICE_ERROR;
}

SHELL_STATUS RunEfidecompress(const ParsedArgs *Args) {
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
  input.reset();
  if (status == EFI_OUT_OF_RESOURCES) return DecompressFailed(status);
  if (EFI_ERROR(status)) {
    Print(Debug1Msg::STR_COMPRESS_FILE_OPEN_FAIL, kName, names.Input.get());
    return SHELL_DEVICE_ERROR;
  }
  VOID *found = nullptr;
  status = rt::gBS->LocateProtocol(&gDecompressGuid, nullptr, &found);
  if (EFI_ERROR(status) || !found) return DecompressFailed(EFI_ERROR(status) ? status : EFI_NOT_FOUND);
  auto *decompress = static_cast<EFI_DECOMPRESS_PROTOCOL *>(found);
  UINT32 decodedSize = 0;
  UINT32 scratchSize = 0;
  status = decompress->GetInfo(decompress, data.get(), size, &decodedSize, &scratchSize);
  if (EFI_ERROR(status) || decodedSize == 0) {
    Print(Debug1Msg::STR_EFI_DECOMPRESS_NOPE, names.Input.get());
    return SHELL_NOT_FOUND;
  }
  OwnedPool<UINT8> decoded = AllocateOwned<UINT8>(decodedSize);
  OwnedPool<UINT8> scratch = AllocateOwned<UINT8>(scratchSize ? scratchSize : 1);
  if (!decoded || !scratch) return DecompressFailed(EFI_OUT_OF_RESOURCES);
  status = decompress->Decompress(decompress, data.get(), size, decoded.get(), decodedSize, scratch.get(),
                                  scratchSize);
  if (EFI_ERROR(status)) return DecompressFailed(status);
  // Opened only now: a failed decode leaves no new file and an old one as
  // it was.
  switch (WriteOutputFile(names.Output, decoded.get(), decodedSize, &status)) {
    case OutputFileStep::OpenFailed:
      Print(Debug1Msg::STR_EFI_DECOMPRESS_OPEN_FAIL, names.Output, status);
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

SHELL_STATUS ShellCommandRunEfidecompress(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kEfidecompress, Debug1Msg::STR_GEN_PROBLEM, RunEfidecompress);
}
