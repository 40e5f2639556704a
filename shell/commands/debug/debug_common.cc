// Argument checks and whole-file reads and writes of the compression
// commands.
#include "shell/commands/debug/debug_common.h"
#include "firmware/runtime/image.h"
#include "shell/core/command_registry.h"
#include "shell/services/file_handles.h"
#include "shell/services/messages.h"
#include "shell/services/shell_protocol.h"

SHELL_STATUS CheckCompressFileNames(const CHAR16 *Command, const ParsedArgs *Args,
                                    CompressFileNames *Names) {
  // Position 0 is the command itself.
  if (ArgsCount(Args) > 3) {
    Print(Debug1Msg::STR_GEN_TOO_MANY, Command);
    return SHELL_INVALID_PARAMETER;
  }
  if (ArgsCount(Args) < 3) {
    Print(Debug1Msg::STR_GEN_TOO_FEW, Command);
    return SHELL_INVALID_PARAMETER;
  }
  const CHAR16 *input = ArgsPositional(Args, 1);
  Names->Output = ArgsPositional(Args, 2);
  Names->Input.reset(FindFileInPath(input));
  // The search finds files only: a directory is told apart here.
  const CHAR16 *shown = Names->Input ? Names->Input.get() : input;
  if (IsDirectoryPath(shown) == EFI_SUCCESS) {
    Print(Debug1Msg::STR_COMPRESS_NO_DIRS, Command, shown);
    return SHELL_INVALID_PARAMETER;
  }
  if (!Names->Input) {
    Print(Debug1Msg::STR_COMPRESS_FILE_NOT_FOUND, Command, input);
    return SHELL_NOT_FOUND;
  }
  if (IsDirectoryPath(Names->Output) == EFI_SUCCESS) {
    Print(Debug1Msg::STR_COMPRESS_NO_DIRS, Command, Names->Output);
    return SHELL_INVALID_PARAMETER;
  }
  return SHELL_SUCCESS;
}

EFI_STATUS ReadWholeFile(SHELL_FILE_HANDLE File, OwnedPool<UINT8> *Data, UINT32 *Size) {
  UINT64 size = 0;
  EFI_STATUS status = GetFileSize(File, &size);
  if (EFI_ERROR(status)) return status;
  if (size > 0xFFFFFFFFull) return EFI_OUT_OF_RESOURCES;
  OwnedPool<UINT8> data = AllocateOwned<UINT8>(size ? static_cast<UINTN>(size) : 1);
  if (!data) return EFI_OUT_OF_RESOURCES;
  status = SetFilePosition(File, 0);
  if (EFI_ERROR(status)) return status;
  UINTN done = 0;
  while (done < size) {
    UINTN piece = static_cast<UINTN>(size) - done;
    status = ReadFile(File, &piece, data.get() + done);
    if (EFI_ERROR(status)) return status;
    // A file shorter than its size said, or a reader that overran.
    if (piece == 0 || piece > static_cast<UINTN>(size) - done) return EFI_DEVICE_ERROR;
    done += piece;
  }
  *Data = static_cast<OwnedPool<UINT8> &&>(data);
  *Size = static_cast<UINT32>(size);
  return EFI_SUCCESS;
}

EFI_STATUS ReplaceFileContents(SHELL_FILE_HANDLE File, const VOID *Data, UINTN Size) {
  EFI_STATUS status = TruncateFile(static_cast<EFI_FILE_PROTOCOL *>(File));
  if (!EFI_ERROR(status)) status = SetFilePosition(File, 0);
  if (EFI_ERROR(status)) return status;
  UINTN written = Size;
  status = WriteFile(File, &written, const_cast<VOID *>(Data));
  if (!EFI_ERROR(status) && written != Size) status = EFI_DEVICE_ERROR;
  return status;
}

bool CheckArgumentCount(const CHAR16 *Command, const ParsedArgs *Args, UINTN Least, UINTN Most) {
  UINTN given = ArgsCount(Args) ? ArgsCount(Args) - 1 : 0;
  if (given > Most) {
    Print(Debug1Msg::STR_GEN_TOO_MANY, Command);
    return false;
  }
  if (given < Least) {
    Print(Debug1Msg::STR_GEN_TOO_FEW, Command);
    return false;
  }
  return true;
}

OutputFileStep WriteOutputFile(const CHAR16 *Name, const VOID *Data, UINTN Size, EFI_STATUS *OpenStatus) {
  SHELL_FILE_HANDLE file = nullptr;
  *OpenStatus = OpenFileByName(Name, &file, EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE);
  if (EFI_ERROR(*OpenStatus)) return OutputFileStep::OpenFailed;
  EFI_STATUS written = ReplaceFileContents(file, Data, Size);
  EFI_STATUS closed = CloseFile(file);
  return EFI_ERROR(written) || EFI_ERROR(closed) ? OutputFileStep::WriteFailed : OutputFileStep::Done;
}
