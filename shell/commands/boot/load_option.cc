// Load options, key options and order lists as bytes.
#include "shell/commands/boot/load_option.h"

#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"

namespace {
UINT16 ReadUint16(const UINT8 *At) { return static_cast<UINT16>(At[0] | At[1] << 8); }
UINT32 ReadUint32(const UINT8 *At) {
  return static_cast<UINT32>(At[0]) | static_cast<UINT32>(At[1]) << 8 | static_cast<UINT32>(At[2]) << 16 |
         static_cast<UINT32>(At[3]) << 24;
}
void WriteUint16(UINT8 *At, UINT16 Value) {
  At[0] = static_cast<UINT8>(Value);
  At[1] = static_cast<UINT8>(Value >> 8);
}
void WriteUint32(UINT8 *At, UINT32 Value) {
  WriteUint16(At, static_cast<UINT16>(Value));
  WriteUint16(At + 2, static_cast<UINT16>(Value >> 16));
}
}  // namespace

EFI_STATUS DecodeLoadOption(const UINT8 *Data, UINTN Size, LoadOptionView *View) {
  if (Data == nullptr || Size < kLoadOptionMinSize) return EFI_VOLUME_CORRUPTED;
  UINTN end = kLoadOptionHeaderSize;
  while (end + sizeof(CHAR16) <= Size && ReadUint16(Data + end) != 0) end += sizeof(CHAR16);
  if (end + sizeof(CHAR16) > Size) return EFI_VOLUME_CORRUPTED;
  UINTN pathAt = end + sizeof(CHAR16);
  UINTN pathLength = ReadUint16(Data + 4);
  if (pathLength > Size - pathAt) return EFI_VOLUME_CORRUPTED;
  View->Attributes = ReadUint32(Data);
  View->Description = reinterpret_cast<const CHAR16 *>(Data + kLoadOptionHeaderSize);
  View->DescriptionSize = pathAt - kLoadOptionHeaderSize;
  View->FilePathList = Data + pathAt;
  View->FilePathListLength = pathLength;
  View->FixedSize = pathAt + pathLength;
  View->OptionalData = Data + View->FixedSize;
  View->OptionalDataSize = Size - View->FixedSize;
  return EFI_SUCCESS;
}

EFI_STATUS EncodeLoadOption(UINT32 Attributes, const CHAR16 *Description, const void *FilePath,
                            UINTN FilePathSize, const void *OptionalData, UINTN OptionalSize,
                            UINT8 **Option, UINTN *Size) {
  if (FilePathSize > 0xFFFF) return EFI_INVALID_PARAMETER;
  UINTN descriptionChars = 0;
  while (Description != nullptr && Description[descriptionChars] != 0) ++descriptionChars;
  UINTN descriptionSize = (descriptionChars + 1) * sizeof(CHAR16);
  UINTN total = kLoadOptionHeaderSize + descriptionSize + FilePathSize;
  if (OptionalSize > ~static_cast<UINTN>(0) - total) return EFI_OUT_OF_RESOURCES;
  total += OptionalSize;
  OwnedPool<UINT8> block(static_cast<UINT8 *>(rt::Allocate(total)));
  if (!block) return EFI_OUT_OF_RESOURCES;
  UINT8 *at = block.get();
  WriteUint32(at, Attributes);
  WriteUint16(at + 4, static_cast<UINT16>(FilePathSize));
  at += kLoadOptionHeaderSize;
  for (UINTN i = 0; i < descriptionChars; ++i, at += sizeof(CHAR16)) WriteUint16(at, Description[i]);
  WriteUint16(at, 0);
  at += sizeof(CHAR16);
  if (FilePathSize != 0) __builtin_memcpy(at, FilePath, FilePathSize);
  at += FilePathSize;
  if (OptionalSize != 0) __builtin_memcpy(at, OptionalData, OptionalSize);
  *Size = total;
  *Option = block.release();
  return EFI_SUCCESS;
}

EFI_STATUS ReplaceOptionalData(const UINT8 *Option, const LoadOptionView &View, const void *Data,
                               UINTN DataSize, UINT8 **Result, UINTN *ResultSize) {
  if (DataSize > ~static_cast<UINTN>(0) - View.FixedSize) return EFI_OUT_OF_RESOURCES;
  UINTN total = View.FixedSize + DataSize;
  UINT8 *block = static_cast<UINT8 *>(rt::Allocate(total == 0 ? 1 : total));
  if (block == nullptr) return EFI_OUT_OF_RESOURCES;
  __builtin_memcpy(block, Option, View.FixedSize);
  if (DataSize != 0) __builtin_memcpy(block + View.FixedSize, Data, DataSize);
  *Result = block;
  *ResultSize = total;
  return EFI_SUCCESS;
}

UINT16 *InsertOrderEntry(const UINT16 *Order, UINTN Count, UINT64 Position, UINT16 Number) {
  UINT16 *list = static_cast<UINT16 *>(rt::Allocate((Count + 1) * sizeof(UINT16)));
  if (list == nullptr) return nullptr;
  UINTN at = Position < Count ? static_cast<UINTN>(Position) : Count;
  for (UINTN i = 0; i < at; ++i) list[i] = Order[i];
  list[at] = Number;
  for (UINTN i = at; i < Count; ++i) list[i + 1] = Order[i];
  return list;
}

UINT16 *RemoveOrderEntry(const UINT16 *Order, UINTN Count, UINTN Position) {
  UINT16 *list = static_cast<UINT16 *>(rt::Allocate(Count * sizeof(UINT16)));
  if (list == nullptr) return nullptr;
  UINTN kept = 0;
  for (UINTN i = 0; i < Count; ++i)
    if (i != Position) list[kept++] = Order[i];
  return list;
}

void MoveOrderEntry(UINT16 *Order, UINTN Count, UINTN From, UINTN To) {
  if (From >= Count || To >= Count) return;
  UINT16 moved = Order[From];
  for (; From < To; ++From) Order[From] = Order[From + 1];
  for (; From > To; --From) Order[From] = Order[From - 1];
  Order[To] = moved;
}

UINT32 FindFreeOptionNumber(const UINT16 *Order, UINTN Count, OptionNumberTaken Taken,
                            void *Context, BOOLEAN *OutOfResources) {
  *OutOfResources = FALSE;
  OwnedPool<UINT8> listed(static_cast<UINT8 *>(rt::AllocateZero(0x10000 / 8)));
  if (!listed) {
    *OutOfResources = TRUE;
    return kNoFreeOptionNumber;
  }
  for (UINTN i = 0; i < Count; ++i) listed[Order[i] >> 3] |= static_cast<UINT8>(1u << (Order[i] & 7));
  for (UINT32 n = 0; n <= 0xFFFE; ++n) {
    if (listed[n >> 3] & (1u << (n & 7))) continue;
    if (Taken == nullptr || !Taken(Context, static_cast<UINT16>(n))) return n;
  }
  return kNoFreeOptionNumber;
}
