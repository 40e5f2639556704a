// The in-memory file that carries a pipe from one command to the next.
#include "firmware/runtime/image.h"
#include "shell/services/file_object.h"

namespace {

// Keeps a growable byte buffer behind the file protocol, with a single position shared by reads
// and writes. Position never exceeds FileSize, nor FileSize AllocatedSize; reads, writes and seeks
// all preserve this. Writes go through Reserve first, then store either raw bytes or, for an ASCII
// file, one byte per character. A writer's output is read back by moving the position to an
// earlier point. Close and Delete both free the buffer and the object.
struct MemoryFile {
  EFI_FILE_PROTOCOL Protocol;
  UINT8 *Buffer;
  UINT64 Position;
  UINT64 AllocatedSize;
  UINT64 FileSize;
  BOOLEAN IsUnicode;
};

// Grows by the incoming bytes plus 1024 so that small writes don't reallocate each time. With 2
// bytes allocated and a 100-byte write, End is 102 and the new size 2 + 100 + 1024 = 1126. On
// failure the old buffer and its contents are untouched.
EFI_STATUS Reserve(MemoryFile *File, UINT64 End, UINT64 Extra) {
  if (End <= File->AllocatedSize) return EFI_SUCCESS;
  UINT64 newSize = File->AllocatedSize + Extra + 1024;
  if (newSize < End) newSize = End + 1024;
  UINT8 *grown = static_cast<UINT8 *>(rt::AllocateZero(newSize));
  if (!grown) return EFI_OUT_OF_RESOURCES;
  // Only the first FileSize bytes carry data; the rest of the new buffer stays zero.
  for (UINT64 i = 0; i < File->FileSize; ++i) grown[i] = File->Buffer[i];
  rt::Free(File->Buffer);
  File->Buffer = grown;
  File->AllocatedSize = newSize;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MemoryClose(EFI_FILE_PROTOCOL *This) {
  MemoryFile *file = FileObjectFrom<MemoryFile>(This);
  rt::Free(file->Buffer);
  rt::Free(file);
  return EFI_SUCCESS;
}

// There is no backing storage, so deleting is the same as closing; the handle is invalid
// afterwards.
EFI_STATUS EFIAPI MemoryDelete(EFI_FILE_PROTOCOL *This) {
  MemoryClose(This);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MemoryRead(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
  if (!BufferSize || (!Buffer && *BufferSize)) return EFI_INVALID_PARAMETER;
  MemoryFile *file = FileObjectFrom<MemoryFile>(This);
  // At the end of the data nothing is left, and the read succeeds with *BufferSize set to 0.
  UINT64 left = file->FileSize > file->Position ? file->FileSize - file->Position : 0;
  UINT64 n = *BufferSize < left ? *BufferSize : left;
  UINT8 *out = static_cast<UINT8 *>(Buffer);
  for (UINT64 i = 0; i < n; ++i) out[i] = file->Buffer[file->Position + i];
  file->Position += n;
  *BufferSize = static_cast<UINTN>(n);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MemoryWrite(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
  if (!BufferSize || (!Buffer && *BufferSize)) return EFI_INVALID_PARAMETER;
  MemoryFile *file = FileObjectFrom<MemoryFile>(This);
  if (file->IsUnicode) {
    UINT64 end = file->Position + *BufferSize;
    if (Reserve(file, end, *BufferSize) != EFI_SUCCESS) return EFI_OUT_OF_RESOURCES;
    const UINT8 *in = static_cast<const UINT8 *>(Buffer);
    for (UINTN i = 0; i < *BufferSize; ++i) file->Buffer[file->Position + i] = in[i];
    file->Position = end;
    // The file ends where the write ends: writing after moving back drops whatever followed.
    file->FileSize = end;
    return EFI_SUCCESS;
  }
  // ASCII: one byte per character, up to the terminator.
  const CHAR16 *text = static_cast<const CHAR16 *>(Buffer);
  // Stops at a zero character or at the buffer's end, whichever is first: "ab" with its terminator
  // is 6 bytes and stores 2. *BufferSize is left unchanged, so the caller sees its whole buffer as
  // written.
  UINTN count = 0;
  while (count < *BufferSize / sizeof(CHAR16) && text[count]) ++count;
  UINT64 end = file->Position + count;
  if (Reserve(file, end, count) != EFI_SUCCESS) return EFI_OUT_OF_RESOURCES;
  // Keeps the low byte of each character only.
  for (UINTN i = 0; i < count; ++i) file->Buffer[file->Position + i] = static_cast<UINT8>(text[i]);
  file->Position = end;
  file->FileSize = end;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MemoryGetPosition(EFI_FILE_PROTOCOL *This, UINT64 *Position) {
  if (!Position) return EFI_INVALID_PARAMETER;
  *Position = FileObjectFrom<MemoryFile>(This)->Position;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MemorySetPosition(EFI_FILE_PROTOCOL *This, UINT64 Position) {
  MemoryFile *file = FileObjectFrom<MemoryFile>(This);
  // Seeking to FileSize itself is allowed; beyond it is refused, so no gap can form in the buffer.
  if (Position > file->FileSize) return EFI_INVALID_PARAMETER;
  file->Position = Position;
  return EFI_SUCCESS;
}

}  // namespace

// The Close entry serves as the type tag, so MemoryClose must stay exclusive to this kind of
// object.
BOOLEAN IsMemoryFile(const EFI_FILE_PROTOCOL *File) { return File && File->Close == MemoryClose; }

// Checks the kind before converting, since the cast would misread any other object. The outputs
// are untouched on FALSE.
BOOLEAN GetMemoryFileExtent(EFI_FILE_PROTOCOL *File, UINT64 *Size, UINT64 *Position) {
  if (!IsMemoryFile(File)) return FALSE;
  MemoryFile *file = FileObjectFrom<MemoryFile>(File);
  *Size = file->FileSize;
  *Position = file->Position;
  return TRUE;
}

EFI_FILE_PROTOCOL *CreateMemoryFile(BOOLEAN Unicode) {
  MemoryFile *file = static_cast<MemoryFile *>(rt::AllocateZero(sizeof(MemoryFile)));
  if (!file) return nullptr;
  file->Protocol = {EFI_FILE_PROTOCOL_REVISION, FileOpenNotFound, MemoryClose, MemoryDelete,
                    MemoryRead, MemoryWrite, MemoryGetPosition, MemorySetPosition,
                    FileGetInfoUnsupported, FileSetInfoUnsupported, FileNothing,
                    nullptr, nullptr, nullptr, nullptr};
  file->IsUnicode = Unicode;
  // An ASCII file skips this and has no buffer until its first write reserves one.
  if (Unicode) {
    // The byte-order mark is part of the file: size and position 2.
    file->Buffer = static_cast<UINT8 *>(rt::AllocateZero(2));
    if (!file->Buffer) {
      rt::Free(file);
      return nullptr;
    }
    file->Buffer[0] = 0xFF;
    file->Buffer[1] = 0xFE;
    file->AllocatedSize = file->FileSize = file->Position = 2;
  }
  return &file->Protocol;
}
