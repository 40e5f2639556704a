// Current directories (cwd), path cleaning and the conversions between shell
// file paths and device paths.
#include "firmware/runtime/image.h"
#include "firmware/simple_file_system.h"
#include "shell/core/environment.h"
#include "shell/core/shell_state.h"
#include "shell/services/format.h"
#include "shell/services/guids.h"
#include "shell/services/mapping.h"
#include "shell/services/mapping_device_path.h"
#include "shell/services/mapping_internal.h"
#include "shell/services/messages.h"
#include "shell/services/text_builder.h"
#include "shell/services/text_util.h"

namespace {
// Replaces every Find (two or three characters) by Replace, repeated until
// none is left. In place; never lengthens the text.
void CollapseAll(CHAR16 *Path, const CHAR16 *Find, const CHAR16 *Replace) {
  // Replace must be shorter than Find: each pass then shortens the text, which ends the loop.
  // Searching again from the start catches matches that a replacement creates, as in "\a\.\.\b",
  // which takes two passes to become "\a\b".
  const UINTN FindLength = StrLen(Find), ReplaceLength = StrLen(Replace);
  for (;;) {
    const CHAR16 *Hit = StrStr(Path, Find);
    if (!Hit) return;
    CHAR16 *At = Path + (Hit - Path);
    for (UINTN i = 0; i < ReplaceLength; ++i) At[i] = Replace[i];
    CHAR16 *From = At + FindLength, *To = At + ReplaceLength;
    // Copying forwards is right for this overlap because To lies before From; the terminator moves
    // along with the tail.
    while ((*To++ = *From++) != 0) {
    }
  }
}

void RemoveTrailingBackslash(CHAR16 *Text) {
  UINTN Length = StrLen(Text);
  if (Length && Text[Length - 1] == u'\\') Text[Length - 1] = 0;
}

// cwd follows the current entry only. Name and directory join without a separator because a stored
// directory starts with a backslash: "FS0:" and "\efi" give "FS0:\efi", and the root gives plain
// "FS0:".
void UpdateCwd(MapEntry *Entry) {
  if (Entry != GetCurrentMap()) return;
  CHAR16 *Cwd = FormatTextNew(u"%s%s", Entry->MapName,
                              Entry->CurrentDirectory ? Entry->CurrentDirectory : u"");
  if (!Cwd) return;
  SetEnvVariable(u"cwd", Cwd, TRUE);
  rt::Free(Cwd);
}

// Replaces the entry's directory by Dir (may be null or empty: the root).
EFI_STATUS SetEntryDirectory(MapEntry *Entry, const CHAR16 *Dir) {
  CHAR16 *Copy = nullptr;
  if (Dir && *Dir) {
    Copy = Dir[0] == u'\\' ? StrDup(Dir) : FormatTextNew(u"\\%s", Dir);
    if (!Copy) return EFI_OUT_OF_RESOURCES;
    RemoveTrailingBackslash(Copy);
    if (!*Copy) {
      rt::Free(Copy);
      Copy = nullptr;
    }
  }
  // The old directory goes only once the new one is ready, so running out of memory leaves the
  // entry unchanged.
  rt::Free(Entry->CurrentDirectory);
  Entry->CurrentDirectory = Copy;
  return EFI_SUCCESS;
}

// Text of a file-path node (bounded by its length) appended to Out, with a
// backslash between it and what Out holds.
void AppendFilePathNodeText(TextBuilder &Out, const EFI_DEVICE_PATH_PROTOCOL *Node) {
  UINTN Chars = (DevicePathNodeLength(Node) - 4) / sizeof(CHAR16);
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Node) + 4;
  auto CharAt = [&](UINTN n) { return static_cast<CHAR16>(Bytes[2 * n] | (Bytes[2 * n + 1] << 8)); };
  CHAR16 First = Chars ? CharAt(0) : 0;
  UINTN Length = Out.Length();
  if (Length && Out.Text()[Length - 1] != u'\\' && First != u'\\') Out.AppendChar(u'\\');
  for (UINTN n = 0; n < Chars && CharAt(n); ++n) Out.AppendChar(CharAt(n));
}

}  // namespace

// Works in place and returns Path itself. "FS0:/a/./b/../c" becomes "FS0:\a\.\b\..\c", then
// "FS0:\a\b\..\c", then "FS0:\a\c". Slashes are converted first because the later steps look for
// backslashes only.
CHAR16 *CleanPath(CHAR16 *Path) {
  if (!Path) return nullptr;
  for (CHAR16 *p = Path; *p; ++p)
    if (*p == u'/') *p = u'\\';
  CollapseAll(Path, u"\\.\\", u"\\");
  UINTN Length = StrLen(Path);
  // A final "\." has no closing backslash for the collapse above to match; "\a\." becomes "\a\"
  // here.
  if (Length >= 2 && Path[Length - 2] == u'\\' && Path[Length - 1] == u'.') Path[Length - 1] = 0;
  for (;;) {
    const CHAR16 *Hit = StrStr(Path, u"\\..");
    if (!Hit) break;
    UINTN At = static_cast<UINTN>(Hit - Path);
    CHAR16 After = Path[At + 3];
    // Two dots followed by another character start an ordinary name such as "\..x", not a step to
    // the parent.
    if (After != u'\\' && After != 0) break;
    // Path[0 .. At] (with the '\'), its last item dropped, then the rest.
    CHAR16 *Rest = StrDup(Path + At + 3);
    if (!Rest) break;
    // For "FS0:\a\b\..\c" this leaves "FS0:\a\b\", which the next call cuts to "FS0:\a\". At
    // "FS0:\" nothing is cut, so ".." at the root stays at the root.
    Path[At + 1] = 0;
    DropLastPathElement(Path);
    UINTN Kept = StrLen(Path);
    // The rest's leading '\' is not doubled onto the kept one, so that a
    // following "\.." removes the right item.
    const CHAR16 *From = Rest;
    if (Kept && Path[Kept - 1] == u'\\' && *From == u'\\') ++From;
    UINTN i = 0;
    // This fits in the caller's buffer, as the kept part and the rest are both pieces of the old
    // text with the ".." taken out.
    for (; From[i]; ++i) Path[Kept + i] = From[i];
    Path[Kept + i] = 0;
    rt::Free(Rest);
  }
  CollapseAll(Path, u"\\\\", u"\\");
  return Path;
}

// Cuts after the last separator that still has text behind it, so a trailing backslash goes with
// its element: "FS0:\a\b\" becomes "FS0:\a\", then "FS0:\", and then the result is FALSE.
BOOLEAN DropLastPathElement(CHAR16 *Path) {
  if (!Path) return FALSE;
  CHAR16 *Cut = nullptr;
  for (CHAR16 *p = Path + 1; *p; ++p) {
    CHAR16 Before = p[-1];
    // A colon counts as a separator only when no backslash follows: "FS0:a" is cut to "FS0:", but
    // "FS0:\" keeps its root backslash.
    if (Before == u'\\' || (Before == u':' && *p != u'\\')) Cut = p;
  }
  if (!Cut) return FALSE;
  *Cut = 0;
  return TRUE;
}

BOOLEAN IsDotName(const CHAR16 *Name) {
  return Name && (StrCmp(Name, u".") == 0 || StrCmp(Name, u"..") == 0);
}

CHAR16 *JoinPath(const CHAR16 *Directory, const CHAR16 *Name) {
  UINTN d = StrLen(Directory);
  while (*Name == u'\\') ++Name;
  UINTN n = StrLen(Name);
  bool slash = d && Directory[d - 1] != u'\\';
  CHAR16 *out = static_cast<CHAR16 *>(rt::Allocate((d + n + 2) * sizeof(CHAR16)));
  if (!out) return nullptr;
  UINTN o = 0;
  for (UINTN i = 0; i < d; ++i) out[o++] = Directory[i];
  if (slash) out[o++] = u'\\';
  for (UINTN i = 0; i < n; ++i) out[o++] = Name[i];
  out[o] = 0;
  return out;
}

BOOLEAN PathIsWithin(const CHAR16 *Path, const CHAR16 *Directory) {
  if (!Path || !Directory) return FALSE;
  UINTN d = StrLen(Directory);
  while (d && Directory[d - 1] == u'\\') --d;
  if (StrLen(Path) < d || StrniCmp(Path, Directory, d) != 0) return FALSE;
  return Path[d] == 0 || Path[d] == u'\\';
}

// Returns new text for the caller to free, or null when cwd is unset or empty and Path has no
// colon. Dot items are not resolved here.
CHAR16 *MakeAbsolutePath(const CHAR16 *Path) {
  if (!Path) return nullptr;
  if (StrChr(Path, u':')) return StrDup(Path);
  const CHAR16 *Cwd = GetEnv(u"cwd");
  if (!Cwd || !*Cwd) return nullptr;
  if (Path[0] != u'\\') {
    UINTN Length = StrLen(Cwd);
    BOOLEAN HasSeparator = Length && Cwd[Length - 1] == u'\\';
    return FormatTextNew(HasSeparator ? u"%s%s" : u"%s\\%s", Cwd, Path);
  }
  CHAR16 *Root = StrDup(Cwd);
  if (!Root) return nullptr;
  // Reduces cwd to its root by dropping elements until none is left: "FS0:\efi\tools",
  // "FS0:\efi\", "FS0:\".
  while (DropLastPathElement(Root)) {
  }
  UINTN Length = StrLen(Root);
  CHAR16 *Result = FormatTextNew(Length && Root[Length - 1] == u'\\' ? u"%s%s" : u"%s\\%s", Root,
                                 Path + 1);
  rt::Free(Root);
  return Result;
}

// Without a name this returns the cwd variable's own text; with one, "FS0" or "FS0:", it builds
// new text and passes it through HandOutFreeLater. An empty table gives null in both cases.
CONST CHAR16 *EFIAPI GetCurDir(CONST CHAR16 *FileSystemMapping) {
  if (IsListEmpty(GetMapTable())) return nullptr;
  if (!FileSystemMapping) return GetEnv(u"cwd");
  UINTN Length = StrLen(FileSystemMapping);
  CHAR16 *Name = Length && FileSystemMapping[Length - 1] == u':'
                     ? StrDup(FileSystemMapping)
                     : FormatTextNew(u"%s:", FileSystemMapping);
  MapEntry *Entry = FindMapping(Name);
  rt::Free(Name);
  if (!Entry) return nullptr;
  return HandOutFreeLater(
      FormatTextNew(u"%s%s", Entry->MapName, Entry->CurrentDirectory ? Entry->CurrentDirectory : u""));
}

// Without FileSystem, Dir may name a mapping, which then becomes the current one. With FileSystem,
// Dir must not contain a colon and the current mapping stays the same; cwd changes only if that
// entry is already current.
EFI_STATUS EFIAPI SetCurDir(CONST CHAR16 *FileSystem, CONST CHAR16 *Dir) {
  if (!Dir) return EFI_INVALID_PARAMETER;
  if (IsListEmpty(GetMapTable())) return EFI_NOT_FOUND;
  CHAR16 *Clean = StrDup(Dir);
  if (!Clean) return EFI_OUT_OF_RESOURCES;
  CleanPath(Clean);
  EFI_STATUS Status = EFI_SUCCESS;
  MapEntry *Entry = nullptr;
  if (!FileSystem) {
    const CHAR16 *Colon = StrChr(Clean, u':');
    if (Colon) {
      CHAR16 *Name = StrnDup(Clean, static_cast<UINTN>(Colon - Clean) + 1);
      Entry = Name ? FindMapping(Name) : nullptr;
      rt::Free(Name);
      if (!Entry) Status = EFI_NOT_FOUND;
      else SetCurrentMap(Entry);
    } else {
      Entry = GetCurrentMap();
      if (!Entry) Status = EFI_NOT_FOUND;
    }
    UINTN Length = StrLen(Clean);
    // A bare "FS1:" switches to the mapping and keeps its remembered directory, while "FS1:\"
    // resets it to the root.
    if (!EFI_ERROR(Status) && !(Length && Clean[Length - 1] == u':')) {
      const CHAR16 *Rest = Colon ? Colon + 1 : Clean;
      Status = SetEntryDirectory(Entry, Rest);
    }
  } else {
    if (StrChr(Clean, u':')) {
      Status = EFI_INVALID_PARAMETER;
    } else {
      UINTN Length = StrLen(FileSystem);
      CHAR16 *Name = Length && FileSystem[Length - 1] == u':' ? StrDup(FileSystem)
                                                            : FormatTextNew(u"%s:", FileSystem);
      Entry = Name ? FindMapping(Name) : nullptr;
      rt::Free(Name);
      if (!Entry) {
        Status = EFI_INVALID_PARAMETER;
      } else {
        // The added backslash lets the second cleaning resolve a leading "..", which the first one
        // cannot match; a doubled backslash collapses again.
        CHAR16 *Joined = FormatTextNew(u"\\%s", Clean);
        if (!Joined) {
          Status = EFI_OUT_OF_RESOURCES;
        } else {
          CleanPath(Joined);
          Status = SetEntryDirectory(Entry, Joined);
          rt::Free(Joined);
        }
      }
    }
  }
  // Colon and Rest point into Clean, so it must live until the directory has been stored.
  rt::Free(Clean);
  if (!EFI_ERROR(Status)) UpdateCwd(Entry);
  return Status;
}

EFI_STATUS ChangeCurrentMapping(const CHAR16 *Name) {
  EFI_STATUS Status = SetCurDir(nullptr, Name);
  if (EFI_ERROR(Status))
    Print(ShellCoreMsg::STR_SHELL_INVALID_MAPPING, Name);
  return Status;
}

EFI_STATUS ResolveFilePath(const CHAR16 *Path, EFI_DEVICE_PATH_PROTOCOL **DevicePath) {
  if (!Path || !DevicePath) return EFI_INVALID_PARAMETER;
  *DevicePath = nullptr;
  // Without a current mapping a relative path names nothing; with one, no
  // absolute path means no memory (the cwd getter's copy or the result).
  if (!StrChr(Path, u':') && !GetCurrentMap()) return EFI_NOT_FOUND;
  CHAR16 *Absolute = MakeAbsolutePath(Path);
  if (!Absolute) return EFI_OUT_OF_RESOURCES;
  EFI_STATUS Status = EFI_NOT_FOUND;
  const CHAR16 *Colon = StrChr(Absolute, u':');
  if (!Colon) {
    rt::Free(Absolute);
    return EFI_NOT_FOUND;
  }
  CHAR16 *Name = StrnDup(Absolute, static_cast<UINTN>(Colon - Absolute) + 1);
  MapEntry *Entry = Name ? FindMapping(Name) : nullptr;
  if (!Name) Status = EFI_OUT_OF_RESOURCES;
  rt::Free(Name);
  if (Entry) {
    EFI_HANDLE Volume = LocateHandleOnPath(&gSimpleFileSystemGuid, Entry->DevicePath, nullptr);
    EFI_DEVICE_PATH_PROTOCOL *VolumePath = HandleDevicePath(Volume);
    const CHAR16 *FilePart = Colon[1] ? Colon + 1 : u"\\";
    if (VolumePath) {
      *DevicePath = AppendFilePathNode(VolumePath, FilePart);
      // A file path too long for one node is no name; else it was memory.
      Status = *DevicePath ? EFI_SUCCESS
               : 4 + (StrLen(FilePart) + 1) * sizeof(CHAR16) > 0xFFFF ? EFI_INVALID_PARAMETER
                                                                     : EFI_OUT_OF_RESOURCES;
    }
  }
  rt::Free(Absolute);
  return Status;
}

EFI_DEVICE_PATH_PROTOCOL *EFIAPI GetDevicePathFromFilePath(CONST CHAR16 *Path) {
  EFI_DEVICE_PATH_PROTOCOL *Result = nullptr;
  ResolveFilePath(Path, &Result);
  return Result;
}

CHAR16 *EFIAPI GetFilePathFromDevicePath(CONST EFI_DEVICE_PATH_PROTOCOL *Path) {
  if (DevicePathSize(Path) < 4) return nullptr;
  const EFI_DEVICE_PATH_PROTOCOL *Remaining = nullptr;
  EFI_HANDLE Volume = LocateHandleOnPath(&gSimpleFileSystemGuid, Path, &Remaining);
  if (!Volume) return nullptr;
  MapEntry *Found = nullptr;
  LIST_FOR_EACH(Link, GetMapTable()) {
    MapEntry *Entry = LIST_RECORD(Link, MapEntry, Link);
    if (LocateHandleOnPath(&gSimpleFileSystemGuid, Entry->DevicePath, nullptr) == Volume) {
      Found = Entry;
      break;
    }
  }
  if (!Found) return nullptr;
  TextBuilder Out;
  Out.Append(Found->MapName);
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Remaining; !Out.Failed() && !IsDevicePathEndNode(Node);
       Node = NextDevicePathNode(Node)) {
    if (Node->Type != MEDIA_DEVICE_PATH || Node->SubType != MEDIA_FILEPATH_DP) return nullptr;
    AppendFilePathNodeText(Out, Node);
  }
  return Out.Take();
}
