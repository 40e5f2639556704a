// The mapping table: default names, lookups by name and by device path,
// SetMap, and the search-path extension.
#include "firmware/block_io.h"
#include "firmware/runtime/image.h"
#include "firmware/simple_file_system.h"
#include "shell/core/environment.h"
#include "shell/core/shell_state.h"
#include "shell/services/device_path_text.h"
#include "shell/services/format.h"
#include "shell/services/guids.h"
#include "shell/services/mapping.h"
#include "shell/services/mapping_device_path.h"
#include "shell/services/mapping_internal.h"
#include "shell/services/text_builder.h"
#include "shell/services/text_util.h"

namespace {

ListEntry MapTable;
MapEntry *CurrentMap;
UINTN FsCounter;
UINTN BlkCounter;
// The entry must already be unlinked or never have been linked. AddMapping also passes half-built
// entries, whose missing fields are null.
void FreeMapEntry(MapEntry *Entry) {
  rt::Free(Entry->DevicePath);
  rt::Free(Entry->MapName);
  rt::Free(Entry->CurrentDirectory);
  rt::Free(Entry);
}

// "FS0:" + "\efi\tools\;" ... appended to path (volatile).
EFI_STATUS ExtendSearchPath(const CHAR16 *Name) {
  const CHAR16 *Old = GetEnv(u"path");
  TextBuilder Value;
  if (Old && *Old) Value.AppendFormat(u"%s;", Old);
  else if (Old) Value.Append(u";");
  Value.AppendFormat(u"%s\\efi\\tools\\;%s\\efi\\boot\\;%s\\", Name, Name, Name);
  if (Value.Failed()) return EFI_OUT_OF_RESOURCES;
  return SetEnvVariable(u"path", Value.Text(), TRUE);
}

// Handles carrying Protocol with their device paths, sorted by the text of
// the paths. *Paths is a new array of the firmware's paths.
EFI_STATUS SortedDevicePaths(EFI_GUID *Protocol, EFI_DEVICE_PATH_PROTOCOL ***Paths,
                             UINTN *Count) {
  *Paths = nullptr;
  *Count = 0;
  EFI_HANDLE *Handles = nullptr;
  UINTN HandleCount = 0;
  EFI_STATUS Status =
      rt::gBS->LocateHandleBuffer(ByProtocol, Protocol, nullptr, &HandleCount, &Handles);
  // A failed search and an empty one both count as not found, so callers can tell a lack of memory
  // from a lack of devices.
  if (EFI_ERROR(Status) || HandleCount == 0) {
    rt::Free(Handles);
    return EFI_NOT_FOUND;
  }
  auto *List = static_cast<EFI_DEVICE_PATH_PROTOCOL **>(
      rt::AllocateZero(HandleCount * sizeof(EFI_DEVICE_PATH_PROTOCOL *)));
  auto *Texts = static_cast<CHAR16 **>(rt::AllocateZero(HandleCount * sizeof(CHAR16 *)));
  if (!List || !Texts) {
    rt::Free(List);
    rt::Free(Texts);
    rt::Free(Handles);
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN n = 0;
  for (UINTN i = 0; i < HandleCount; ++i) {
    EFI_DEVICE_PATH_PROTOCOL *Path = HandleDevicePath(Handles[i]);
    // Handles without a device path are skipped, so n may end below HandleCount.
    if (!Path) continue;
    List[n] = Path;
    // Rendering once per path spares the sort from doing it for each comparison.
    Texts[n] = RenderDevicePath(Path, FALSE, FALSE);
    ++n;
  }
  rt::Free(Handles);
  // Insertion sort on the texts (null first), stable.
  for (UINTN i = 1; i < n; ++i) {
    for (UINTN j = i; j > 0; --j) {
      const CHAR16 *A = Texts[j - 1], *B = Texts[j];
      INTN Order = !A ? (B ? -1 : 0) : (!B ? 1 : StriCmp(A, B));
      // Stopping on equality as well keeps paths with equal text in the order the firmware listed
      // them.
      if (Order <= 0) break;
      // Both arrays are swapped in step, so that Texts[j] keeps describing List[j].
      CHAR16 *T = Texts[j - 1];
      Texts[j - 1] = Texts[j];
      Texts[j] = T;
      EFI_DEVICE_PATH_PROTOCOL *P = List[j - 1];
      List[j - 1] = List[j];
      List[j] = P;
    }
  }
  for (UINTN i = 0; i < n; ++i) rt::Free(Texts[i]);
  rt::Free(Texts);
  *Paths = List;
  *Count = n;
  return n ? EFI_SUCCESS : EFI_NOT_FOUND;
}

void ForgetCurrentMap(MapEntry *Entry) {
  if (CurrentMap == Entry) CurrentMap = nullptr;
}

}  // namespace

// The list head is initialized through this call, so code should reach the table here and not
// through MapTable directly.
ListEntry *GetMapTable() {
  InitListOnce(&MapTable);
  return &MapTable;
}

MapEntry *GetCurrentMap() { return CurrentMap; }
void SetCurrentMap(MapEntry *Entry) { CurrentMap = Entry; }

// Orders null paths first, then paths that could not be rendered, then the rest by text without
// regard to case. This matches the order in SortedDevicePaths, and two nulls count as equal.
INTN CompareDevicePathText(const EFI_DEVICE_PATH_PROTOCOL *A, const EFI_DEVICE_PATH_PROTOCOL *B) {
  if (!A || !B) return A ? 1 : (B ? -1 : 0);
  CHAR16 *TextA = RenderDevicePath(A, FALSE, FALSE);
  CHAR16 *TextB = RenderDevicePath(B, FALSE, FALSE);
  INTN Order = !TextA ? (TextB ? -1 : 0) : (!TextB ? 1 : StriCmp(TextA, TextB));
  rt::Free(TextA);
  rt::Free(TextB);
  return Order;
}

// Compares the whole name including its colon, ignoring case: "fs0:" finds "FS0:", but "fs0" does
// not. Null is accepted, so callers can pass on the result of a failed allocation. The entry stays
// the table's.
MapEntry *FindMapping(const CHAR16 *Name) {
  if (!Name) return nullptr;
  LIST_FOR_EACH(Link, GetMapTable()) {
    MapEntry *Entry = LIST_RECORD(Link, MapEntry, Link);
    if (StriCmp(Entry->MapName, Name) == 0) return Entry;
  }
  return nullptr;
}

// Copies both arguments and adds the colon if Name lacks it. It does not look for duplicates:
// callers check or remove the old name first, as FindMapping would only return the earlier entry.
EFI_STATUS AddMapping(const CHAR16 *Name, const EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                      BOOLEAN AddToPath) {
  if (!Name || !DevicePath) return EFI_INVALID_PARAMETER;
  auto *Entry = static_cast<MapEntry *>(rt::AllocateZero(sizeof(MapEntry)));
  if (!Entry) return EFI_OUT_OF_RESOURCES;
  Entry->DevicePath = DuplicateDevicePath(DevicePath);
  UINTN Length = StrLen(Name);
  BOOLEAN HasColon = Length && Name[Length - 1] == u':';
  Entry->MapName = HasColon ? StrDup(Name) : FormatTextNew(u"%s:", Name);
  if (!Entry->DevicePath || !Entry->MapName) {
    FreeMapEntry(Entry);
    return EFI_OUT_OF_RESOURCES;
  }
  // The search path is extended before the entry is linked, so a failure leaves the table as it
  // was.
  if (AddToPath) {
    EFI_STATUS Status = ExtendSearchPath(Entry->MapName);
    if (EFI_ERROR(Status)) {
      FreeMapEntry(Entry);
      return Status;
    }
  }
  InsertTail(GetMapTable(), &Entry->Link);
  return EFI_SUCCESS;
}

void FreeMapTable() {
  // The safe form of the loop fetches the next link in advance, since the current entry is freed
  // in the body.
  LIST_FOR_EACH_SAFE(Link, Next, GetMapTable()) {
    MapEntry *Entry = LIST_RECORD(Link, MapEntry, Link);
    RemoveEntry(&Entry->Link);
    FreeMapEntry(Entry);
  }
  CurrentMap = nullptr;
}

EFI_STATUS BuildDefaultMappings() {
  FsCounter = 0;
  BlkCounter = 0;
  SetEnvVariable(u"path", u"", TRUE);
  FreeMapTable();

  BOOLEAN Found = FALSE;
  EFI_DEVICE_PATH_PROTOCOL **Paths = nullptr;
  UINTN Count = 0;
  EFI_STATUS Status = SortedDevicePaths(&gSimpleFileSystemGuid, &Paths, &Count);
  if (Status == EFI_OUT_OF_RESOURCES) return Status;
  if (!EFI_ERROR(Status)) {
    Found = TRUE;
    EFI_DEVICE_PATH_PROTOCOL **Hardware = BuildConsistentMappingTable();
    for (UINTN i = 0; i < Count; ++i) {
      CHAR16 Name[24];
      FormatText(Name, sizeof(Name), u"FS%d:", static_cast<UINT32>(FsCounter++));
      AddMapping(Name, Paths[i], TRUE);
      CHAR16 *Consistent = Hardware ? GetConsistentMappingName(Paths[i], Hardware) : nullptr;
      if (Consistent) {
        if (!FindMapping(Consistent)) AddMapping(Consistent, Paths[i], FALSE);
        rt::Free(Consistent);
      }
    }
    FreeConsistentMappingTable(Hardware);
    rt::Free(Paths);
  }
  Status = SortedDevicePaths(&gBlockIoGuid, &Paths, &Count);
  if (Status == EFI_OUT_OF_RESOURCES) return Status;
  if (!EFI_ERROR(Status)) {
    Found = TRUE;
    for (UINTN i = 0; i < Count; ++i) {
      CHAR16 Name[24];
      FormatText(Name, sizeof(Name), u"BLK%d:", static_cast<UINT32>(BlkCounter++));
      AddMapping(Name, Paths[i], FALSE);
    }
    rt::Free(Paths);
  }
  return Found ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// Takes the name with or without its colon. The result is the entry's own path, valid until that
// mapping is removed or the table is rebuilt.
CONST EFI_DEVICE_PATH_PROTOCOL *EFIAPI GetDevicePathFromMap(CONST CHAR16 *Mapping) {
  if (!Mapping) return nullptr;
  UINTN Length = StrLen(Mapping);
  MapEntry *Entry;
  if (Length && Mapping[Length - 1] == u':') {
    Entry = FindMapping(Mapping);
  } else {
    CHAR16 *WithColon = FormatTextNew(u"%s:", Mapping);
    Entry = FindMapping(WithColon);
    rt::Free(WithColon);
  }
  return Entry ? Entry->DevicePath : nullptr;
}

CONST CHAR16 *EFIAPI GetMapFromDevicePath(EFI_DEVICE_PATH_PROTOCOL **DevicePath) {
  if (!DevicePath || !*DevicePath) return nullptr;
  TextBuilder Names;
  BOOLEAN Any = FALSE;
  LIST_FOR_EACH(Link, GetMapTable()) {
    MapEntry *Entry = LIST_RECORD(Link, MapEntry, Link);
    if (CompareDevicePathText(Entry->DevicePath, *DevicePath) != 0) continue;
    Names.AppendFormat(Any ? u";%s" : u"%s", Entry->MapName);
    Any = TRUE;
  }
  if (!Any || Names.Failed()) return nullptr;
  // The caller's pointer moves to the end node of its path.
  const EFI_DEVICE_PATH_PROTOCOL *Node = *DevicePath;
  UINTN Left = DevicePathSize(Node);
  while (Left >= 4 && !IsDevicePathEndNode(Node)) {
    UINTN Length = DevicePathNodeLength(Node);
    if (Length < 4 || Length > Left) break;
    Left -= Length;
    Node = NextDevicePathNode(Node);
  }
  *DevicePath = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(Node);
  return HandOutFreeLater(Names.Take());
}

EFI_STATUS EFIAPI SetMap(CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath, CONST CHAR16 *Mapping) {
  UINTN Length = Mapping ? StrLen(Mapping) : 0;
  if (Length == 0 || Mapping[Length - 1] != u':') return EFI_INVALID_PARAMETER;
  MapEntry *Existing = FindMapping(Mapping);
  if (!DevicePath) {
    if (!Existing) return EFI_NOT_FOUND;
    // The current mapping must not be left pointing at the freed entry.
    BOOLEAN WasCurrent = Existing == CurrentMap;
    ForgetCurrentMap(Existing);
    RemoveEntry(&Existing->Link);
    FreeMapEntry(Existing);
    if (WasCurrent) SetEnvVariable(u"cwd", u"", TRUE);
    return EFI_SUCCESS;
  }
  if (!LocateHandleOnPath(&gSimpleFileSystemGuid, DevicePath, nullptr) &&
      !LocateHandleOnPath(&gBlockIoGuid, DevicePath, nullptr))
    return EFI_INVALID_PARAMETER;
  BOOLEAN WasCurrent = Existing && Existing == CurrentMap;
  if (Existing) {
    ForgetCurrentMap(Existing);
    RemoveEntry(&Existing->Link);
    FreeMapEntry(Existing);
  }
  EFI_STATUS Status = AddMapping(Mapping, DevicePath, FALSE);
  if (WasCurrent) {
    // The name stays current, now on its new device, at its root.
    MapEntry *Replacement = EFI_ERROR(Status) ? nullptr : FindMapping(Mapping);
    CurrentMap = Replacement;
    SetEnvVariable(u"cwd", Replacement ? Replacement->MapName : u"", TRUE);
  }
  return Status;
}
