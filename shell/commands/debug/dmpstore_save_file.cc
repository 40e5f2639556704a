// Building and reading the records of a dmpstore save file.
#include "shell/commands/debug/dmpstore_save_file.h"
#include "firmware/runtime/image.h"
#include "shell/services/text_util.h"

namespace {
// Offsets inside a record: the two sizes, then the name; after the name the
// GUID and the attributes, after the data the CRC.
constexpr UINTN kSizesBytes = 8;
constexpr UINTN kGuidAttributesBytes = 20;

UINT32 ReadUint32(const UINT8 *At) {
  return (UINT32)At[0] | (UINT32)At[1] << 8 | (UINT32)At[2] << 16 | (UINT32)At[3] << 24;
}

void WriteUint32(UINT8 *At, UINT32 Value) {
  At[0] = (UINT8)Value;
  At[1] = (UINT8)(Value >> 8);
  At[2] = (UINT8)(Value >> 16);
  At[3] = (UINT8)(Value >> 24);
}

// CRC-32 of Size bytes; 0 only when the firmware cannot compute it, which
// then fails every comparison with a stored CRC of another value.
UINT32 RecordCrc(const UINT8 *Bytes, UINTN Size) {
  UINT32 crc = 0;
  if (EFI_ERROR(rt::gBS->CalculateCrc32(const_cast<UINT8 *>(Bytes), Size, &crc))) return 0;
  return crc;
}

// A name of NameSize bytes at Name (unaligned) that is one whole UCS-2
// string: at least one character, even size, first NUL last.
bool IsWholeName(const UINT8 *Name, UINT32 NameSize) {
  if (NameSize < 4 || NameSize % 2 != 0) return false;
  for (UINT32 i = 0; i + 2 < NameSize; i += 2)
    if (Name[i] == 0 && Name[i + 1] == 0) return false;
  return Name[NameSize - 2] == 0 && Name[NameSize - 1] == 0;
}
}  // namespace

UINT8 *BuildSaveRecord(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 Attributes, const VOID *Data,
                       UINTN DataSize, UINTN *RecordSize) {
  UINT64 nameSize = StrSize(Name);
  if (nameSize > 0xFFFFFFFFull || DataSize > 0xFFFFFFFFull) return nullptr;
  UINT64 total = nameSize + DataSize + kSaveRecordOverhead;
  if (total != (UINTN)total) return nullptr;
  UINT8 *record = static_cast<UINT8 *>(rt::Allocate((UINTN)total));
  if (!record) return nullptr;
  UINT8 *at = record;
  WriteUint32(at, (UINT32)nameSize);
  WriteUint32(at + 4, (UINT32)DataSize);
  at += kSizesBytes;
  __builtin_memcpy(at, Name, (UINTN)nameSize);
  at += nameSize;
  __builtin_memcpy(at, Guid, sizeof(EFI_GUID));
  WriteUint32(at + sizeof(EFI_GUID), Attributes);
  at += kGuidAttributesBytes;
  if (DataSize) __builtin_memcpy(at, Data, DataSize);
  at += DataSize;
  WriteUint32(at, RecordCrc(record, (UINTN)(at - record)));
  *RecordSize = (UINTN)total;
  return record;
}

EFI_STATUS ParseSaveFile(const UINT8 *Bytes, UINTN Size, ListEntry *Entries) {
  UINTN done = 0;
  while (done < Size) {
    const UINT8 *record = Bytes + done;
    UINT64 left = Size - done;
    if (left < kSizesBytes) return EFI_VOLUME_CORRUPTED;
    UINT32 nameSize = ReadUint32(record), dataSize = ReadUint32(record + 4);
    // 64-bit sums of 32-bit sizes cannot wrap.
    UINT64 recordSize = (UINT64)nameSize + dataSize + kSaveRecordOverhead;
    if (recordSize > left) return EFI_VOLUME_CORRUPTED;
    UINTN crcAt = (UINTN)recordSize - 4;
    if (RecordCrc(record, crcAt) != ReadUint32(record + crcAt)) return EFI_VOLUME_CORRUPTED;
    const UINT8 *name = record + kSizesBytes;
    if (!IsWholeName(name, nameSize)) return EFI_VOLUME_CORRUPTED;
    const UINT8 *after = name + nameSize;
    // No save holds these; SetVariable would take them as a deletion.
    if (dataSize == 0 || ReadUint32(after + sizeof(EFI_GUID)) == 0) return EFI_VOLUME_CORRUPTED;

    // Entry, then the name at an even offset, then the data.
    UINTN entryBytes = (sizeof(SavedVariable) + 7) & ~(UINTN)7;
    SavedVariable *entry = static_cast<SavedVariable *>(rt::Allocate(entryBytes + nameSize + dataSize));
    if (!entry) return EFI_OUT_OF_RESOURCES;
    UINT8 *block = reinterpret_cast<UINT8 *>(entry);
    entry->Name = reinterpret_cast<CHAR16 *>(block + entryBytes);
    __builtin_memcpy(entry->Name, name, nameSize);
    __builtin_memcpy(&entry->Guid, after, sizeof(EFI_GUID));
    entry->Attributes = ReadUint32(after + sizeof(EFI_GUID));
    entry->DataSize = dataSize;
    entry->Data = block + entryBytes + nameSize;
    __builtin_memcpy(entry->Data, after + kGuidAttributesBytes, dataSize);
    InsertTail(Entries, &entry->Link);
    done += (UINTN)recordSize;
  }
  return EFI_SUCCESS;
}

void FreeSavedVariables(ListEntry *Entries) {
  LIST_FOR_EACH_SAFE(link, next, Entries) {
    RemoveEntry(link);
    rt::Free(LIST_RECORD(link, SavedVariable, Link));
  }
}
