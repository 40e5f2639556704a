// Internals shared by the shell's file objects: each object begins with its
// EFI_FILE_PROTOCOL table, so This converts back to the object.
#pragma once
#include "shell/services/file_handles.h"

template <typename Object>
inline Object *FileObjectFrom(EFI_FILE_PROTOCOL *This) {
  return reinterpret_cast<Object *>(This);
}

// Common answers of the table entries.
EFI_STATUS EFIAPI FileOpenNotFound(EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle,
                                   CHAR16 *FileName, UINT64 OpenMode, UINT64 Attributes);
EFI_STATUS EFIAPI FileNothing(EFI_FILE_PROTOCOL *This);
EFI_STATUS EFIAPI FileGetPositionUnsupported(EFI_FILE_PROTOCOL *This, UINT64 *Position);
EFI_STATUS EFIAPI FileSetPositionUnsupported(EFI_FILE_PROTOCOL *This, UINT64 Position);
EFI_STATUS EFIAPI FileGetInfoUnsupported(EFI_FILE_PROTOCOL *This, EFI_GUID *InformationType,
                                         UINTN *BufferSize, VOID *Buffer);
EFI_STATUS EFIAPI FileSetInfoUnsupported(EFI_FILE_PROTOCOL *This, EFI_GUID *InformationType,
                                         UINTN BufferSize, VOID *Buffer);
EFI_STATUS EFIAPI FileReadUnsupported(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer);
EFI_STATUS EFIAPI FileWriteUnsupported(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer);

// An object that wraps another file begins with this. The Pass operations
// hand a call straight to Wrapped, for the members the object leaves as
// they are.
struct WrappingFile {
  EFI_FILE_PROTOCOL Protocol;
  EFI_FILE_PROTOCOL *Wrapped;
};
EFI_STATUS EFIAPI PassOpen(EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle, CHAR16 *FileName,
                           UINT64 OpenMode, UINT64 Attributes);
EFI_STATUS EFIAPI PassRead(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer);
EFI_STATUS EFIAPI PassGetPosition(EFI_FILE_PROTOCOL *This, UINT64 *Position);
EFI_STATUS EFIAPI PassSetPosition(EFI_FILE_PROTOCOL *This, UINT64 Position);
EFI_STATUS EFIAPI PassGetInfo(EFI_FILE_PROTOCOL *This, EFI_GUID *Type, UINTN *Size, VOID *Buffer);
EFI_STATUS EFIAPI PassSetInfo(EFI_FILE_PROTOCOL *This, EFI_GUID *Type, UINTN Size, VOID *Buffer);
EFI_STATUS EFIAPI PassFlush(EFI_FILE_PROTOCOL *This);

// Memory-file internals the text-input wrapper needs (size and position).
BOOLEAN GetMemoryFileExtent(EFI_FILE_PROTOCOL *File, UINT64 *Size, UINT64 *Position);

BOOLEAN IsEnvVarFile(const EFI_FILE_PROTOCOL *File);
BOOLEAN IsMemoryFile(const EFI_FILE_PROTOCOL *File);
BOOLEAN IsAsciiFileWrapper(const EFI_FILE_PROTOCOL *File);
BOOLEAN GetEnvVarFileExtent(EFI_FILE_PROTOCOL *File, UINT64 *Size, UINT64 *Position);
