// The file dmpstore -s writes and dmpstore -l reads: records one after the
// other, no header, padding or end marker, integers little-endian:
//
//   NameSize  4   bytes of Name, its terminating NUL included
//   DataSize  4   bytes of Data
//   Name      NameSize  UCS-2, NUL-terminated
//   Guid      16  EFI_GUID memory layout
//   Attributes 4
//   Data      DataSize
//   Crc32     4   CRC-32 (CalculateCrc32) of NameSize through Data
//
// so a record takes NameSize + DataSize + 32 bytes.
#pragma once
#include "firmware/runtime/list.h"
#include "firmware/uefi_base.h"

// Bytes of a record beyond its name and data.
constexpr UINT64 kSaveRecordOverhead = 32;

// One record as read back. Entry, name and data are one pool block; Name
// and Data point into it (Name aligned and terminated).
struct SavedVariable {
  ListEntry Link;
  EFI_GUID Guid;
  UINT32 Attributes;
  UINT32 DataSize;
  CHAR16 *Name;
  UINT8 *Data;
};

// The record of one variable: a new pool block (the caller frees it) of
// *RecordSize bytes, CRC filled. Null when memory runs out or the name and
// data do not fit a record's 32-bit sizes. Name is terminated.
UINT8 *BuildSaveRecord(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 Attributes, const VOID *Data,
                       UINTN DataSize, UINTN *RecordSize);

// Reads the records of Bytes[0, Size) and appends one SavedVariable per
// record to Entries (an initialised list head), in file order. Every record
// is checked before it is taken: its lengths within what is left of the
// bytes, its CRC, a name of at least one character, an even size and its
// first NUL as its last character, and data and attributes that are not 0
// (SetVariable would take either as a deletion). EFI_SUCCESS when all Size bytes are
// whole good records; EFI_VOLUME_CORRUPTED at the first record that is
// not; EFI_OUT_OF_RESOURCES. On failure Entries keeps the records taken
// before; the caller frees Entries with FreeSavedVariables in every case.
EFI_STATUS ParseSaveFile(const UINT8 *Bytes, UINTN Size, ListEntry *Entries);

// Frees every entry of Entries and leaves the list empty.
void FreeSavedVariables(ListEntry *Entries);
