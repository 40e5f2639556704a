// Reading text files line by line, UCS-2 (with a byte-order mark) or ASCII.
#include "firmware/runtime/image.h"
#include "shell/services/file_object.h"

EFI_STATUS ReadFileLine(EFI_FILE_PROTOCOL *File, CHAR16 *Buffer, UINTN *BufferSize,
                        BOOLEAN Truncate, BOOLEAN *IsAscii) {
  if (!File || !BufferSize || !IsAscii || (!Buffer && *BufferSize)) return EFI_INVALID_PARAMETER;
  UINT64 position = 0;
  bool positioned = !EFI_ERROR(File->GetPosition(File, &position));
  if (IsAsciiFileWrapper(File)) {
    // The wrapper already turns the bytes into UCS-2 characters.
    *IsAscii = FALSE;
  } else if (positioned && position == 0) {
    UINT8 mark[2] = {};
    UINTN size = sizeof(mark);
    EFI_STATUS status = File->Read(File, &size, mark);
    if (!EFI_ERROR(status) && size == 2 && mark[0] == 0xFF && mark[1] == 0xFE) {
      *IsAscii = FALSE;
      position = 2;
    } else {
      *IsAscii = TRUE;
      File->SetPosition(File, 0);
    }
  }
  UINT64 lineStart = position;
  UINTN room = *BufferSize / sizeof(CHAR16);  // characters, terminator included
  UINTN stored = 0, read = 0;
  bool fits = true, endOfFile = false;
  for (;;) {
    CHAR16 c = 0;
    UINTN size = *IsAscii ? 1 : 2;
    EFI_STATUS status = File->Read(File, &size, &c);
    if (EFI_ERROR(status) || size == 0) {
      endOfFile = true;
      break;
    }
    if (*IsAscii) c &= 0xFF;
    if (c == u'\n') break;
    ++read;
    if (fits && stored + 1 < room) {
      Buffer[stored++] = c;
    } else {
      fits = false;
      if (!Truncate && !positioned) continue;
      if (!Truncate) break;
    }
  }
  if (!fits) {
    // Size of the whole line: without Truncate the rest is counted after
    // going back, with Truncate it was consumed.
    if (!Truncate && positioned) {
      for (;;) {
        CHAR16 c = 0;
        UINTN size = *IsAscii ? 1 : 2;
        if (EFI_ERROR(File->Read(File, &size, &c)) || size == 0) break;
        if (*IsAscii) c &= 0xFF;
        if (c == u'\n') break;
        ++read;
      }
      File->SetPosition(File, lineStart);
    }
    *BufferSize = (read + 1) * sizeof(CHAR16);
    if (Buffer && room) Buffer[room - 1 < stored ? room - 1 : stored] = 0;
    return EFI_BUFFER_TOO_SMALL;
  }
  while (stored && Buffer[stored - 1] == u'\r') --stored;
  if (room) Buffer[stored] = 0;
  if (endOfFile) return EFI_END_OF_FILE;
  return EFI_SUCCESS;
}

CHAR16 *ReadFileLineAlloc(EFI_FILE_PROTOCOL *File, BOOLEAN *IsAscii) {
  UINTN size = 256 * sizeof(CHAR16);
  for (;;) {
    CHAR16 *line = static_cast<CHAR16 *>(rt::AllocateZero(size));
    if (!line) return nullptr;
    UINTN got = size;
    EFI_STATUS status = ReadFileLine(File, line, &got, FALSE, IsAscii);
    if (status == EFI_BUFFER_TOO_SMALL) {
      rt::Free(line);
      if (got <= size) return nullptr;  // not positionable: the line is lost
      size = got;
      continue;
    }
    if (status == EFI_SUCCESS) return line;
    if (status == EFI_END_OF_FILE && line[0]) return line;
    rt::Free(line);
    return nullptr;
  }
}
