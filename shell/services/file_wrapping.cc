// The operations a wrapping file object leaves as they are: each passes
// straight to the wrapped file.
#include "shell/services/file_object.h"

namespace {
EFI_FILE_PROTOCOL *WrappedOf(EFI_FILE_PROTOCOL *This) { return FileObjectFrom<WrappingFile>(This)->Wrapped; }
}  // namespace

EFI_STATUS EFIAPI PassOpen(EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle, CHAR16 *FileName,
                           UINT64 OpenMode, UINT64 Attributes) {
  EFI_FILE_PROTOCOL *w = WrappedOf(This);
  return w->Open(w, NewHandle, FileName, OpenMode, Attributes);
}
EFI_STATUS EFIAPI PassRead(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
  EFI_FILE_PROTOCOL *w = WrappedOf(This);
  return w->Read(w, BufferSize, Buffer);
}
EFI_STATUS EFIAPI PassGetPosition(EFI_FILE_PROTOCOL *This, UINT64 *Position) {
  EFI_FILE_PROTOCOL *w = WrappedOf(This);
  return w->GetPosition(w, Position);
}
EFI_STATUS EFIAPI PassSetPosition(EFI_FILE_PROTOCOL *This, UINT64 Position) {
  EFI_FILE_PROTOCOL *w = WrappedOf(This);
  return w->SetPosition(w, Position);
}
EFI_STATUS EFIAPI PassGetInfo(EFI_FILE_PROTOCOL *This, EFI_GUID *Type, UINTN *Size, VOID *Buffer) {
  EFI_FILE_PROTOCOL *w = WrappedOf(This);
  return w->GetInfo(w, Type, Size, Buffer);
}
EFI_STATUS EFIAPI PassSetInfo(EFI_FILE_PROTOCOL *This, EFI_GUID *Type, UINTN Size, VOID *Buffer) {
  EFI_FILE_PROTOCOL *w = WrappedOf(This);
  return w->SetInfo(w, Type, Size, Buffer);
}
EFI_STATUS EFIAPI PassFlush(EFI_FILE_PROTOCOL *This) {
  EFI_FILE_PROTOCOL *w = WrappedOf(This);
  return w->Flush(w);
}
