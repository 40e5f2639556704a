// The file members of the shell protocol: opening by name (special names
// and volume files), creating, deleting, and the handle operations.
#include "firmware/runtime/image.h"
#include "firmware/simple_file_system.h"
#include "shell/core/shell_state.h"
#include "shell/services/file_handles.h"
#include "shell/services/guids.h"
#include "shell/services/mapping.h"
#include "shell/services/shell_protocol.h"

namespace {
EFI_FILE_PROTOCOL *AsFile(SHELL_FILE_HANDLE Handle) {
  return static_cast<EFI_FILE_PROTOCOL *>(Handle);
}

// Null until ShellState holds a parameters instance; OpenFileByName hands that null on to the
// special-name routine as it is.
EFI_FILE_PROTOCOL *CurrentStdIn() {
  return ShellState.ShellParameters ? AsFile(ShellState.ShellParameters->StdIn) : nullptr;
}

EFI_STATUS OpenVolumeFileByName(const CHAR16 *Name, UINT64 OpenMode, UINT64 Attributes,
                                EFI_FILE_PROTOCOL **File) {
  // Running out of memory is no reason to call a file missing: a caller may
  // then create it, or open an existing file as empty.
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  EFI_STATUS Status = ResolveFilePath(Name, &Path);
  if (EFI_ERROR(Status)) return Status;
  Status = OpenVolumeFileByDevicePath(Path, OpenMode, Attributes, File);
  rt::Free(Path);
  return Status;
}

}  // namespace

EFI_STATUS EFIAPI OpenFileByName(CONST CHAR16 *FileName, SHELL_FILE_HANDLE *FileHandle,
                                 UINT64 OpenMode) {
  if (!FileName || !FileHandle) return EFI_INVALID_PARAMETER;
  *FileHandle = nullptr;
  EFI_FILE_PROTOCOL *File = nullptr;
  EFI_STATUS Status;
  // A TRUE return means the name was dealt with and Status is set, even to an error, so the volume
  // is tried only on FALSE. Status has no value of its own before this call.
  if (!OpenSpecialFileByName(FileName, OpenMode, CurrentStdIn(), &File, &Status))
    Status = OpenVolumeFileByName(FileName, OpenMode, 0, &File);
  if (!EFI_ERROR(Status)) *FileHandle = File;
  return Status;
}

EFI_STATUS EFIAPI CreateFile(CONST CHAR16 *FileName, UINT64 FileAttribs,
                             SHELL_FILE_HANDLE *FileHandle) {
  if (!FileName || !FileHandle) return EFI_INVALID_PARAMETER;
  *FileHandle = nullptr;
  EFI_FILE_PROTOCOL *File = nullptr;
  EFI_STATUS Status;
  // FileAttribs reaches only the volume file; a special name is settled without it. Create mode is
  // valid only together with read and write, hence the three flags.
  if (!CreateSpecialFileByName(FileName, &File, &Status))
    Status = OpenVolumeFileByName(
        FileName, EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, FileAttribs,
        &File);
  // On failure the caller's handle stays null, as set above.
  if (!EFI_ERROR(Status)) *FileHandle = File;
  return Status;
}

EFI_STATUS EFIAPI CloseFile(SHELL_FILE_HANDLE FileHandle) { return CloseFileHandle(AsFile(FileHandle)); }

EFI_STATUS EFIAPI DeleteFile(SHELL_FILE_HANDLE FileHandle) {
  if (!FileHandle) return EFI_INVALID_PARAMETER;
  // Must come before Delete, which closes the handle even when the file cannot be removed;
  // afterwards the pointer no longer names an open file.
  RemoveFileHandlePath(AsFile(FileHandle));
  return AsFile(FileHandle)->Delete(AsFile(FileHandle));
}

EFI_STATUS EFIAPI DeleteFileByName(CONST CHAR16 *FileName) {
  SHELL_FILE_HANDLE File = nullptr;
  // CreateFile checks FileName and supplies the handle. DeleteFile then consumes that handle, so
  // there is nothing left to close here on either result.
  EFI_STATUS Status = CreateFile(FileName, 0, &File);
  if (EFI_ERROR(Status)) return Status;
  return DeleteFile(File);
}

EFI_FILE_INFO *EFIAPI GetFileInfo(SHELL_FILE_HANDLE FileHandle) {
  return FileHandle ? GetFileHandleInfo(AsFile(FileHandle)) : nullptr;
}

EFI_STATUS EFIAPI SetFileInfo(SHELL_FILE_HANDLE FileHandle, CONST EFI_FILE_INFO *FileInfo) {
  if (!FileHandle || !FileInfo || FileInfo->Size < SIZE_OF_EFI_FILE_INFO)
    return EFI_INVALID_PARAMETER;
  return AsFile(FileHandle)
      ->SetInfo(AsFile(FileHandle), &gFileInfoGuid, FileInfo->Size, const_cast<EFI_FILE_INFO *>(FileInfo));
}

EFI_STATUS EFIAPI ReadFile(SHELL_FILE_HANDLE FileHandle, UINTN *ReadSize, VOID *Buffer) {
  if (!FileHandle) return EFI_INVALID_PARAMETER;
  // ReadSize works both ways: the room in Buffer on entry, the amount read on return.
  return AsFile(FileHandle)->Read(AsFile(FileHandle), ReadSize, Buffer);
}

EFI_STATUS EFIAPI WriteFile(SHELL_FILE_HANDLE FileHandle, UINTN *BufferSize, VOID *Buffer) {
  if (!FileHandle) return EFI_INVALID_PARAMETER;
  return AsFile(FileHandle)->Write(AsFile(FileHandle), BufferSize, Buffer);
}

EFI_STATUS EFIAPI GetFilePosition(SHELL_FILE_HANDLE FileHandle, UINT64 *Position) {
  if (!FileHandle) return EFI_INVALID_PARAMETER;
  return AsFile(FileHandle)->GetPosition(AsFile(FileHandle), Position);
}

EFI_STATUS EFIAPI SetFilePosition(SHELL_FILE_HANDLE FileHandle, UINT64 Position) {
  if (!FileHandle) return EFI_INVALID_PARAMETER;
  return AsFile(FileHandle)->SetPosition(AsFile(FileHandle), Position);
}

EFI_STATUS EFIAPI FlushFile(SHELL_FILE_HANDLE FileHandle) {
  if (!FileHandle) return EFI_INVALID_PARAMETER;
  return AsFile(FileHandle)->Flush(AsFile(FileHandle));
}

EFI_STATUS EFIAPI GetFileSize(SHELL_FILE_HANDLE FileHandle, UINT64 *Size) {
  if (!FileHandle || !Size) return EFI_INVALID_PARAMETER;
  // Asks the file_handles routine instead of the file protocol, which has no size member of its
  // own.
  return GetFileHandleSize(AsFile(FileHandle), Size);
}
