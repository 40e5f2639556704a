// File lists: the wildcard search (FindFiles), directory listings, opening
// a pattern as a list (OpenFileList, OpenMatchingFiles), the existence and
// delete helpers, opening volume roots, and freeing and de-duplicating lists.
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "firmware/simple_file_system.h"
#include "shell/core/shell_state.h"
#include "shell/services/file_handles.h"
#include "shell/services/format.h"
#include "shell/services/guids.h"
#include "shell/services/mapping.h"
#include "shell/services/mapping_device_path.h"
#include "shell/services/shell_protocol.h"
#include "shell/services/text_util.h"

namespace {
EFI_SHELL_FILE_INFO *AsFileInfo(EFI_LIST_ENTRY *Link) {
  // Works because Link is the first member of EFI_SHELL_FILE_INFO.
  return reinterpret_cast<EFI_SHELL_FILE_INFO *>(Link);
}

// A head linked to itself is the empty list, which IsFileListEmpty tests for. New entries start
// the same way.
void InitFileListHead(EFI_SHELL_FILE_INFO *Head) {
  Head->Link.ForwardLink = Head->Link.BackLink = &Head->Link;
}

// Adds at the tail, so files keep the order in which they were found. Entry's old links are
// overwritten, so it must not be in another list.
void AppendFileEntry(EFI_SHELL_FILE_INFO *Head, EFI_SHELL_FILE_INFO *Entry) {
  EFI_LIST_ENTRY *Last = Head->Link.BackLink;
  Entry->Link.ForwardLink = &Head->Link;
  Entry->Link.BackLink = Last;
  Last->ForwardLink = &Entry->Link;
  Head->Link.BackLink = &Entry->Link;
}

void UnlinkFileEntry(EFI_SHELL_FILE_INFO *Entry) {
  Entry->Link.BackLink->ForwardLink = Entry->Link.ForwardLink;
  Entry->Link.ForwardLink->BackLink = Entry->Link.BackLink;
  // Linking the entry to itself leaves no pointers into the old list and makes a second unlink
  // harmless.
  Entry->Link.ForwardLink = Entry->Link.BackLink = &Entry->Link;
}

BOOLEAN IsFileListEmpty(const EFI_SHELL_FILE_INFO *Head) {
  return Head->Link.ForwardLink == &Head->Link;
}

// Closes the handle and releases the strings and file information with the entry. An entry in a
// list must be unlinked first, or its neighbours would point at freed memory.
void FreeFileEntry(EFI_SHELL_FILE_INFO *Entry) {
  if (Entry->Handle) CloseFile(Entry->Handle);
  rt::Free(const_cast<CHAR16 *>(Entry->FullName));
  rt::Free(const_cast<CHAR16 *>(Entry->FileName));
  rt::Free(Entry->Info);
  rt::Free(Entry);
}

EFI_SHELL_FILE_INFO *NewFileListHead() {
  // Zeroed so that FreeFileList can release the head like an ordinary entry.
  auto *Head = static_cast<EFI_SHELL_FILE_INFO *>(rt::AllocateZero(sizeof(EFI_SHELL_FILE_INFO)));
  if (Head) InitFileListHead(Head);
  return Head;
}

EFI_FILE_INFO *CopyFileInfo(const EFI_FILE_INFO *Info) {
  if (!Info) return nullptr;
  // The name is stored at the end of the structure, so the amount to copy comes from Size and not
  // from sizeof.
  UINTN Size = Info->Size < SIZE_OF_EFI_FILE_INFO ? SIZE_OF_EFI_FILE_INFO : Info->Size;
  auto *Copy = static_cast<EFI_FILE_INFO *>(rt::Allocate(Size));
  if (!Copy) return nullptr;
  const UINT8 *From = reinterpret_cast<const UINT8 *>(Info);
  UINT8 *To = reinterpret_cast<UINT8 *>(Copy);
  for (UINTN i = 0; i < Size; ++i) To[i] = From[i];
  return Copy;
}

EFI_SHELL_FILE_INFO *NewFileEntry(const CHAR16 *FullName, const CHAR16 *FileName,
                                  const EFI_FILE_INFO *Info) {
  // Zeroing leaves Handle null and Status equal to EFI_SUCCESS, the state in which OpenFileList
  // tries to open an entry.
  auto *Entry = static_cast<EFI_SHELL_FILE_INFO *>(rt::AllocateZero(sizeof(EFI_SHELL_FILE_INFO)));
  if (!Entry) return nullptr;
  InitFileListHead(Entry);
  Entry->FullName = StrDup(FullName);
  Entry->FileName = StrDup(FileName);
  Entry->Info = CopyFileInfo(Info);
  // Info may be null on input, but a copy that failed is an error. FreeFileEntry copes with the
  // half-built entry.
  if (!Entry->FullName || !Entry->FileName || (Info && !Entry->Info)) {
    FreeFileEntry(Entry);
    return nullptr;
  }
  return Entry;
}

EFI_SHELL_FILE_INFO *CopyFileEntry(const EFI_SHELL_FILE_INFO *Entry) {
  // Handle and Status are not carried over, so the copy starts out unopened.
  return NewFileEntry(Entry->FullName, Entry->FileName, Entry->Info);
}

// Reads one directory entry into *Buffer (grown as needed). EFI_SUCCESS with
// *Info null at the end of the directory.
EFI_STATUS ReadDirectoryEntry(EFI_FILE_PROTOCOL *Dir, EFI_FILE_INFO **Buffer, UINTN *Capacity,
                              EFI_FILE_INFO **Info) {
  *Info = nullptr;
  for (;;) {
    UINTN Size = *Capacity;
    EFI_STATUS Status = Dir->Read(Dir, &Size, *Buffer);
    if (Status == EFI_BUFFER_TOO_SMALL) {
      // A driver that asks for no more than it was given would otherwise keep this loop running
      // forever.
      if (Size <= *Capacity) return EFI_DEVICE_ERROR;
      // The old contents are not needed, so the buffer is freed before the larger one is
      // allocated. If that fails, the caller is left with null and capacity 0, not a stale
      // pointer.
      rt::Free(*Buffer);
      *Buffer = static_cast<EFI_FILE_INFO *>(rt::Allocate(Size));
      *Capacity = *Buffer ? Size : 0;
      if (!*Buffer) return EFI_OUT_OF_RESOURCES;
      continue;
    }
    if (EFI_ERROR(Status)) return Status;
    if (Size == 0) return EFI_SUCCESS;
    // Requires the fixed part and at least one character, which is the place the terminator below
    // is written to.
    if (Size < SIZE_OF_EFI_FILE_INFO + sizeof(CHAR16)) return EFI_DEVICE_ERROR;
    // Terminate the name within what was read.
    (*Buffer)->Size = Size;
    // Size now holds the count actually read, so CopyFileInfo later copies no more than that.
    reinterpret_cast<CHAR16 *>(reinterpret_cast<UINT8 *>(*Buffer) + Size)[-1] = 0;
    *Info = *Buffer;
    return EFI_SUCCESS;
  }
}

// Lists Dir into a new list whose FullNames are Base (ending with '\') and
// the entry's name, cleaned.
EFI_STATUS ListDirectory(EFI_FILE_PROTOCOL *Dir, const CHAR16 *Base, EFI_SHELL_FILE_INFO **List) {
  *List = NewFileListHead();
  if (!*List) return EFI_OUT_OF_RESOURCES;
  // Directory reads continue from the last position, so a handle that was read before has to be
  // rewound.
  Dir->SetPosition(Dir, 0);
  // Room for a name of about 256 characters; ReadDirectoryEntry enlarges the buffer for longer
  // ones.
  UINTN Capacity = SIZE_OF_EFI_FILE_INFO + 256 * sizeof(CHAR16);
  auto *Buffer = static_cast<EFI_FILE_INFO *>(rt::Allocate(Capacity));
  // On this and later failures *List stays set, possibly with some entries, and the caller has to
  // free it.
  if (!Buffer) return EFI_OUT_OF_RESOURCES;
  EFI_STATUS Status;
  for (;;) {
    EFI_FILE_INFO *Info = nullptr;
    Status = ReadDirectoryEntry(Dir, &Buffer, &Capacity, &Info);
    // Both the end of the directory and an error leave here; Status tells them apart.
    if (EFI_ERROR(Status) || !Info) break;
    CHAR16 *FullName = FormatTextNew(u"%s%s", Base, Info->FileName);
    if (!FullName) {
      Status = EFI_OUT_OF_RESOURCES;
      break;
    }
    CleanPath(FullName);
    // FileName keeps the name as read, so "." and ".." can still be recognised although FullName
    // has been cleaned.
    EFI_SHELL_FILE_INFO *Entry = NewFileEntry(FullName, Info->FileName, Info);
    rt::Free(FullName);
    if (!Entry) {
      Status = EFI_OUT_OF_RESOURCES;
      break;
    }
    AppendFileEntry(*List, Entry);
  }
  rt::Free(Buffer);
  return Status;
}

// One component of Pattern at a time from directory Dir (whose FullName
// with a trailing '\' is Base). DirEntry is Dir's own entry (null at the
// root). Matches are appended to Result.
EFI_STATUS SearchDirectory(EFI_FILE_PROTOCOL *Dir, const CHAR16 *MapName, const CHAR16 *Base,
                           const EFI_SHELL_FILE_INFO *DirEntry, const CHAR16 *Pattern,
                           EFI_SHELL_FILE_INFO *Result, UINTN Depth) {
  // Each component costs one level of recursion, so this bounds the stack used by a very long
  // pattern.
  if (Depth > 256) return EFI_INVALID_PARAMETER;
  // The recursive call passes the rest of the pattern starting at its backslash.
  if (*Pattern == u'\\') ++Pattern;
  const CHAR16 *End = Pattern;
  while (*End && *End != u'\\') ++End;
  if (End == Pattern) {
    // The directory itself.
    EFI_SHELL_FILE_INFO *Self = nullptr;
    // Reached for a pattern that ends in a backslash. Below the root, the entry found by the
    // parent level already describes this directory.
    if (DirEntry) {
      Self = CopyFileEntry(DirEntry);
    } else {
      // The root has no parent listing, so its entry is made up: "FS0:\" with the file name "\".
      // Info may be null here.
      CHAR16 *FullName = FormatTextNew(u"%s\\", MapName);
      EFI_FILE_INFO *Info = GetFileInfo(Dir);
      Self = FullName ? NewFileEntry(FullName, u"\\", Info) : nullptr;
      rt::Free(Info);
      rt::Free(FullName);
    }
    if (!Self) return EFI_OUT_OF_RESOURCES;
    AppendFileEntry(Result, Self);
    return EFI_SUCCESS;
  }
  CHAR16 *Component = StrnDup(Pattern, static_cast<UINTN>(End - Pattern));
  if (!Component) return EFI_OUT_OF_RESOURCES;
  // For "\sub\*.efi" the first level sees "sub" with more to follow and the next sees "*.efi" with
  // neither flag set. For "\sub\" the first level has DirectoryOnly set.
  const BOOLEAN MoreFollow = *End == u'\\' && End[1] != 0;
  const BOOLEAN DirectoryOnly = *End == u'\\' && End[1] == 0;

  EFI_SHELL_FILE_INFO *Listing = nullptr;
  // The directory is read completely before any child is opened, so the descent cannot disturb the
  // read position.
  EFI_STATUS Status = ListDirectory(Dir, Base, &Listing);
  // A failed listing may still hold entries; the status check keeps them from being used.
  for (EFI_LIST_ENTRY *Link = Listing ? Listing->Link.ForwardLink : nullptr;
       !EFI_ERROR(Status) && Link && Link != &Listing->Link; Link = Link->ForwardLink) {
    EFI_SHELL_FILE_INFO *Entry = AsFileInfo(Link);
    if (!MetaiMatch(Entry->FileName, Component)) continue;
    const BOOLEAN IsDirectory = Entry->Info && (Entry->Info->Attribute & EFI_FILE_DIRECTORY);
    if (MoreFollow || DirectoryOnly) {
      // Descending into "." or ".." would let a pattern such as "*\x" search this directory again
      // or climb out of it. As a last component without a backslash, dot names may still match.
      if (IsDotName(Entry->FileName) || !IsDirectory) continue;
      EFI_FILE_PROTOCOL *Child = nullptr;
      // A directory that cannot be opened is passed over and the other matches are still searched.
      if (EFI_ERROR(Dir->Open(Dir, &Child, const_cast<CHAR16 *>(Entry->FileName),
                              EFI_FILE_MODE_READ, 0)))
        continue;
      CHAR16 *ChildBase = FormatTextNew(u"%s\\", Entry->FullName);
      // End still points at the backslash, so a DirectoryOnly pattern reaches the empty component
      // one level down. An error from the child ends the whole search.
      Status = ChildBase ? SearchDirectory(Child, MapName, ChildBase, Entry, End, Result, Depth + 1)
                         : EFI_OUT_OF_RESOURCES;
      rt::Free(ChildBase);
      Child->Close(Child);
    } else {
      // Copied because Listing, which owns Entry, is freed at the end of this call.
      EFI_SHELL_FILE_INFO *Copy = CopyFileEntry(Entry);
      if (!Copy) Status = EFI_OUT_OF_RESOURCES;
      else AppendFileEntry(Result, Copy);
    }
  }
  if (Listing) FreeFileList(&Listing);
  rt::Free(Component);
  return Status;
}

}  // namespace

// ---- Lists ---------------------------------------------------------------------------

EFI_STATUS EFIAPI FreeFileList(EFI_SHELL_FILE_INFO **FileList) {
  if (!FileList || !*FileList) return EFI_INVALID_PARAMETER;
  EFI_SHELL_FILE_INFO *Head = *FileList;
  // The first entry is taken each time, so no link is followed out of freed memory.
  while (!IsFileListEmpty(Head)) {
    EFI_SHELL_FILE_INFO *Entry = AsFileInfo(Head->Link.ForwardLink);
    UnlinkFileEntry(Entry);
    FreeFileEntry(Entry);
  }
  FreeFileEntry(Head);
  *FileList = nullptr;
  return EFI_SUCCESS;
}

// Keeps the first of several entries with the same full name, ignoring case, and frees the later
// ones with their handles. Each entry is compared with all that follow it.
EFI_STATUS EFIAPI RemoveDupInFileList(EFI_SHELL_FILE_INFO **FileList) {
  if (!FileList || !*FileList) return EFI_INVALID_PARAMETER;
  EFI_SHELL_FILE_INFO *Head = *FileList;
  for (EFI_LIST_ENTRY *Link = Head->Link.ForwardLink; Link != &Head->Link;
       Link = Link->ForwardLink) {
    EFI_SHELL_FILE_INFO *Entry = AsFileInfo(Link);
    const UINTN Length = StrLen(Entry->FullName);
    for (EFI_LIST_ENTRY *Later = Link->ForwardLink; Later != &Head->Link;) {
      EFI_SHELL_FILE_INFO *Other = AsFileInfo(Later);
      // Moved on before Other may be freed. The outer loop stays valid because just entries behind
      // Link are removed.
      Later = Later->ForwardLink;
      // The length comparison cheaply rules out most pairs before the text is compared.
      if (StrLen(Other->FullName) != Length || StriCmp(Other->FullName, Entry->FullName) != 0)
        continue;
      UnlinkFileEntry(Other);
      FreeFileEntry(Other);
    }
  }
  return EFI_SUCCESS;
}

// ---- Search -----------------------------------------------------------------------

EFI_STATUS EFIAPI FindFilesInDir(SHELL_FILE_HANDLE FileDirHandle, EFI_SHELL_FILE_INFO **FileList) {
  if (!FileDirHandle || !FileList) return EFI_INVALID_PARAMETER;
  auto *Dir = static_cast<EFI_FILE_PROTOCOL *>(FileDirHandle);
  // The directory's own path, from its name upwards through "..".
  OwnedPool<CHAR16> Path;
  EFI_STATUS Status = EFI_SUCCESS;
  EFI_FILE_PROTOCOL *Walker = Dir;
  for (UINTN Level = 0; Level < 256; ++Level) {
    OwnedPool<EFI_FILE_INFO> Info(GetFileInfo(Walker));
    // The root names itself "" or "\".
    BOOLEAN AtRoot = !Info || Info->FileName[0] == 0 ||
                     (Info->FileName[0] == u'\\' && Info->FileName[1] == 0);
    if (AtRoot) break;
    Path.reset(FormatTextNew(u"\\%s%s", Info->FileName, Path ? Path.get() : u""));
    if (!Path) {
      Status = EFI_OUT_OF_RESOURCES;
      break;
    }
    EFI_FILE_PROTOCOL *Parent = nullptr;
    if (EFI_ERROR(Walker->Open(Walker, &Parent, const_cast<CHAR16 *>(u".."), EFI_FILE_MODE_READ,
                               0)) ||
        !Parent)
      break;
    if (Walker != Dir) Walker->Close(Walker);
    Walker = Parent;
  }
  if (Walker != Dir) Walker->Close(Walker);
  if (EFI_ERROR(Status)) return Status;
  const CHAR16 *Recorded = LookUpFileHandlePath(Dir);
  UINTN Cut = 0;
  while (Recorded && Recorded[Cut] && Recorded[Cut] != u';') ++Cut;
  OwnedPool<CHAR16> Volume(Recorded ? StrnDup(Recorded, Cut) : StrDup(u""));
  OwnedPool<CHAR16> Base(Volume ? FormatTextNew(u"%s%s\\", Volume.get(), Path ? Path.get() : u"") : nullptr);
  if (!Base) return EFI_OUT_OF_RESOURCES;
  CleanPath(Base.get());
  Status = ListDirectory(Dir, Base.get(), FileList);
  if (EFI_ERROR(Status) && *FileList) FreeFileList(FileList);
  return Status;
}

EFI_STATUS EFIAPI FindFiles(CONST CHAR16 *FilePattern, EFI_SHELL_FILE_INFO **FileList) {
  // A pattern without a mapping name is refused; OpenFileList adds the current one before it
  // calls.
  if (!FilePattern || !FileList || !StrChr(FilePattern, u':')) return EFI_INVALID_PARAMETER;
  *FileList = nullptr;
  // Cleaning works in place and the caller's pattern is constant.
  CHAR16 *Pattern = StrDup(FilePattern);
  if (!Pattern) return EFI_OUT_OF_RESOURCES;
  CleanPath(Pattern);
  const CHAR16 *Colon = StrChr(Pattern, u':');
  // The colon is kept because mappings are looked up with it: "FS0:\a.txt" gives "FS0:".
  CHAR16 *MapName = StrnDup(Pattern, static_cast<UINTN>(Colon - Pattern) + 1);
  EFI_SHELL_FILE_INFO *Result = NewFileListHead();
  EFI_STATUS Status = (MapName && Result) ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
  SHELL_FILE_HANDLE Root = nullptr;
  if (!EFI_ERROR(Status)) {
    const EFI_DEVICE_PATH_PROTOCOL *Volume = GetDevicePathFromMap(MapName);
    Status = Volume ? OpenRoot(const_cast<EFI_DEVICE_PATH_PROTOCOL *>(Volume), &Root)
                    : EFI_NOT_FOUND;
  }
  if (!EFI_ERROR(Status)) {
    CHAR16 *Base = FormatTextNew(u"%s\\", MapName);
    // The search starts behind the colon with a null DirEntry, which marks the root.
    Status = Base ? SearchDirectory(static_cast<EFI_FILE_PROTOCOL *>(Root), MapName, Base, nullptr,
                                    Colon + 1, Result, 0)
                  : EFI_OUT_OF_RESOURCES;
    rt::Free(Base);
    // The entries hold names and not handles, so the root can be closed before they are used.
    CloseFile(Root);
  }
  rt::Free(MapName);
  rt::Free(Pattern);
  // A search that ran without error but matched nothing is reported as not found, and the empty
  // list is freed below.
  if (!EFI_ERROR(Status) && Result && IsFileListEmpty(Result)) Status = EFI_NOT_FOUND;
  if (EFI_ERROR(Status)) {
    if (Result) FreeFileList(&Result);
    return Status;
  }
  *FileList = Result;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OpenFileList(CHAR16 *Path, UINT64 OpenMode, EFI_SHELL_FILE_INFO **FileList) {
  if (!Path || !FileList || !*FileList) return EFI_INVALID_PARAMETER;
  // Changes the caller's string, which must therefore be writable.
  CleanPath(Path);
  const CHAR16 *Walk = Path;
  // A leading ".\" adds nothing once the current directory is put in front.
  if (Walk[0] == u'.' && Walk[1] == u'\\') Walk += 2;
  CHAR16 *Absolute = nullptr;
  if (!StrChr(Walk, u':')) {
    Absolute = MakeAbsolutePath(Walk);
    if (!Absolute) return EFI_NOT_FOUND;
    // MakeAbsolutePath joins without cleaning, so a ".." from the relative part is resolved here.
    CleanPath(Absolute);
    Walk = Absolute;
  }
  EFI_SHELL_FILE_INFO *Found = nullptr;
  EFI_STATUS Status = FindFiles(Walk, &Found);
  rt::Free(Absolute);
  if (EFI_ERROR(Status)) return Status;
  BOOLEAN AnyOpened = FALSE;
  // Entries are moved and not copied, so each stays owned by exactly one list.
  while (!IsFileListEmpty(Found)) {
    EFI_SHELL_FILE_INFO *Entry = AsFileInfo(Found->Link.ForwardLink);
    UnlinkFileEntry(Entry);
    if (Entry->Status == EFI_SUCCESS && !Entry->Handle) {
      // The result is stored per entry, so one file that cannot be opened does not stop the
      // others.
      Entry->Status = OpenFileByName(Entry->FullName, &Entry->Handle, OpenMode);
      if (EFI_ERROR(Entry->Status)) Entry->Handle = nullptr;
    }
    if (Entry->Handle) AnyOpened = TRUE;
    AppendFileEntry(*FileList, Entry);
  }
  FreeFileList(&Found);
  // Not found here can also mean that files matched but none could be opened. Those entries are in
  // the caller's list, each with its own Status.
  return AnyOpened ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS OpenMatchingFiles(const CHAR16 *Pattern, UINT64 OpenMode, EFI_SHELL_FILE_INFO **List) {
  if (!Pattern || !List) return EFI_INVALID_PARAMETER;
  UINTN Length = StrLen(Pattern);
  OwnedPool<CHAR16> Copy = AllocateOwned<CHAR16>(Length + 1);
  if (!Copy) return EFI_OUT_OF_RESOURCES;
  UINTN n = 0;
  for (UINTN i = 0; i < Length; ++i) {
    if (Pattern[i] == u'"') {
      // The character behind a removed quote is taken as it is.
      if (i + 1 < Length) Copy[n++] = Pattern[++i];
      continue;
    }
    Copy[n++] = Pattern[i];
  }
  Copy[n] = 0;
  if (!*List) {
    *List = NewFileListHead();
    if (!*List) return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = OpenFileList(Copy.get(), OpenMode, List);
  EFI_STATUS DupStatus = RemoveDupInFileList(List);
  if (!EFI_ERROR(Status)) Status = DupStatus;
  if (IsFileListEmpty(*List)) {
    FreeFileList(List);
    return EFI_NOT_FOUND;
  }
  return Status;
}

EFI_STATUS TestFileExists(const CHAR16 *Name) {
  EFI_SHELL_FILE_INFO *List = nullptr;
  EFI_STATUS Status = OpenMatchingFiles(Name, EFI_FILE_MODE_READ, &List);
  // Needed after failure too, since entries that could not be opened may be left in the list.
  if (List) FreeFileList(&List);
  return Status;
}

EFI_STATUS DeleteFileIfPresent(const CHAR16 *Name) {
  EFI_STATUS Status = TestFileExists(Name);
  // The check comes first because the open below includes the create flag and would make a missing
  // file just to delete it.
  if (EFI_ERROR(Status)) return Status;
  SHELL_FILE_HANDLE File = nullptr;
  Status = OpenFileByName(
      Name, &File, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE);
  if (EFI_ERROR(Status)) return Status;
  // The handle is handed over to DeleteFile, so it is not closed here.
  return DeleteFile(File);
}

// ---- Volume roots -------------------------------------------------------------------

EFI_STATUS EFIAPI OpenRootByHandle(EFI_HANDLE DeviceHandle, SHELL_FILE_HANDLE *FileHandle) {
  if (!DeviceHandle || !FileHandle) return EFI_INVALID_PARAMETER;
  *FileHandle = nullptr;
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem = nullptr;
  EFI_STATUS Status = rt::gBS->HandleProtocol(DeviceHandle, &gSimpleFileSystemGuid,
                                              reinterpret_cast<VOID **>(&FileSystem));
  if (EFI_ERROR(Status)) return Status;
  EFI_DEVICE_PATH_PROTOCOL *Path = HandleDevicePath(DeviceHandle);
  if (!Path) return EFI_NOT_FOUND;
  EFI_FILE_PROTOCOL *Root = nullptr;
  Status = FileSystem->OpenVolume(FileSystem, &Root);
  if (EFI_ERROR(Status)) return Status;
  EFI_DEVICE_PATH_PROTOCOL *Walker = Path;
  const CHAR16 *Names = GetMapFromDevicePath(&Walker);
  if (Names) AddFileHandlePath(Root, Names);
  *FileHandle = Root;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OpenRoot(EFI_DEVICE_PATH_PROTOCOL *DevicePath, SHELL_FILE_HANDLE *FileHandle) {
  if (!DevicePath || !FileHandle) return EFI_INVALID_PARAMETER;
  EFI_HANDLE Volume = LocateHandleOnPath(&gSimpleFileSystemGuid, DevicePath, nullptr);
  if (!Volume) return EFI_NOT_FOUND;
  return OpenRootByHandle(Volume, FileHandle);
}
