// Handle operations common to every file object, the list of handles opened
// on volumes, the special file names and opening a volume file by device
// path.
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "firmware/device_path.h"
#include "firmware/shell.h"
#include "firmware/runtime/list.h"
#include "shell/core/environment.h"
#include "shell/services/guids.h"
#include "shell/services/text_util.h"
#include "shell/core/shell_state.h"
#include "shell/services/file_object.h"

namespace {

struct FileHandlePath {
  ListEntry Link;
  const EFI_FILE_PROTOCOL *File;
  CHAR16 *Path;
};
ListEntry gFileHandlePathList;
// Returns the first match. AddFileHandlePath appends without looking for duplicates, so a handle
// added twice is found through its older entry, and each removal drops one entry.
FileHandlePath *FindEntry(const EFI_FILE_PROTOCOL *File) {
  LIST_FOR_EACH(e, &gFileHandlePathList) {
    FileHandlePath *entry = LIST_RECORD(e, FileHandlePath, Link);
    if (entry->File == File) return entry;
  }
  return nullptr;
}

bool Wants(UINT64 OpenMode, UINT64 Bit) { return (OpenMode & Bit) != 0; }

}  // namespace

// The singletons are recognised by address; the other kinds can have many instances and need their
// own predicates.
FileObjectKind GetFileObjectKind(const EFI_FILE_PROTOCOL *File) {
  if (File == &NulFile) return FileObjectNul;
  if (File == &ConsoleInFile) return FileObjectConsoleIn;
  if (File == &ConsoleOutFile) return FileObjectConsoleOut;
  if (File == &ConsoleErrFile) return FileObjectConsoleErr;
  if (IsEnvVarFile(File)) return FileObjectEnvVar;
  if (IsMemoryFile(File)) return FileObjectMemory;
  if (IsAsciiFileWrapper(File)) return FileObjectAscii;
  return FileObjectOther;
}

EFI_STATUS AddFileHandlePath(EFI_FILE_PROTOCOL *File, const CHAR16 *Path) {
  if (!File || !Path) return EFI_INVALID_PARAMETER;
  InitListOnce(&gFileHandlePathList);
  FileHandlePath *entry = static_cast<FileHandlePath *>(rt::AllocateZero(sizeof(FileHandlePath)));
  if (!entry) return EFI_OUT_OF_RESOURCES;
  entry->Path = StrDup(Path);
  if (!entry->Path) {
    rt::Free(entry);
    return EFI_OUT_OF_RESOURCES;
  }
  // Linked only once both allocations have succeeded, so the list never holds an entry without a
  // path.
  entry->File = File;
  InsertTail(&gFileHandlePathList, &entry->Link);
  return EFI_SUCCESS;
}

// The text belongs to the list and dies with the entry; a caller that needs it past removal must
// copy it.
const CHAR16 *LookUpFileHandlePath(const EFI_FILE_PROTOCOL *File) {
  FileHandlePath *entry = FindEntry(File);
  return entry ? entry->Path : nullptr;
}

void RemoveFileHandlePath(const EFI_FILE_PROTOCOL *File) {
  FileHandlePath *entry = FindEntry(File);
  if (!entry) return;
  RemoveEntry(&entry->Link);
  rt::Free(entry->Path);
  rt::Free(entry);
}

// Frees the records only; the handles stay open. The loop fetches the next link beforehand because
// the body frees the current entry.
void FreeFileHandlePathList() {
  LIST_FOR_EACH_SAFE(e, next, &gFileHandlePathList) {
    FileHandlePath *entry = LIST_RECORD(e, FileHandlePath, Link);
    RemoveEntry(e);
    rt::Free(entry->Path);
    rt::Free(entry);
  }
}

EFI_STATUS CloseFileHandle(EFI_FILE_PROTOCOL *File) {
  if (!File) return EFI_INVALID_PARAMETER;
  // Must precede Close: afterwards the object may be gone and its address reused by a new handle,
  // which would then match the stale entry.
  RemoveFileHandlePath(File);
  return File->Close(File);
}

EFI_FILE_INFO *GetFileHandleInfo(EFI_FILE_PROTOCOL *File) {
  if (!File) return nullptr;
  UINTN size = 0;
  EFI_STATUS status = File->GetInfo(File, &gFileInfoGuid, &size, nullptr);
  if (status != EFI_BUFFER_TOO_SMALL || size < SIZE_OF_EFI_FILE_INFO) return nullptr;
  OwnedPool<EFI_FILE_INFO> info(static_cast<EFI_FILE_INFO *>(rt::AllocateZero(size + sizeof(CHAR16))));
  if (!info) return nullptr;
  if (EFI_ERROR(File->GetInfo(File, &gFileInfoGuid, &size, info.get()))) return nullptr;
  return info.release();
}

EFI_STATUS GetFileHandleSize(EFI_FILE_PROTOCOL *File, UINT64 *Size) {
  if (!File || !Size) return EFI_INVALID_PARAMETER;
  EFI_FILE_INFO *info = GetFileHandleInfo(File);
  if (!info) return EFI_DEVICE_ERROR;
  *Size = info->FileSize;
  rt::Free(info);
  return EFI_SUCCESS;
}

// Three outcomes: EFI_SUCCESS for a directory, EFI_NOT_FOUND for another file, and
// EFI_INVALID_PARAMETER when the handle is null or gives no file information.
EFI_STATUS IsDirectoryHandle(EFI_FILE_PROTOCOL *File) {
  if (!File) return EFI_INVALID_PARAMETER;
  EFI_FILE_INFO *info = GetFileHandleInfo(File);
  if (!info) return EFI_INVALID_PARAMETER;
  bool directory = (info->Attribute & EFI_FILE_DIRECTORY) != 0;
  rt::Free(info);
  return directory ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS TruncateFile(EFI_FILE_PROTOCOL *File) {
  if (!File) return EFI_INVALID_PARAMETER;
  EFI_FILE_INFO *info = GetFileHandleInfo(File);
  if (!info) return EFI_SUCCESS;  // not a volume file
  EFI_STATUS status = EFI_SUCCESS;
  if (info->FileSize != 0) {
    info->FileSize = 0;
    status = File->SetInfo(File, &gFileInfoGuid, static_cast<UINTN>(info->Size), info);
  }
  rt::Free(info);
  return status;
}

// Writes U+FEFF in little-endian order at the current position, so the handle must stand at the
// start. A Unicode memory file already holds the mark.
EFI_STATUS WriteUnicodeMarker(EFI_FILE_PROTOCOL *File) {
  if (!File) return EFI_INVALID_PARAMETER;
  UINT8 bom[2] = {0xFF, 0xFE};
  UINTN size = sizeof(bom);
  return File->Write(File, &size, bom);
}

// The return value says only whether the name is special. A refused mode still returns TRUE with
// an error in *Status, so the caller doesn't go on to treat the name as a volume file.
BOOLEAN OpenSpecialFileByName(const CHAR16 *Name, UINT64 OpenMode, EFI_FILE_PROTOCOL *StdIn,
                              EFI_FILE_PROTOCOL **File, EFI_STATUS *Status) {
  if (!Name || !File || !Status) return FALSE;
  *File = nullptr;
  if (StrCmp(Name, u">i") == 0) {
    *Status = Wants(OpenMode, EFI_FILE_MODE_WRITE) ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
    if (*Status == EFI_SUCCESS) *File = StdIn;
    // The mode was acceptable but the command has no standard input.
    if (!*File && *Status == EFI_SUCCESS) *Status = EFI_NOT_FOUND;
    return TRUE;
  }
  if (StrCmp(Name, u">o") == 0 || StrCmp(Name, u">e") == 0) {
    *Status = Wants(OpenMode, EFI_FILE_MODE_READ) ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
    if (*Status == EFI_SUCCESS) *File = Name[1] == u'o' ? &ConsoleOutFile : &ConsoleErrFile;
    return TRUE;
  }
  // Compared without regard to case and open to every mode, unlike the stream names above.
  if (StriEqual(Name, u"NUL") || StriEqual(Name, u"NULL")) {
    *File = &NulFile;
    *Status = EFI_SUCCESS;
    return TRUE;
  }
  // The variable name starts at the third character: ">vfoo" means foo. If no object comes back,
  // an empty name gives EFI_INVALID_PARAMETER and any other name EFI_OUT_OF_RESOURCES.
  if (Name[0] == u'>' && Name[1] == u'v') {
    BOOLEAN isVolatile = TRUE;
    EFI_STATUS status = IsVolatileVariable(Name + 2, &isVolatile);
    if (EFI_ERROR(status)) {
      *Status = status;
      return TRUE;
    }
    // A non-volatile variable can be opened here for reading only.
    if (!isVolatile && Wants(OpenMode, EFI_FILE_MODE_WRITE)) {
      *Status = EFI_INVALID_PARAMETER;
      return TRUE;
    }
    *File = CreateEnvVarFile(Name + 2, isVolatile);
    *Status = *File ? EFI_SUCCESS : (Name[2] ? EFI_OUT_OF_RESOURCES : EFI_INVALID_PARAMETER);
    return TRUE;
  }
  return FALSE;
}

BOOLEAN CreateSpecialFileByName(const CHAR16 *Name, EFI_FILE_PROTOCOL **File, EFI_STATUS *Status) {
  if (!Name || !File || !Status || Name[0] != u'>' || Name[1] != u'v') return FALSE;
  *File = nullptr;
  BOOLEAN isVolatile = TRUE;
  EFI_STATUS status = IsVolatileVariable(Name + 2, &isVolatile);
  // A failed lookup is folded into EFI_INVALID_PARAMETER here, while OpenSpecialFileByName passes
  // the lookup's own status on.
  if (EFI_ERROR(status) || !isVolatile) {
    *Status = EFI_INVALID_PARAMETER;
    return TRUE;
  }
  *File = CreateEnvVarFile(Name + 2, TRUE);
  *Status = *File ? EFI_SUCCESS : (Name[2] ? EFI_OUT_OF_RESOURCES : EFI_INVALID_PARAMETER);
  return TRUE;
}

EFI_STATUS OpenVolumeFileByDevicePath(EFI_DEVICE_PATH_PROTOCOL *DevicePath, UINT64 OpenMode,
                                      UINT64 Attributes, EFI_FILE_PROTOCOL **File) {
  if (!DevicePath || !File) return EFI_INVALID_PARAMETER;
  *File = nullptr;
  // LocateDevicePath moves this pointer past the part that names the volume, leaving the file-path
  // nodes; the caller's pointer stays as it was.
  EFI_DEVICE_PATH_PROTOCOL *remaining = DevicePath;
  EFI_HANDLE device = nullptr;
  EFI_STATUS status = rt::gBS->LocateDevicePath(&gSimpleFileSystemGuid, &remaining, &device);
  if (EFI_ERROR(status)) return status;
  EFI_FILE_PROTOCOL *current = nullptr;
  if (ShellState.ShellProtocol && ShellState.ShellProtocol->OpenRootByHandle) {
    SHELL_FILE_HANDLE root = nullptr;
    status = ShellState.ShellProtocol->OpenRootByHandle(device, &root);
    current = static_cast<EFI_FILE_PROTOCOL *>(root);
  } else {
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *fs = nullptr;
    status = rt::gBS->HandleProtocol(device, &gSimpleFileSystemGuid, reinterpret_cast<VOID **>(&fs));
    if (!EFI_ERROR(status)) status = fs->OpenVolume(fs, &current);
  }
  if (EFI_ERROR(status)) return status;
  const CHAR16 *rootPath = LookUpFileHandlePath(current);
  // Copied now because closing the root in the loop frees the list's own text.
  CHAR16 *volumeText = rootPath ? StrDup(rootPath) : nullptr;

  // Walk the file-path nodes; each must be well formed.
  const UINT8 *node = reinterpret_cast<const UINT8 *>(remaining);
  for (;;) {
    UINT8 type = node[0], subType = node[1];
    // The length is little-endian and includes the four header bytes. Bytes 0x0E, 0x00 give 14,
    // hence (14 - 4) / 2 = 5 characters.
    UINT16 length = static_cast<UINT16>(node[2] | (node[3] << 8));
    if (type == END_DEVICE_PATH_TYPE) break;
    // A shorter length could not cover the header, and zero would keep the walk on the same node
    // forever.
    if (length < 4) {
      status = EFI_INVALID_PARAMETER;
      break;
    }
    if (type != MEDIA_DEVICE_PATH || subType != 4 /* file path */) {
      status = EFI_UNSUPPORTED;
      break;
    }
    const UINT8 *next = node + length;
    bool last = next[0] == END_DEVICE_PATH_TYPE;
    UINTN chars = (length - 4u) / sizeof(CHAR16);
    // One zeroed character more than the node holds, so the name is terminated even if the node's
    // text is not.
    CHAR16 *name = static_cast<CHAR16 *>(rt::AllocateZero((chars + 1) * sizeof(CHAR16)));
    if (!name) {
      status = EFI_OUT_OF_RESOURCES;
      break;
    }
    for (UINTN i = 0; i < chars; ++i) name[i] = static_cast<CHAR16>(node[4 + 2 * i] | (node[5 + 2 * i] << 8));
    EFI_FILE_PROTOCOL *opened = nullptr;
    if (last) {
      status = current->Open(current, &opened, name, OpenMode, Attributes);
    } else {
      // Intermediate nodes are first opened without the create bit, so existing directories are
      // used as they are. Only when that fails and the caller asked to create is the node made, as
      // a directory.
      status = current->Open(current, &opened, name, OpenMode & ~EFI_FILE_MODE_CREATE, 0);
      if (EFI_ERROR(status) && Wants(OpenMode, EFI_FILE_MODE_CREATE))
        status = current->Open(current, &opened, name, OpenMode, EFI_FILE_DIRECTORY);
    }
    rt::Free(name);
    CloseFileHandle(current);
    // The parent is closed whether or not the open worked; clearing the pointer keeps the cleanup
    // below from closing it twice.
    current = nullptr;
    if (EFI_ERROR(status)) break;
    current = opened;
    node = next;
  }
  if (EFI_ERROR(status)) {
    if (current) CloseFileHandle(current);
    rt::Free(volumeText);
    return status;
  }
  // The result is ignored: if memory runs out the open still succeeds, only without a list entry.
  if (volumeText) AddFileHandlePath(current, volumeText);
  rt::Free(volumeText);
  *File = current;
  return EFI_SUCCESS;
}
