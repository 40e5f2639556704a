// The hex editor's buffer: cursor movement and byte editing.
#include "shell/editors/hex/hex_buffer.h"

#include "firmware/runtime/image.h"
#include "shell/messages/message_tokens.h"

namespace {

void ClearSelection(HexBuffer *Buffer) { Buffer->SelectStart = Buffer->SelectEnd = 0; }

// Room for Extra more bytes.
EFI_STATUS Reserve(HexBuffer *Buffer, UINTN Extra) {
  if (Extra > ~static_cast<UINTN>(0) - Buffer->Size) return EFI_OUT_OF_RESOURCES;
  UINTN need = Buffer->Size + Extra;
  if (need <= Buffer->Capacity) return EFI_SUCCESS;
  UINTN capacity = Buffer->Capacity < 256 ? 256 : Buffer->Capacity;
  while (capacity < need) {
    if (capacity > ~static_cast<UINTN>(0) / 2) {
      capacity = need;
      break;
    }
    capacity *= 2;
  }
  auto *bytes = static_cast<UINT8 *>(rt::Allocate(capacity));
  if (!bytes) return EFI_OUT_OF_RESOURCES;
  if (Buffer->Size) __builtin_memcpy(bytes, Buffer->Bytes, Buffer->Size);
  rt::Free(Buffer->Bytes);
  Buffer->Bytes = bytes;
  Buffer->Capacity = capacity;
  return EFI_SUCCESS;
}

// Count bytes from Position out of the buffer (Position + Count <= Size).
void RemoveBytes(HexBuffer *Buffer, UINTN Position, UINTN Count) {
  __builtin_memmove(Buffer->Bytes + Position, Buffer->Bytes + Position + Count,
                    Buffer->Size - Position - Count);
  Buffer->Size -= Count;
  Buffer->Modified = TRUE;
}

}  // namespace

void InitializeHexBuffer(HexBuffer *Buffer) {
  *Buffer = {};
  Buffer->TopLine = 1;
}

void ReleaseHexSource(HexSource *Source) {
  rt::Free(Source->FileName);
  rt::Free(Source->DeviceName);
  *Source = {};
}

void ReleaseHexBuffer(HexBuffer *Buffer) {
  rt::Free(Buffer->Bytes);
  rt::Free(Buffer->StatusText);
  ReleaseHexSource(&Buffer->Source);
  InitializeHexBuffer(Buffer);
}

void ReleaseHexClipboard(HexClipboard *Clipboard) {
  rt::Free(Clipboard->Bytes);
  *Clipboard = {};
}

void TakeHexContents(HexBuffer *Buffer, UINT8 *Bytes, UINTN Size, UINTN Capacity, HexSource *Source) {
  rt::Free(Buffer->Bytes);
  ReleaseHexSource(&Buffer->Source);
  Buffer->Bytes = Bytes;
  Buffer->Size = Size;
  Buffer->Capacity = Capacity;
  Buffer->LoadedSize = Size;
  Buffer->Source = *Source;
  *Source = {};
  Buffer->Cursor = 0;
  Buffer->LowNibble = FALSE;
  Buffer->TopLine = 1;
  Buffer->Modified = FALSE;
  Buffer->LengthWarned = FALSE;
  ClearSelection(Buffer);
}

void SetHexStatus(HexBuffer *Buffer, UINT16 Token, UINTN Number) {
  SetHexStatusText(Buffer, nullptr);
  Buffer->StatusToken = Token;
  Buffer->StatusNumber = Number;
}

void SetHexStatusText(HexBuffer *Buffer, CHAR16 *Text) {
  rt::Free(Buffer->StatusText);
  Buffer->StatusText = Text;
  Buffer->StatusToken = 0;
}

EFI_STATUS RefuseHex(HexBuffer *Buffer, UINT16 Token, EFI_STATUS Status) {
  SetHexStatus(Buffer, Token);
  return Status;
}

void MoveHexCursorTo(HexBuffer *Buffer, UINTN Position) {
  Buffer->Cursor = Position < Buffer->Size ? Position : Buffer->Size;
  Buffer->LowNibble = FALSE;
}

void MoveHexCursorUp(HexBuffer *Buffer) {
  if (Buffer->Cursor >= kHexBytesPerLine) Buffer->Cursor -= kHexBytesPerLine;
}

void MoveHexCursorDown(HexBuffer *Buffer) {
  if (HexCursorLine(Buffer) == HexLineCount(Buffer)) return;
  UINTN target = Buffer->Cursor + kHexBytesPerLine;
  if (target >= Buffer->Size) MoveHexCursorTo(Buffer, Buffer->Size);
  else Buffer->Cursor = target;
}

void MoveHexCursorLeft(HexBuffer *Buffer) {
  if (Buffer->Cursor > 0) MoveHexCursorTo(Buffer, Buffer->Cursor - 1);
  else Buffer->LowNibble = FALSE;
}

void MoveHexCursorRight(HexBuffer *Buffer) {
  MoveHexCursorTo(Buffer, Buffer->Cursor < Buffer->Size ? Buffer->Cursor + 1 : Buffer->Size);
}

void MoveHexCursorHome(HexBuffer *Buffer) {
  MoveHexCursorTo(Buffer, Buffer->Cursor - Buffer->Cursor % kHexBytesPerLine);
}

void MoveHexCursorEnd(HexBuffer *Buffer) {
  UINTN lineStart = Buffer->Cursor - Buffer->Cursor % kHexBytesPerLine;
  if (Buffer->Size - lineStart >= kHexBytesPerLine) {
    Buffer->Cursor = lineStart + kHexBytesPerLine - 1;
    Buffer->LowNibble = TRUE;
  } else {
    MoveHexCursorTo(Buffer, Buffer->Size);
  }
}

void MoveHexCursorPageUp(HexBuffer *Buffer, UINTN Page) {
  UINTN line = HexCursorLine(Buffer);
  UINTN up = Page < line - 1 ? Page : line - 1;
  Buffer->Cursor -= up * kHexBytesPerLine;
}

void MoveHexCursorPageDown(HexBuffer *Buffer, UINTN Page) {
  UINTN remaining = HexLineCount(Buffer) - HexCursorLine(Buffer);
  UINTN down = Page < remaining ? Page : remaining;
  UINTN target = Buffer->Cursor + down * kHexBytesPerLine;
  if (target >= Buffer->Size) MoveHexCursorTo(Buffer, Buffer->Size);
  else Buffer->Cursor = target;
}

void ScrollHexToCursor(HexBuffer *Buffer, UINTN Rows) {
  if (Rows == 0) Rows = 1;
  UINTN line = HexCursorLine(Buffer);
  if (Buffer->TopLine < 1) Buffer->TopLine = 1;
  if (line < Buffer->TopLine) Buffer->TopLine = line;
  else if (line >= Buffer->TopLine + Rows) Buffer->TopLine = line - Rows + 1;
}

EFI_STATUS TypeHexDigit(HexBuffer *Buffer, UINT8 Digit) {
  Digit &= 0x0F;
  if (Buffer->Cursor == Buffer->Size) {
    EFI_STATUS status = Reserve(Buffer, 1);
    if (EFI_ERROR(status)) return status;
    Buffer->Bytes[Buffer->Size++] = Digit;
    Buffer->LowNibble = TRUE;
  } else {
    UINT8 *byte = &Buffer->Bytes[Buffer->Cursor];
    *byte = static_cast<UINT8>((*byte << 4) | Digit);
    if (Buffer->LowNibble) {
      ++Buffer->Cursor;
      Buffer->LowNibble = FALSE;
    } else {
      Buffer->LowNibble = TRUE;
    }
  }
  Buffer->Modified = TRUE;
  return EFI_SUCCESS;
}

EFI_STATUS DeleteHexBeforeCursor(HexBuffer *Buffer) {
  if (Buffer->Cursor == 0) return EFI_SUCCESS;
  RemoveBytes(Buffer, Buffer->Cursor - 1, 1);
  MoveHexCursorTo(Buffer, Buffer->Cursor - 1);
  ClearSelection(Buffer);
  return EFI_SUCCESS;
}

EFI_STATUS DeleteHexAtCursor(HexBuffer *Buffer) {
  if (Buffer->Cursor >= Buffer->Size) return EFI_SUCCESS;
  RemoveBytes(Buffer, Buffer->Cursor, 1);
  MoveHexCursorTo(Buffer, Buffer->Cursor);
  ClearSelection(Buffer);
  return EFI_SUCCESS;
}

EFI_STATUS GoToHexOffset(HexBuffer *Buffer, UINT64 Offset) {
  if (Offset >= Buffer->Size) return RefuseHex(Buffer, Debug1Msg::STR_HEXEDIT_INVALID_OFFSET, EFI_INVALID_PARAMETER);
  MoveHexCursorTo(Buffer, static_cast<UINTN>(Offset));
  return EFI_SUCCESS;
}

EFI_STATUS SelectHexStart(HexBuffer *Buffer) {
  UINTN position = Buffer->Cursor + 1;
  if (Buffer->Cursor >= Buffer->Size || (Buffer->SelectEnd && position > Buffer->SelectEnd))
    return RefuseHex(Buffer, Debug1Msg::STR_HEXEDIT_INVALID_BLOCK_START, EFI_INVALID_PARAMETER);
  Buffer->SelectStart = position;
  return EFI_SUCCESS;
}

EFI_STATUS SelectHexEnd(HexBuffer *Buffer) {
  UINTN position = Buffer->Cursor + 1;
  if (Buffer->Cursor >= Buffer->Size || (Buffer->SelectStart && position < Buffer->SelectStart))
    return RefuseHex(Buffer, Debug1Msg::STR_HEXEDIT_INVALID_BLOCK_END, EFI_INVALID_PARAMETER);
  Buffer->SelectEnd = position;
  return EFI_SUCCESS;
}

EFI_STATUS CutHexSelection(HexBuffer *Buffer, HexClipboard *Clipboard) {
  if (!Buffer->SelectStart || !Buffer->SelectEnd || Buffer->SelectEnd > Buffer->Size)
    return RefuseHex(Buffer, Debug1Msg::STR_HEXEDIT_NO_BLOCK_SELECTED, EFI_NOT_FOUND);
  UINTN first = Buffer->SelectStart - 1;
  UINTN count = Buffer->SelectEnd - first;
  auto *bytes = static_cast<UINT8 *>(rt::Allocate(count));
  if (!bytes) return EFI_OUT_OF_RESOURCES;
  __builtin_memcpy(bytes, Buffer->Bytes + first, count);
  ReleaseHexClipboard(Clipboard);
  Clipboard->Bytes = bytes;
  Clipboard->Size = count;
  RemoveBytes(Buffer, first, count);
  ClearSelection(Buffer);
  MoveHexCursorTo(Buffer, first);
  return EFI_SUCCESS;
}

EFI_STATUS PasteHexClipboard(HexBuffer *Buffer, const HexClipboard *Clipboard) {
  if (!Clipboard->Bytes || Clipboard->Size == 0)
    return RefuseHex(Buffer, Debug1Msg::STR_HEXEDIT_NOTHING_TO_PASTE, EFI_NOT_FOUND);
  EFI_STATUS status = Reserve(Buffer, Clipboard->Size);
  if (EFI_ERROR(status)) return status;
  UINT8 *at = Buffer->Bytes + Buffer->Cursor;
  __builtin_memmove(at + Clipboard->Size, at, Buffer->Size - Buffer->Cursor);
  __builtin_memcpy(at, Clipboard->Bytes, Clipboard->Size);
  Buffer->Size += Clipboard->Size;
  Buffer->Modified = TRUE;
  ClearSelection(Buffer);
  MoveHexCursorTo(Buffer, Buffer->Cursor + Clipboard->Size);
  return EFI_SUCCESS;
}

void CheckHexLength(HexBuffer *Buffer) {
  HexSourceKind kind = Buffer->Source.Kind;
  if (kind != HexSourceKind::Disk && kind != HexSourceKind::Memory) return;
  if (Buffer->Size == Buffer->LoadedSize) {
    Buffer->LengthWarned = FALSE;
    return;
  }
  if (Buffer->LengthWarned) return;
  Buffer->LengthWarned = TRUE;
  SetHexStatus(Buffer, Debug1Msg::STR_HEXEDIT_LENGTH_CHANGED);
}

BOOLEAN HexByteSelected(const HexBuffer *Buffer, UINTN Position) {
  if (!Buffer->SelectStart) return FALSE;
  UINTN last = Buffer->SelectEnd ? Buffer->SelectEnd : Buffer->SelectStart;
  return Position + 1 >= Buffer->SelectStart && Position + 1 <= last;
}
