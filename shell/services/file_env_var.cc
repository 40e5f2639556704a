// An environment variable seen as a file: writes append to its value, reads
// return the value from the current position.
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "firmware/shell.h"
#include "shell/core/environment.h"
#include "shell/services/guids.h"
#include "shell/services/text_util.h"
#include "shell/services/file_object.h"

namespace {

struct EnvVarFile {
  EFI_FILE_PROTOCOL Protocol;
  CHAR16 *Name;
  BOOLEAN Volatile;
  UINT64 Position;  // read position in bytes
};

// The variable's raw value (a new buffer with four zero bytes behind it, the
// caller frees it) and its size; null with *Size 0 when it does not exist.
EFI_STATUS ReadValue(const CHAR16 *Name, UINT8 **Value, UINTN *Size) {
  *Size = 0;
  VOID *raw = nullptr;
  EFI_STATUS status = ReadVariableValue(&gShellVariableGuid, Name, &raw, nullptr, Size);
  *Value = static_cast<UINT8 *>(raw);
  return status == EFI_NOT_FOUND || !EFI_ERROR(status) ? EFI_SUCCESS : status;
}

EFI_STATUS EFIAPI EnvRead(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
  if (!BufferSize || (!Buffer && *BufferSize)) return EFI_INVALID_PARAMETER;
  EnvVarFile *file = FileObjectFrom<EnvVarFile>(This);
  UINT8 *read = nullptr;
  UINTN size = 0;
  EFI_STATUS status = ReadValue(file->Name, &read, &size);
  if (EFI_ERROR(status)) return status;
  OwnedPool<UINT8> value(read);
  // From the position on, so that reading until nothing comes back ends.
  UINTN left = file->Position < size ? size - static_cast<UINTN>(file->Position) : 0;
  if (left == 0) {
    *BufferSize = 0;
    return EFI_SUCCESS;
  }
  if (*BufferSize < left && *BufferSize == 0) {
    *BufferSize = left;
    return EFI_BUFFER_TOO_SMALL;
  }
  UINTN n = *BufferSize < left ? *BufferSize : left;
  UINT8 *out = static_cast<UINT8 *>(Buffer);
  for (UINTN i = 0; i < n; ++i) out[i] = value[file->Position + i];
  file->Position += n;
  *BufferSize = n;
  return EFI_SUCCESS;
}

// Appends Bytes (Count bytes) to the value and stores it.
EFI_STATUS AppendValue(EnvVarFile *File, const UINT8 *Bytes, UINTN Count) {
  UINT8 *value = nullptr;
  UINTN size = 0;
  EFI_STATUS status = ReadValue(File->Name, &value, &size);
  if (EFI_ERROR(status)) return status;
  UINTN total = size + Count;
  // Whole characters plus a terminator.
  UINT8 *joined = static_cast<UINT8 *>(rt::AllocateZero(total + 1 + sizeof(CHAR16)));
  if (!joined) {
    rt::Free(value);
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN i = 0; i < size; ++i) joined[i] = value[i];
  for (UINTN i = 0; i < Count; ++i) joined[size + i] = Bytes[i];
  rt::Free(value);
  status = SetEnvVariable(File->Name, reinterpret_cast<CHAR16 *>(joined), File->Volatile);
  rt::Free(joined);
  return status;
}

EFI_STATUS EFIAPI EnvWrite(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
  if (!BufferSize || (!Buffer && *BufferSize)) return EFI_INVALID_PARAMETER;
  if (*BufferSize == 0) return EFI_SUCCESS;
  return AppendValue(FileObjectFrom<EnvVarFile>(This), static_cast<const UINT8 *>(Buffer), *BufferSize);
}

// A value ending in a line end reads, as text, without it.
void CommitAndFree(EnvVarFile *File) {
  UINT8 *value = nullptr;
  UINTN size = 0;
  if (ReadValue(File->Name, &value, &size) == EFI_SUCCESS && value) {
    CHAR16 *text = reinterpret_cast<CHAR16 *>(value);
    UINTN chars = StrLen(text);
    if (chars >= 2 && text[chars - 2] == u'\r' && text[chars - 1] == u'\n') {
      text[chars - 2] = 0;
      SetEnvVariable(File->Name, text, File->Volatile);
    }
  }
  rt::Free(value);
  rt::Free(File->Name);
  rt::Free(File);
}

EFI_STATUS EFIAPI EnvClose(EFI_FILE_PROTOCOL *This) {
  CommitAndFree(FileObjectFrom<EnvVarFile>(This));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI EnvDelete(EFI_FILE_PROTOCOL *This) {
  EnvVarFile *file = FileObjectFrom<EnvVarFile>(This);
  EFI_STATUS status = SetEnvVariable(file->Name, nullptr, file->Volatile);
  CommitAndFree(file);
  return status;
}

}  // namespace

BOOLEAN IsEnvVarFile(const EFI_FILE_PROTOCOL *File) { return File && File->Close == EnvClose; }

EFI_FILE_PROTOCOL *CreateEnvVarFile(const CHAR16 *Name, BOOLEAN Volatile) {
  if (!Name || !*Name) return nullptr;
  EnvVarFile *file = static_cast<EnvVarFile *>(rt::AllocateZero(sizeof(EnvVarFile)));
  if (!file) return nullptr;
  file->Name = StrDup(Name);
  if (!file->Name) {
    rt::Free(file);
    return nullptr;
  }
  file->Protocol = {EFI_FILE_PROTOCOL_REVISION, FileOpenNotFound, EnvClose, EnvDelete, EnvRead,
                    EnvWrite, FileGetPositionUnsupported, FileSetPositionUnsupported,
                    FileGetInfoUnsupported, FileSetInfoUnsupported, FileNothing,
                    nullptr, nullptr, nullptr, nullptr};
  file->Volatile = Volatile;
  return &file->Protocol;
}

// The variable's value size, for the text-input wrapper.
BOOLEAN GetEnvVarFileExtent(EFI_FILE_PROTOCOL *File, UINT64 *Size, UINT64 *Position) {
  if (!IsEnvVarFile(File)) return FALSE;
  EnvVarFile *file = FileObjectFrom<EnvVarFile>(File);
  UINT8 *value = nullptr;
  UINTN size = 0;
  if (ReadValue(file->Name, &value, &size) != EFI_SUCCESS) size = 0;
  rt::Free(value);
  *Size = size;
  *Position = file->Position;
  return TRUE;
}
