// A wrapper that presents an ASCII volume file as UCS-2 text.
#include "firmware/runtime/image.h"
#include "shell/services/file_object.h"

namespace {

typedef WrappingFile AsciiWrapper;

EFI_FILE_PROTOCOL *WrappedOf(EFI_FILE_PROTOCOL *This) { return FileObjectFrom<AsciiWrapper>(This)->Wrapped; }

// The wrapper is freed even when the inner Close fails, so a failed close cannot be retried
// through it.
EFI_STATUS EFIAPI AsciiClose(EFI_FILE_PROTOCOL *This) {
  EFI_FILE_PROTOCOL *w = WrappedOf(This);
  EFI_STATUS status = w->Close(w);
  rt::Free(FileObjectFrom<AsciiWrapper>(This));
  return status;
}

// Delete also closes a handle under the UEFI file protocol, so the wrapper goes too and no Close
// may follow.
EFI_STATUS EFIAPI AsciiDelete(EFI_FILE_PROTOCOL *This) {
  EFI_FILE_PROTOCOL *w = WrappedOf(This);
  EFI_STATUS status = w->Delete(w);
  rt::Free(FileObjectFrom<AsciiWrapper>(This));
  return status;
}

EFI_STATUS EFIAPI AsciiRead(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
  if (!BufferSize || (!Buffer && *BufferSize)) return EFI_INVALID_PARAMETER;
  EFI_FILE_PROTOCOL *w = WrappedOf(This);
  // Each file byte becomes two buffer bytes, so only half the size is requested; an odd size of 7
  // asks for 3 bytes.
  UINTN bytes = *BufferSize / 2;
  if (bytes == 0) {
    *BufferSize = 0;
    return EFI_SUCCESS;
  }
  // Read into the upper half of the caller's buffer, widen from the front.
  UINT8 *raw = static_cast<UINT8 *>(Buffer) + bytes;
  EFI_STATUS status = w->Read(w, &bytes, raw);
  if (EFI_ERROR(status)) return status;
  CHAR16 *out = static_cast<CHAR16 *>(Buffer);
  UINTN chars = 0;
  bool zero = false;
  // Widening in place works because each write ends no later than the byte just read. With an
  // 8-byte buffer, raw starts at offset 4: i = 2 reads offset 6 and writes 4 and 5, and i = 3
  // reads offset 7, then writes 6 and 7. Going backwards would overwrite unread bytes.
  for (UINTN i = 0; i < bytes; ++i) {
    if (raw[i] == 0) zero = true;
    out[chars++] = raw[i];
  }
  *BufferSize = chars * sizeof(CHAR16);
  // A zero byte marks the data as not being text, but the buffer and size are already filled in
  // when the error is returned.
  return zero ? EFI_UNSUPPORTED : EFI_SUCCESS;
}

// Text ends at the first null character or at the given size, whichever comes first, and goes out
// in pieces of up to 256 bytes. If a piece fails, the earlier ones have already been written.
EFI_STATUS EFIAPI AsciiWrite(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
  if (!BufferSize || (!Buffer && *BufferSize)) return EFI_INVALID_PARAMETER;
  EFI_FILE_PROTOCOL *w = WrappedOf(This);
  const CHAR16 *text = static_cast<const CHAR16 *>(Buffer);
  UINTN count = 0;
  while (count < *BufferSize / sizeof(CHAR16) && text[count]) ++count;
  UINT8 chunk[256];
  for (UINTN i = 0; i < count;) {
    UINTN n = 0;
    while (n < sizeof(chunk) && i < count) chunk[n++] = static_cast<UINT8>(text[i++]);
    UINTN written = n;
    EFI_STATUS status = w->Write(w, &written, chunk);
    if (EFI_ERROR(status)) return status;
  }
  return EFI_SUCCESS;
}

}  // namespace

// AsciiClose is local to this file, so its address identifies wrappers built here.
BOOLEAN IsAsciiFileWrapper(const EFI_FILE_PROTOCOL *File) { return File && File->Close == AsciiClose; }

EFI_FILE_PROTOCOL *CreateAsciiFileWrapper(EFI_FILE_PROTOCOL *Wrapped) {
  if (!Wrapped) return nullptr;
  AsciiWrapper *wrapper = static_cast<AsciiWrapper *>(rt::AllocateZero(sizeof(AsciiWrapper)));
  if (!wrapper) return nullptr;
  wrapper->Protocol = {EFI_FILE_PROTOCOL_REVISION, PassOpen, AsciiClose, AsciiDelete, AsciiRead,
                       AsciiWrite, PassGetPosition, PassSetPosition, PassGetInfo, PassSetInfo,
                       PassFlush, nullptr, nullptr, nullptr, nullptr};
  wrapper->Wrapped = Wrapped;
  return &wrapper->Protocol;
}
