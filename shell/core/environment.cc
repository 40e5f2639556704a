// Environment variables (store + EnvironmentCache) and aliases (store only)
// under the shell's two vendor GUIDs.
#include "shell/core/environment.h"

#include "firmware/runtime/image.h"
#include "firmware/system_table.h"
#include "shell/core/shell_state.h"
#include "shell/services/format.h"
#include "shell/services/guids.h"
#include "shell/services/text_builder.h"
#include "shell/services/text_util.h"


namespace {

// The two sets differ in the non-volatile bit alone, the bit IsVolatileVariable and GetAlias test.
// Neither grants runtime access, so the variables are out of reach once boot services end.
constexpr UINT32 kVolatileAttributes = EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr UINT32 kNonVolatileAttributes = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_NON_VOLATILE;

// Starts zeroed, not as an empty list, so code that walks it calls InitListOnce first.
ListEntry gCache;  // of EnvironmentEntry

// Command and Alias are borrowed pointers: FreeDefaultAliases releases the node and leaves the
// strings.
struct DefaultAlias {
  ListEntry Link;
  const CHAR16 *Command;
  const CHAR16 *Alias;
};
ListEntry gDefaultAliases;  // of DefaultAlias, sorted by Alias

BOOLEAN SameGuid(const EFI_GUID &a, const EFI_GUID &b) { return __builtin_memcmp(&a, &b, sizeof a) == 0; }

EFI_GUID *VarGuid() { return &gShellVariableGuid; }
EFI_GUID *AliasGuid() { return &gShellAliasGuid; }
CHAR16 *Mutable(const CHAR16 *s) { return const_cast<CHAR16 *>(s); }

// Size counts bytes, not characters. Before the runtime table is set every write answers
// EFI_NOT_READY.
EFI_STATUS StoreWrite(EFI_GUID *Guid, const CHAR16 *Name, UINT32 Attributes, UINTN Size,
                      const void *Data) {
  if (rt::gRT == nullptr) return EFI_NOT_READY;
  return rt::gRT->SetVariable(Mutable(Name), Guid, Attributes, Size, const_cast<void *>(Data));
}
// A write of zero bytes is how UEFI deletes a variable; deleting an absent name gives
// EFI_NOT_FOUND.
EFI_STATUS StoreDelete(EFI_GUID *Guid, const CHAR16 *Name) { return StoreWrite(Guid, Name, 0, 0, nullptr); }

// ReadVariableValue for text values.
EFI_STATUS StoreRead(EFI_GUID *Guid, const CHAR16 *Name, CHAR16 **Value, UINT32 *Attributes,
                     UINTN *DataSize) {
  // ReadVariableValue nulls its result before anything can fail, so *Value is defined on every
  // return.
  VOID *raw = nullptr;
  EFI_STATUS status = ReadVariableValue(Guid, Name, &raw, Attributes, DataSize);
  *Value = static_cast<CHAR16 *>(raw);
  return status;
}

// Enumerates the store, calling Visit for every variable of Guid. The name
// buffer starts at 128 bytes and grows to the larger of twice its size and
// the size asked for.
template <typename Visitor>
EFI_STATUS EnumerateStore(const EFI_GUID &Guid, Visitor Visit) {
  if (rt::gRT == nullptr) return EFI_NOT_READY;
  UINTN capacity = 128;
  // The zeroed buffer is an empty name, which tells GetNextVariableName to start with the first
  // variable.
  auto *name = static_cast<CHAR16 *>(rt::AllocateZero(capacity));
  if (name == nullptr) return EFI_OUT_OF_RESOURCES;
  EFI_GUID guid{};
  EFI_STATUS status;
  for (;;) {
    UINTN size = capacity;
    // Name and guid are both input and output: the firmware continues after the pair it returned
    // last, so neither may be changed between rounds.
    status = rt::gRT->GetNextVariableName(&size, name, &guid);
    if (status == EFI_BUFFER_TOO_SMALL) {
      // With a capacity of 128 and 140 bytes asked for, the new size is 256; with 300 asked for it
      // is 300.
      UINTN bigger = capacity * 2 > size ? capacity * 2 : size;
      auto *grown = static_cast<CHAR16 *>(rt::AllocateZero(bigger));
      if (grown == nullptr) {
        status = EFI_OUT_OF_RESOURCES;
        break;
      }
      // The previous name moves along because the retry must continue from it; an empty name would
      // start the walk again.
      __builtin_memcpy(grown, name, capacity);
      rt::Free(name);
      name = grown;
      capacity = bigger;
      continue;
    }
    // EFI_NOT_FOUND marks the normal end of the enumeration, not a failure.
    if (status == EFI_NOT_FOUND) {
      status = EFI_SUCCESS;
      break;
    }
    if (EFI_ERROR(status)) break;
    // Names of other vendors are passed over but stay in the buffer as the key for the next step.
    if (SameGuid(guid, Guid)) {
      status = Visit(name);
      // An error from Visit ends the walk and becomes the result.
      if (EFI_ERROR(status)) break;
    }
  }
  rt::Free(name);
  return status;
}

// The cache's name index: chained buckets over the entries of gCache, so
// that a lookup costs the same with 10 variables as with 1,000. Without
// buckets (allocation failed) lookups walk the list.
EnvironmentEntry **gBuckets;
UINTN gBucketCount;  // a power of two, or 0
UINTN gIndexed;      // entries in the index
UINTN gPercentNames;  // indexed names holding a %

constexpr UINTN kFirstBuckets = 64;

UINTN HashName(const CHAR16 *Name, UINTN Length) {
  UINT32 h = 2166136261u;
  for (UINTN i = 0; i < Length; ++i) h = (h ^ Name[i]) * 16777619u;
  return h;
}

bool HoldsPercent(const CHAR16 *Name) {
  for (; *Name; ++Name)
    if (*Name == u'%') return true;
  return false;
}

// The exact name: Length characters at Name and the end of Entry's name.
bool NameIs(const EnvironmentEntry *Entry, const CHAR16 *Name, UINTN Length) {
  const CHAR16 *n = Entry->Name;
  for (UINTN i = 0; i < Length; ++i)
    if (n[i] != Name[i]) return false;  // also stops at n's terminator
  return n[Length] == 0;
}

void LinkIntoIndex(EnvironmentEntry *Entry) {
  EnvironmentEntry **bucket = &gBuckets[HashName(Entry->Name, StrLen(Entry->Name)) & (gBucketCount - 1)];
  Entry->HashNext = *bucket;
  *bucket = Entry;
  ++gIndexed;
  if (HoldsPercent(Entry->Name)) ++gPercentNames;
}

void DropIndex() {
  rt::Free(gBuckets);
  gBuckets = nullptr;
  gBucketCount = 0;
  gIndexed = 0;
  gPercentNames = 0;
}

// Builds the index over every entry of gCache, with room for Wanted.
void RebuildIndex(UINTN Wanted) {
  DropIndex();
  UINTN count = kFirstBuckets;
  while (count < Wanted) count *= 2;
  gBuckets = static_cast<EnvironmentEntry **>(rt::AllocateZero(count * sizeof(EnvironmentEntry *)));
  if (gBuckets == nullptr) return;
  gBucketCount = count;
  LIST_FOR_EACH(link, &gCache) LinkIntoIndex(LIST_RECORD(link, EnvironmentEntry, Link));
}

// Entry has just joined gCache.
void IndexEntry(EnvironmentEntry *Entry) {
  if (gBuckets == nullptr || gIndexed + 1 > gBucketCount) {
    RebuildIndex((gIndexed + 1) * 2);  // Entry is on the list already
    return;
  }
  LinkIntoIndex(Entry);
}

// Entry is leaving gCache.
void UnindexEntry(EnvironmentEntry *Entry) {
  if (gBuckets == nullptr) return;
  for (EnvironmentEntry **at = &gBuckets[HashName(Entry->Name, StrLen(Entry->Name)) & (gBucketCount - 1)]; *at;
       at = &(*at)->HashNext) {
    if (*at != Entry) continue;
    *at = Entry->HashNext;
    --gIndexed;
    if (HoldsPercent(Entry->Name)) --gPercentNames;
    return;
  }
}

EnvironmentEntry *FindCachedRange(const CHAR16 *Name, UINTN Length) {
  InitListOnce(&gCache);
  if (gBuckets != nullptr) {
    for (EnvironmentEntry *e = gBuckets[HashName(Name, Length) & (gBucketCount - 1)]; e; e = e->HashNext)
      if (NameIs(e, Name, Length)) return e;
    return nullptr;
  }
  LIST_FOR_EACH(link, &gCache) {
    auto *entry = LIST_RECORD(link, EnvironmentEntry, Link);
    if (NameIs(entry, Name, Length)) return entry;
  }
  return nullptr;
}

EnvironmentEntry *FindCached(const CHAR16 *Name) { return FindCachedRange(Name, StrLen(Name)); }

// Does not unlink: an entry that is in a list must be taken out with RemoveEntry first.
void FreeEntry(EnvironmentEntry *entry) {
  rt::Free(entry->Name);
  rt::Free(entry->Value);
  rt::Free(entry);
}

// Copies both texts, so the caller keeps its own. It is all or nothing: when either copy fails,
// the half-filled entry is freed and null returned.
EnvironmentEntry *NewEntry(const CHAR16 *Name, const CHAR16 *Value, UINT32 Attributes) {
  auto *entry = static_cast<EnvironmentEntry *>(rt::AllocateZero(sizeof(EnvironmentEntry)));
  if (entry == nullptr) return nullptr;
  entry->Name = StrDup(Name);
  entry->Value = StrDup(Value);
  entry->Attributes = Attributes;
  if (entry->Name == nullptr || entry->Value == nullptr) {
    FreeEntry(entry);
    return nullptr;
  }
  return entry;
}

EFI_STATUS ReloadCache() {
  ListEntry fresh;
  InitList(&fresh);
  EFI_STATUS status = LoadEnvironment(&fresh);
  if (EFI_ERROR(status)) return status;
  FreeEnvironment();
  InitList(&gCache);
  UINTN count = 0;
  if (!IsListEmpty(&fresh)) {
    gCache.Next = fresh.Next;
    gCache.Prev = fresh.Prev;
    gCache.Next->Prev = &gCache;
    gCache.Prev->Next = &gCache;
    LIST_FOR_EACH(link, &gCache) ++count;
  }
  RebuildIndex(count * 2);
  return EFI_SUCCESS;
}

// Deletes every variable of the shell GUID from the store.
EFI_STATUS DeleteAllStoreVariables() {
  // Names are collected before the first delete, since GetNextVariableName needs the previous
  // variable to find the next one.
  ListEntry names;
  InitList(&names);
  EFI_STATUS status = LoadEnvironment(&names);
  if (EFI_ERROR(status)) return status;
  LIST_FOR_EACH(link, &names) {
    EFI_STATUS s = StoreDelete(VarGuid(), LIST_RECORD(link, EnvironmentEntry, Link)->Name);
    // A name that is already gone counts as deleted. Other failures do not stop the loop; the
    // first one is reported.
    if (EFI_ERROR(s) && s != EFI_NOT_FOUND && !EFI_ERROR(status)) status = s;
  }
  FreeEnvironmentList(&names);
  return status;
}

// New lower-case copy (A-Z only) of an alias name.
CHAR16 *LowerCopy(const CHAR16 *Text) {
  // Aliases are written and looked up under this form, so "DIR" and "dir" name the same alias.
  CHAR16 *copy = StrDup(Text);
  StrToLowerAscii(copy);
  return copy;
}

}  // namespace

// ---- Cache --------------------------------------------------------------------

ListEntry *GetEnvironmentCache() {
  InitListOnce(&gCache);
  return &gCache;
}

EFI_STATUS InitializeEnvironment() { return ReloadCache(); }

void FreeEnvironment() {
  InitListOnce(&gCache);
  DropIndex();
  FreeEnvironmentList(&gCache);
}

BOOLEAN LookUpCachedVariable(const CHAR16 *Name, UINTN NameLength, const EnvironmentEntry **Entry) {
  *Entry = nullptr;
  if (gBuckets == nullptr || gPercentNames != 0) return FALSE;
  *Entry = FindCachedRange(Name, NameLength);
  return TRUE;
}

void FreeEnvironmentList(ListEntry *List) {
  // A null Next means the head was never initialised, which counts as an empty list.
  if (List == nullptr || List->Next == nullptr) return;
  // The safe form fetches the next link before this one's memory is freed.
  LIST_FOR_EACH_SAFE(link, next, List) {
    RemoveEntry(link);
    FreeEntry(LIST_RECORD(link, EnvironmentEntry, Link));
  }
}

EFI_STATUS LoadEnvironment(ListEntry *List) {
  if (List == nullptr) return EFI_INVALID_PARAMETER;
  InitListOnce(List);
  EFI_STATUS status = EnumerateStore(gShellVariableGuid, [&](const CHAR16 *Name) -> EFI_STATUS {
    CHAR16 *value = nullptr;
    UINT32 attributes = 0;
    EFI_STATUS s = StoreRead(VarGuid(), Name, &value, &attributes, nullptr);
    if (s == EFI_NOT_FOUND) return EFI_SUCCESS;  // deleted meanwhile
    if (EFI_ERROR(s)) return s;
    EnvironmentEntry *entry = NewEntry(Name, value, attributes);
    rt::Free(value);
    if (entry == nullptr) return EFI_OUT_OF_RESOURCES;
    InsertTail(List, &entry->Link);
    return EFI_SUCCESS;
  });
  if (status == EFI_OUT_OF_RESOURCES) FreeEnvironmentList(List);
  return status;
}

// ---- Variables --------------------------------------------------------------------

const CHAR16 *EFIAPI GetEnvEx(const CHAR16 *Name, UINT32 *Attributes) {
  // A null Name asks for all names in one block, each null-ended, with a further null closing the
  // block.
  if (Name == nullptr) {
    InitListOnce(&gCache);
    // StrSize counts bytes with the terminator, and four more close the block even when there are
    // no names. For "cwd" and "path" that is 4 + 8 + 10 = 22 bytes.
    UINTN size = 4;
    LIST_FOR_EACH(link, &gCache) size += StrSize(LIST_RECORD(link, EnvironmentEntry, Link)->Name);
    auto *block = static_cast<CHAR16 *>(rt::AllocateZero(size));
    if (block == nullptr) return nullptr;
    UINTN at = 0;
    LIST_FOR_EACH(link, &gCache) {
      const CHAR16 *n = LIST_RECORD(link, EnvironmentEntry, Link)->Name;
      UINTN len = StrLen(n);
      __builtin_memcpy(block + at, n, len * sizeof(CHAR16));
      // Counts characters and steps over a terminator the zeroed block already holds: "cwd" lies
      // at 0, "path" at 4, and the closing nulls start at 9.
      at += len + 1;
    }
    return HandOutFreeLater(block);
  }
  // The caller gets a copy, because SetEnvVariable may overwrite or free the entry's own buffer
  // while the caller still uses the text.
  if (EnvironmentEntry *entry = FindCached(Name)) {
    if (Attributes != nullptr) *Attributes = entry->Attributes;
    return HandOutFreeLater(StrDup(entry->Value));
  }
  CHAR16 *value = nullptr;
  UINT32 attributes = 0;
  // Any read failure, not just a missing variable, comes back as null.
  if (EFI_ERROR(StoreRead(VarGuid(), Name, &value, &attributes, nullptr))) return nullptr;
  ReloadCache();  // written behind the shell's back: refresh the whole mirror
  if (Attributes != nullptr) *Attributes = attributes;
  return HandOutFreeLater(value);
}

const CHAR16 *EFIAPI GetEnv(const CHAR16 *Name) { return GetEnvEx(Name, nullptr); }

EFI_STATUS SetEnvVariable(const CHAR16 *Name, const CHAR16 *Value, BOOLEAN Volatile) {
  if (Name == nullptr || *Name == 0) return EFI_INVALID_PARAMETER;
  EnvironmentEntry *entry = FindCached(Name);
  if (Value == nullptr || *Value == 0) {
    EFI_STATUS status = StoreDelete(VarGuid(), Name);
    if (!EFI_ERROR(status) && entry != nullptr) {
      UnindexEntry(entry);
      RemoveEntry(&entry->Link);
      FreeEntry(entry);
    }
    return status;
  }
  const UINT32 attributes = Volatile ? kVolatileAttributes : kNonVolatileAttributes;
  const UINTN size = StrLen(Value) * sizeof(CHAR16);
  // A cached entry's buffer takes a value that fits (a loop counter);
  // otherwise its copy is made before the store changes, so that a failed
  // allocation leaves store and cache alike.
  const bool fits = entry != nullptr && StrLen(Value) <= StrLen(entry->Value);
  CHAR16 *copy = nullptr;
  if (entry != nullptr && !fits) {
    copy = StrDup(Value);
    if (copy == nullptr) return EFI_OUT_OF_RESOURCES;
  }
  // The cached entry takes the value once the store holds it.
  auto takeValue = [&]() {
    if (fits) {
      StrCopy(entry->Value, StrLen(entry->Value) + 1, Value);
    } else {
      rt::Free(entry->Value);
      entry->Value = copy;
    }
    entry->Attributes = attributes;
  };
  EnvironmentEntry *fresh = nullptr;
  if (entry == nullptr) {
    fresh = NewEntry(Name, Value, attributes);
    if (fresh == nullptr) return EFI_OUT_OF_RESOURCES;
  }
  // The store keeps the old value until the new one is written. A change of
  // attributes needs a delete first; when the write then fails the old
  // variable is written back, so a failure never loses it.
  EFI_STATUS status = EFI_INVALID_PARAMETER;
  if (entry != nullptr && entry->Attributes == attributes) {
    // Same attributes as cached: a plain overwrite (the store rejects it
    // when its attributes differ after all; then the full road is taken).
    status = StoreWrite(VarGuid(), Name, attributes, size, Value);
    if (!EFI_ERROR(status)) {
      takeValue();
      return EFI_SUCCESS;
    }
    if (status != EFI_INVALID_PARAMETER) {
      rt::Free(copy);
      return status;
    }
  }
  CHAR16 *oldValue = nullptr;
  UINT32 oldAttributes = 0;
  UINTN oldSize = 0;
  status = StoreRead(VarGuid(), Name, &oldValue, &oldAttributes, &oldSize);
  BOOLEAN existed = !EFI_ERROR(status);
  if (existed && oldAttributes != attributes) {
    status = StoreDelete(VarGuid(), Name);
    if (EFI_ERROR(status)) {
      rt::Free(oldValue);
      rt::Free(copy);
      if (fresh != nullptr) FreeEntry(fresh);
      return status;
    }
  }
  status = StoreWrite(VarGuid(), Name, attributes, size, Value);
  if (EFI_ERROR(status)) {
    if (existed && oldAttributes != attributes)
      StoreWrite(VarGuid(), Name, oldAttributes, oldSize, oldValue);
    rt::Free(oldValue);
    rt::Free(copy);
    if (fresh != nullptr) FreeEntry(fresh);
    return status;
  }
  rt::Free(oldValue);
  if (entry != nullptr) takeValue();
  else {
    InsertTail(GetEnvironmentCache(), &fresh->Link);
    IndexEntry(fresh);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetEnv(const CHAR16 *Name, const CHAR16 *Value, BOOLEAN Volatile) {
  if (Name == nullptr || *Name == 0) return EFI_INVALID_PARAMETER;
  // Matched without regard to case, so "CWD" is refused too. The shell's own code passes this by
  // through SetEnvVariable, as RecordLastError does for lasterror.
  static const CHAR16 *const kReadOnly[] = {u"cwd", u"Lasterror", u"profiles", u"uefishellsupport",
                                            u"uefishellversion", u"uefiversion"};
  for (const CHAR16 *name : kReadOnly)
    if (StriEqual(Name, name)) return EFI_INVALID_PARAMETER;
  // "nonesting" is read-only too, unless NestingOff is set.
  if (!ShellState.StartupFlags.NestingOff && StriEqual(Name, u"nonesting"))
    return EFI_INVALID_PARAMETER;
  return SetEnvVariable(Name, Value, Volatile);
}

EFI_STATUS IsVolatileVariable(const CHAR16 *Name, BOOLEAN *Volatile) {
  if (Name == nullptr || Volatile == nullptr) return EFI_INVALID_PARAMETER;
  if (rt::gRT == nullptr) return EFI_NOT_READY;
  UINT32 attributes = 0;
  UINTN size = 0;
  // With no buffer, an existing variable normally answers EFI_BUFFER_TOO_SMALL. One that does not
  // exist is reported as volatile with success, not as an error.
  EFI_STATUS status = rt::gRT->GetVariable(Mutable(Name), VarGuid(), &attributes, &size, nullptr);
  if (status == EFI_NOT_FOUND) {
    *Volatile = TRUE;
    return EFI_SUCCESS;
  }
  if (status == EFI_BUFFER_TOO_SMALL) {
    // Attributes are not always filled in by a size query: read it.
    CHAR16 *value = nullptr;
    status = StoreRead(VarGuid(), Name, &value, &attributes, nullptr);
    rt::Free(value);
    if (status == EFI_NOT_FOUND) {
      *Volatile = TRUE;
      return EFI_SUCCESS;
    }
  }
  // On these failures *Volatile is left untouched.
  if (EFI_ERROR(status)) return status;
  *Volatile = (attributes & EFI_VARIABLE_NON_VOLATILE) == 0;
  return EFI_SUCCESS;
}

EFI_STATUS ReplaceEnvironment(CHAR16 *const *Pairs) {
  if (Pairs == nullptr) return EFI_INVALID_PARAMETER;
  ListEntry list;
  InitList(&list);
  // All pairs are parsed before the store is touched, so running out of memory leaves the old
  // variables in place.
  for (CHAR16 *const *p = Pairs; *p != nullptr; ++p) {
    // The first '=' splits the pair: "a=b=c" gives name "a" and value "b=c". A string without one
    // is skipped.
    const CHAR16 *equals = StrChr(*p, u'=');
    if (equals == nullptr) continue;
    CHAR16 *name = StrnDup(*p, (UINTN)(equals - *p));
    EnvironmentEntry *entry = name != nullptr ? NewEntry(name, equals + 1, kVolatileAttributes) : nullptr;
    rt::Free(name);
    if (entry == nullptr) {
      FreeEnvironmentList(&list);
      return EFI_OUT_OF_RESOURCES;
    }
    InsertTail(&list, &entry->Link);
  }
  // A failed delete does not stop the writes below; its status is kept and returned at the end.
  EFI_STATUS status = DeleteAllStoreVariables();
  LIST_FOR_EACH(link, &list) {
    auto *entry = LIST_RECORD(link, EnvironmentEntry, Link);
    // An empty value would be a write of zero bytes, which is a delete, and an empty name is not a
    // valid variable. When a name occurs twice, the later pair overwrites the earlier.
    if (entry->Name[0] == 0 || entry->Value[0] == 0) continue;
    EFI_STATUS s = StoreWrite(VarGuid(), entry->Name, kVolatileAttributes,
                              StrLen(entry->Value) * sizeof(CHAR16), entry->Value);
    if (EFI_ERROR(s) && !EFI_ERROR(status)) status = s;
  }
  FreeEnvironmentList(&list);
  return status;
}

EFI_STATUS RestoreEnvironment(ListEntry *List) {
  if (List == nullptr) return EFI_INVALID_PARAMETER;
  // Clears the store first, so variables added since List was loaded do not survive.
  EFI_STATUS status = DeleteAllStoreVariables();
  InitListOnce(List);
  LIST_FOR_EACH(link, List) {
    auto *entry = LIST_RECORD(link, EnvironmentEntry, Link);
    // Keeps just the non-volatile bit and adds boot-service access: attributes 7, which include
    // runtime access, are written back as 3.
    UINT32 attributes = (entry->Attributes & EFI_VARIABLE_NON_VOLATILE) | EFI_VARIABLE_BOOTSERVICE_ACCESS;
    EFI_STATUS s = StoreWrite(VarGuid(), entry->Name, attributes,
                              StrLen(entry->Value) * sizeof(CHAR16), entry->Value);
    if (EFI_ERROR(s) && !EFI_ERROR(status)) status = s;
  }
  // List is emptied whatever the writes returned, so a failed restore cannot be repeated from it.
  FreeEnvironmentList(List);
  return status;
}

namespace {
// The text RecordLastError wrote last and the code it stands for.
CHAR16 LastErrorText[19];  // 38 bytes
UINT32 LastErrorCode;
}  // namespace

EFI_STATUS RecordLastError(UINT64 Status) {
  // EFI errors carry their error flag in bit 63, which the cast drops: 0x800000000000000E is
  // recorded as 0xE.
  const UINT32 code = static_cast<UINT32>(Status);
  // An empty text means nothing has been formatted yet. Without that test a first status of 0
  // would match the initial LastErrorCode and leave the text empty, and SetEnvVariable takes an
  // empty value as a delete.
  if (LastErrorText[0] == 0 || code != LastErrorCode) {
    FormatText(LastErrorText, sizeof LastErrorText, u"0x%Lx", static_cast<UINT64>(code));
    LastErrorCode = code;
  }
  // Most commands leave the code as it was: rewriting the same value with the
  // same attributes would change nothing a reader can see.
  const EnvironmentEntry *entry = FindCached(u"lasterror");
  // The attributes must match as well, so a non-volatile lasterror is still replaced by a volatile
  // one.
  if (entry != nullptr && entry->Attributes == kVolatileAttributes && StrCmp(entry->Value, LastErrorText) == 0)
    return EFI_SUCCESS;
  return SetEnvVariable(u"lasterror", LastErrorText, TRUE);
}

// ---- Aliases ------------------------------------------------------------------------

const CHAR16 *EFIAPI GetAlias(const CHAR16 *Alias, BOOLEAN *Volatile) {
  if (Alias == nullptr) {
    TextBuilder names;
    EFI_STATUS status = EnumerateStore(gShellAliasGuid, [&](const CHAR16 *Name) -> EFI_STATUS {
      names.Append(Name);
      names.AppendChar(u';');
      return names.Failed() ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
    });
    if (EFI_ERROR(status)) return nullptr;
    return HandOutFreeLater(names.Take());
  }
  CHAR16 *name = LowerCopy(Alias);
  if (name == nullptr) return nullptr;
  CHAR16 *value = nullptr;
  UINT32 attributes = 0;
  EFI_STATUS status = StoreRead(AliasGuid(), name, &value, &attributes, nullptr);
  rt::Free(name);
  if (EFI_ERROR(status)) return nullptr;
  if (Volatile != nullptr) *Volatile = (attributes & EFI_VARIABLE_NON_VOLATILE) == 0;
  return HandOutFreeLater(value);
}

EFI_STATUS SetAliasVariable(const CHAR16 *Command, const CHAR16 *Alias, BOOLEAN Volatile) {
  if (Alias == nullptr) {
    if (Command == nullptr) return EFI_INVALID_PARAMETER;
    // Here Command carries the name of the alias to delete, not a command.
    CHAR16 *name = LowerCopy(Command);
    if (name == nullptr) return EFI_OUT_OF_RESOURCES;
    EFI_STATUS status = StoreDelete(AliasGuid(), name);
    rt::Free(name);
    return status;
  }
  if (Command == nullptr || *Alias == 0) return EFI_INVALID_PARAMETER;
  CHAR16 *name = LowerCopy(Alias);
  if (name == nullptr) return EFI_OUT_OF_RESOURCES;
  const UINT32 attributes = Volatile ? kVolatileAttributes : kNonVolatileAttributes;
  // As for variables: only a change of attributes needs the delete first.
  CHAR16 *old = nullptr;
  UINT32 oldAttributes = 0;
  UINTN oldSize = 0;
  EFI_STATUS status = StoreRead(AliasGuid(), name, &old, &oldAttributes, &oldSize);
  // True only when an old alias exists with other attributes; if reading it failed, the new value
  // is written directly.
  BOOLEAN recreate = !EFI_ERROR(status) && oldAttributes != attributes;
  status = recreate ? StoreDelete(AliasGuid(), name) : EFI_SUCCESS;
  if (!EFI_ERROR(status)) {
    // StrSize includes the terminator, unlike the size SetEnvVariable stores: "cp" takes 6 bytes
    // here.
    status = StoreWrite(AliasGuid(), name, attributes, StrSize(Command), Command);
    if (EFI_ERROR(status) && recreate) StoreWrite(AliasGuid(), name, oldAttributes, oldSize, old);
  }
  rt::Free(old);
  rt::Free(name);
  return status;
}

EFI_STATUS EFIAPI SetAlias(const CHAR16 *Command, const CHAR16 *Alias, BOOLEAN Replace,
                           BOOLEAN Volatile) {
  // The name being changed: the alias itself, or Command when a null Alias asks for deletion.
  const CHAR16 *subject = Alias != nullptr ? Alias : Command;
  // Covers both sides of a default pair: with "type" registered for "cat", neither name can be set
  // or deleted here.
  if (IsDefaultAliasName(subject)) return EFI_ACCESS_DENIED;
  if (Command == nullptr || *Command == 0) return EFI_INVALID_PARAMETER;
  // Deleting counts as replacing, so an existing alias can be deleted only with Replace set.
  if (!Replace && GetAlias(subject, nullptr) != nullptr) return EFI_ACCESS_DENIED;
  return SetAliasVariable(Command, Alias, Volatile);
}

// ---- Default aliases --------------------------------------------------------------

EFI_STATUS AddDefaultAlias(const CHAR16 *Command, const CHAR16 *Alias) {
  if (Command == nullptr || Alias == nullptr) return EFI_INVALID_PARAMETER;
  InitListOnce(&gDefaultAliases);
  // Inserting before the head appends to the list, which is right when no existing alias sorts
  // after the new one.
  ListEntry *before = &gDefaultAliases;
  LIST_FOR_EACH(link, &gDefaultAliases) {
    auto *entry = LIST_RECORD(link, DefaultAlias, Link);
    INTN order = StriCmp(entry->Alias, Alias);
    // The first registration of an alias wins, even when a later one names another command.
    if (order == 0) return EFI_SUCCESS;  // already listed
    if (order > 0) {
      before = link;
      break;
    }
  }
  auto *entry = static_cast<DefaultAlias *>(rt::AllocateZero(sizeof(DefaultAlias)));
  if (entry == nullptr) return EFI_OUT_OF_RESOURCES;
  entry->Command = Command;
  entry->Alias = Alias;
  InsertBefore(before, &entry->Link);
  return EFI_SUCCESS;
}

EFI_STATUS AddStandardDefaultAliases() {
  // Each row is command, then alias. A command may have several aliases, and the rows need no
  // order because AddDefaultAlias sorts them.
  static const CHAR16 *const kTable[][2] = {
      {u"type", u"cat"}, {u"cd ..", u"cd.."}, {u"cd \\", u"cd\\"}, {u"cp", u"copy"},
      {u"rm", u"del"},   {u"ls", u"dir"},     {u"mkdir", u"md"},   {u"dmem", u"mem"},
      {u"map", u"mount"}, {u"mv", u"move"},   {u"mv", u"ren"},
  };
  for (const auto &row : kTable) {
    EFI_STATUS status = AddDefaultAlias(row[0], row[1]);
    if (EFI_ERROR(status)) return status;
  }
  return EFI_SUCCESS;
}

EFI_STATUS DefineDefaultAliases() {
  InitListOnce(&gDefaultAliases);
  EFI_STATUS result = EFI_SUCCESS;
  LIST_FOR_EACH(link, &gDefaultAliases) {
    auto *entry = LIST_RECORD(link, DefaultAlias, Link);
    // Goes round SetAlias, which would refuse these very names. One failure does not keep the
    // remaining aliases from being defined; the first is returned.
    EFI_STATUS status = SetAliasVariable(entry->Command, entry->Alias, TRUE);
    if (EFI_ERROR(status) && !EFI_ERROR(result)) result = status;
  }
  return result;
}

BOOLEAN IsDefaultAliasName(const CHAR16 *Name) {
  if (Name == nullptr) return FALSE;
  InitListOnce(&gDefaultAliases);
  LIST_FOR_EACH(link, &gDefaultAliases) {
    auto *entry = LIST_RECORD(link, DefaultAlias, Link);
    if (StriCmp(entry->Alias, Name) == 0 || StriCmp(entry->Command, Name) == 0) return TRUE;
  }
  return FALSE;
}

void FreeDefaultAliases() {
  InitListOnce(&gDefaultAliases);
  LIST_FOR_EACH_SAFE(link, next, &gDefaultAliases) {
    RemoveEntry(link);
    rt::Free(LIST_RECORD(link, DefaultAlias, Link));
  }
}

EFI_STATUS ReadVariableValue(const EFI_GUID *Guid, const CHAR16 *Name, VOID **Value,
                             UINT32 *Attributes, UINTN *DataSize) {
  EFI_GUID *vendor = const_cast<EFI_GUID *>(Guid);
  CHAR16 *name = const_cast<CHAR16 *>(Name);
  *Value = nullptr;
  if (rt::gRT == nullptr) return EFI_NOT_READY;
  UINTN size = 0;
  UINT32 attributes = 0;
  // Asks for the size only; EFI_BUFFER_TOO_SMALL is the expected answer and puts the needed byte
  // count into size.
  EFI_STATUS status = rt::gRT->GetVariable(name, vendor, &attributes, &size, nullptr);
  if (status != EFI_BUFFER_TOO_SMALL && status != EFI_SUCCESS) return status;
  // The value may grow between the size query and the read, so the read is tried up to four times
  // before EFI_DEVICE_ERROR is returned.
  for (int attempt = 0; attempt < 4; ++attempt) {
    // Four spare bytes end the text even for an odd byte count: after 5 data bytes, bytes 6 and 7
    // form a whole zero character.
    VOID *buffer = rt::AllocateZero(size + 2 * sizeof(CHAR16));
    if (buffer == nullptr) return EFI_OUT_OF_RESOURCES;
    // GetVariable overwrites the size it is given, so size itself keeps the allocated amount.
    UINTN got = size;
    status = rt::gRT->GetVariable(name, vendor, &attributes, &got, buffer);
    if (status == EFI_BUFFER_TOO_SMALL) {  // grew meanwhile
      rt::Free(buffer);
      size = got;
      continue;
    }
    if (EFI_ERROR(status)) {
      rt::Free(buffer);
      return status;
    }
    *Value = buffer;
    if (Attributes != nullptr) *Attributes = attributes;
    if (DataSize != nullptr) *DataSize = got;
    return EFI_SUCCESS;
  }
  return EFI_DEVICE_ERROR;
}
