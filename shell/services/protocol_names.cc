// Lookups between protocol GUIDs and names, and the registered names.
#include "shell/services/protocol_names.h"

#include "firmware/runtime/image.h"
#include "shell/services/guids.h"
#include "shell/services/messages.h"
#include "shell/services/protocol_name_table.h"
#include "shell/services/text_util.h"

namespace {

// A name registered at run time: its string in the ProtocolInfo package and
// an own copy of the GUID.
struct RegisteredName {
  EFI_STRING_ID Name;
  EFI_GUID Guid;
};

// Pool array of gRegisteredCount rows (capacity gRegisteredCapacity),
// owned here until FreeRegisteredProtocolNames.
RegisteredName *gRegistered;
UINTN gRegisteredCount;
UINTN gRegisteredCapacity;

const ProtocolNameRow *FindRowByGuid(const ProtocolNameRow *Table, const EFI_GUID &Guid) {
  for (const ProtocolNameRow *row = Table; row->Name != 0; ++row)
    if (GuidEquals(row->Guid, Guid)) return row;
  return nullptr;
}

const ProtocolNameRow *FindKnownRow(const EFI_GUID &Guid) {
  const ProtocolNameRow *row = FindRowByGuid(kExtraProtocolNameTable, Guid);
  return row ? row : FindRowByGuid(kProtocolNameTable, Guid);
}

const RegisteredName *FindRegistered(const EFI_GUID &Guid) {
  for (UINTN i = 0; i < gRegisteredCount; ++i)
    if (GuidEquals(gRegistered[i].Guid, Guid)) return &gRegistered[i];
  return nullptr;
}

// The package is registered on first use (idempotent).
EFI_STATUS EnsureNamePackage() { return RegisterMessagePackage(MessagePackage::ProtocolInfo); }

CHAR16 *NameText(EFI_STRING_ID Id, const CHAR8 *Language) {
  if (EFI_ERROR(EnsureNamePackage())) return nullptr;
  return GetPackageString(MessagePackage::ProtocolInfo, Id, Language);
}

BOOLEAN NameMatches(EFI_STRING_ID Id, const CHAR16 *Name, const CHAR8 *Language) {
  CHAR16 *text = NameText(Id, Language);
  BOOLEAN same = text != nullptr && StriEqual(text, Name);
  rt::Free(text);
  return same;
}

const ProtocolNameRow *FindRowByName(const ProtocolNameRow *Table, const CHAR16 *Name,
                                     const CHAR8 *Language) {
  for (const ProtocolNameRow *row = Table; row->Name != 0; ++row)
    if (NameMatches(row->Name, Name, Language)) return row;
  return nullptr;
}

BOOLEAN GrowRegistered() {
  if (gRegisteredCount < gRegisteredCapacity) return TRUE;
  UINTN capacity = gRegisteredCapacity ? gRegisteredCapacity * 2 : 8;
  auto *rows = static_cast<RegisteredName *>(rt::Allocate(capacity * sizeof(RegisteredName)));
  if (rows == nullptr) return FALSE;
  if (gRegisteredCount) __builtin_memcpy(rows, gRegistered, gRegisteredCount * sizeof(RegisteredName));
  rt::Free(gRegistered);
  gRegistered = rows;
  gRegisteredCapacity = capacity;
  return TRUE;
}

// The name's string id, or 0 for a GUID that no table knows.
EFI_STRING_ID NameIdOf(const EFI_GUID *Guid) {
  if (Guid == nullptr) return 0;
  if (const RegisteredName *reg = FindRegistered(*Guid)) return reg->Name;
  const ProtocolNameRow *row = FindKnownRow(*Guid);
  return row != nullptr ? row->Name : 0;
}
}  // namespace

CHAR16 *FindProtocolName(const EFI_GUID *Guid, const CHAR8 *Language) {
  EFI_STRING_ID id = NameIdOf(Guid);
  return id != 0 ? NameText(id, Language) : nullptr;
}

CHAR16 *GetProtocolName(const EFI_GUID *Guid, const CHAR8 *Language) {
  EFI_STRING_ID id = NameIdOf(Guid);
  return NameText(id != 0 ? id : (EFI_STRING_ID)ProtocolInfoMsg::STR_PN_UNKNOWN_DEVICE, Language);
}

EFI_STATUS GetProtocolGuid(const CHAR16 *Name, const CHAR8 *Language, EFI_GUID *Guid) {
  if (Name == nullptr || Guid == nullptr) return EFI_INVALID_PARAMETER;
  const ProtocolNameRow *row = FindRowByName(kExtraProtocolNameTable, Name, Language);
  if (row == nullptr) row = FindRowByName(kProtocolNameTable, Name, Language);
  if (row != nullptr) {
    *Guid = row->Guid;
    return EFI_SUCCESS;
  }
  for (UINTN i = 0; i < gRegisteredCount; ++i) {
    if (NameMatches(gRegistered[i].Name, Name, Language)) {
      *Guid = gRegistered[i].Guid;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS AddRegisteredProtocolName(const EFI_GUID *Guid, const CHAR16 *Name) {
  if (Guid == nullptr || Name == nullptr) return EFI_INVALID_PARAMETER;
  if (FindRegistered(*Guid) != nullptr || FindKnownRow(*Guid) != nullptr) return EFI_ACCESS_DENIED;
  if (EFI_ERROR(EnsureNamePackage())) return EFI_NOT_FOUND;
  if (!GrowRegistered()) return EFI_OUT_OF_RESOURCES;
  EFI_STRING_ID id = 0;
  EFI_STATUS status = AddPackageString(MessagePackage::ProtocolInfo, Name, &id);
  if (EFI_ERROR(status)) return status;
  gRegistered[gRegisteredCount++] = RegisteredName{id, *Guid};
  return EFI_SUCCESS;
}

void FreeRegisteredProtocolNames() {
  rt::Free(gRegistered);
  gRegistered = nullptr;
  gRegisteredCount = gRegisteredCapacity = 0;
}

CHAR16 *DumpProtocol(EFI_HANDLE Handle, const EFI_GUID *Guid, BOOLEAN Verbose) {
  if (Guid == nullptr) return nullptr;
  const ProtocolNameRow *row = FindKnownRow(*Guid);
  if (row == nullptr || row->Dump == nullptr || EFI_ERROR(EnsureNamePackage())) return nullptr;
  return row->Dump(Handle, Verbose);
}
