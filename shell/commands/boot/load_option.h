// Boot and driver load options (EFI_LOAD_OPTION), key options
// (EFI_KEY_OPTION) and order lists as the bytes of their variables:
// decoding checked against the variable's size, encoding into new pool
// blocks, and the edits of an order list.
#pragma once
#include "firmware/uefi_base.h"

// Attributes (4 bytes) and FilePathListLength (2 bytes).
constexpr UINTN kLoadOptionHeaderSize = 6;
// Smallest option with a description: the header and its terminator.
constexpr UINTN kLoadOptionMinSize = kLoadOptionHeaderSize + sizeof(CHAR16);
// KeyData, BootOptionCrc, BootOption; each key adds an EFI_INPUT_KEY.
constexpr UINTN kKeyOptionHeaderSize = 10;
constexpr UINTN kKeyOptionKeySize = 4;
constexpr UINT32 kNoFreeOptionNumber = 0x10000;

// A decoded option; every pointer points into the decoded bytes.
struct LoadOptionView {
  UINT32 Attributes;
  const CHAR16 *Description;  // terminated inside the option
  UINTN DescriptionSize;      // bytes, terminator included
  const UINT8 *FilePathList;  // FilePathListLength bytes, not checked as a path
  UINTN FilePathListLength;
  const UINT8 *OptionalData;  // the bytes after the fixed part (none: Size 0)
  UINTN OptionalDataSize;
  UINTN FixedSize;            // header + description + file path list
};

// Decodes Size bytes at Data (2-byte aligned, as a pool block is).
// EFI_VOLUME_CORRUPTED: fewer than kLoadOptionMinSize bytes, a description
// without a terminator before the end, or a file path list running past it.
EFI_STATUS DecodeLoadOption(const UINT8 *Data, UINTN Size, LoadOptionView *View);

// A new option (caller frees *Option) of *Size bytes: Attributes,
// FilePathListLength, Description (null: empty) with its terminator, the
// path's FilePathSize bytes, then OptionalSize bytes of OptionalData.
// EFI_INVALID_PARAMETER for a path of 64 KiB or more, EFI_OUT_OF_RESOURCES.
EFI_STATUS EncodeLoadOption(UINT32 Attributes, const CHAR16 *Description, const void *FilePath,
                            UINTN FilePathSize, const void *OptionalData, UINTN OptionalSize,
                            UINT8 **Option, UINTN *Size);

// The option with its optional data replaced: a new block (caller frees)
// of View's fixed part followed by Data. EFI_OUT_OF_RESOURCES.
EFI_STATUS ReplaceOptionalData(const UINT8 *Option, const LoadOptionView &View, const void *Data,
                               UINTN DataSize, UINT8 **Result, UINTN *ResultSize);

// The number of keys a key option's KeyData announces (bits 30-31).
inline UINTN KeyDataKeyCount(UINT32 KeyData) { return (KeyData >> 30) & 3; }

// Order lists: arrays of option numbers. New lists belong to the caller.
// Order with Number inserted at Position (appended when Position >= Count).
UINT16 *InsertOrderEntry(const UINT16 *Order, UINTN Count, UINT64 Position, UINT16 Number);
// Order without the entry at Position (< Count); a block even for 0 entries.
UINT16 *RemoveOrderEntry(const UINT16 *Order, UINTN Count, UINTN Position);
// In place: the entry at From taken out and put at To (both < Count).
void MoveOrderEntry(UINT16 *Order, UINTN Count, UINTN From, UINTN To);

// The smallest number from 0 to 0xFFFE that is neither in Order nor Taken
// (an option variable with that number exists); kNoFreeOptionNumber when
// there is none, or when the scratch bitmap cannot be allocated
// (*OutOfResources set then).
using OptionNumberTaken = BOOLEAN (*)(void *Context, UINT16 Number);
UINT32 FindFreeOptionNumber(const UINT16 *Order, UINTN Count, OptionNumberTaken Taken,
                            void *Context, BOOLEAN *OutOfResources);
