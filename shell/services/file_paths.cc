// Tests and opens by name that the commands use, over the shell protocol's
// OpenFileByName and CreateFile.
#include "firmware/runtime/image.h"
#include "firmware/shell.h"
#include "shell/core/shell_state.h"
#include "shell/services/file_handles.h"
#include "shell/services/guids.h"
#include "shell/services/mapping.h"
#include "shell/services/text_util.h"

namespace {

// Answers questions about named files and opens them for commands through the shell protocol. The
// path tests share one pattern: open for reading, inspect the handle, close it, and turn the
// finding into a status. The extended open adds creation: a directory is made directly, while a
// file first gets its parent directory, then is opened and given its attributes. Success from the
// basic open guarantees a non-null handle, which the callers rely on.
EFI_STATUS OpenByName(const CHAR16 *Name, UINT64 Mode, EFI_FILE_PROTOCOL **File) {
  EFI_SHELL_PROTOCOL *shell = ShellState.ShellProtocol;
  *File = nullptr;
  if (!Name) return EFI_INVALID_PARAMETER;
  if (!shell || !shell->OpenFileByName) return EFI_NOT_READY;
  SHELL_FILE_HANDLE handle = nullptr;
  EFI_STATUS status = shell->OpenFileByName(Name, &handle, Mode);
  *File = static_cast<EFI_FILE_PROTOCOL *>(handle);
  if (!EFI_ERROR(status) && !*File) status = EFI_NOT_FOUND;
  return status;
}

// "fs0:" or "fs0:\" naming a mapping.
bool IsBareMappingName(const CHAR16 *Name) {
  UINTN length = StrLen(Name);
  // One trailing backslash is ignored: "fs0:\" goes from 5 characters to 4 and is looked up as
  // "fs0:".
  if (length && Name[length - 1] == u'\\') --length;
  if (length < 2 || Name[length - 1] != u':') return false;
  // Rejects an earlier colon or backslash, so a longer path that merely ends in a colon is not
  // taken for a mapping.
  for (UINTN i = 0; i + 1 < length; ++i)
    if (Name[i] == u':' || Name[i] == u'\\') return false;
  CHAR16 *bare = StrnDup(Name, length);
  if (!bare) return false;
  EFI_SHELL_PROTOCOL *shell = ShellState.ShellProtocol;
  bool known = shell && shell->GetDevicePathFromMap && shell->GetDevicePathFromMap(bare) != nullptr;
  rt::Free(bare);
  return known;
}

}  // namespace

EFI_STATUS IsDirectoryPath(const CHAR16 *Name) {
  EFI_FILE_PROTOCOL *file = nullptr;
  EFI_STATUS status = OpenByName(Name, EFI_FILE_MODE_READ, &file);
  // A mapping may exist although its root cannot be opened; its bare name still counts as a
  // directory. Other names keep the open's error.
  if (EFI_ERROR(status)) return Name && IsBareMappingName(Name) ? EFI_SUCCESS : status;
  status = IsDirectoryHandle(file);
  CloseFileHandle(file);
  return status == EFI_SUCCESS ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS IsFilePath(const CHAR16 *Name) {
  EFI_FILE_PROTOCOL *file = nullptr;
  EFI_STATUS status = OpenByName(Name, EFI_FILE_MODE_READ, &file);
  if (EFI_ERROR(status)) return status;
  status = IsDirectoryHandle(file);
  CloseFileHandle(file);
  // Only a confirmed directory is refused. A handle that gives no file information therefore
  // counts as a file, here and in IsDirectoryPath.
  return status == EFI_SUCCESS ? EFI_NOT_FOUND : EFI_SUCCESS;
}

EFI_STATUS IsUnicodeFile(const CHAR16 *Name) {
  EFI_FILE_PROTOCOL *file = nullptr;
  EFI_STATUS status = OpenByName(Name, EFI_FILE_MODE_READ, &file);
  if (EFI_ERROR(status)) return status;
  UINT64 old = 0;
  // A file without positions is read from wherever its handle stands; otherwise the mark is looked
  // for at 0 and the old position restored.
  bool positioned = !EFI_ERROR(file->GetPosition(file, &old));
  if (positioned) file->SetPosition(file, 0);
  UINT8 mark[2] = {};
  UINTN size = sizeof(mark);
  status = file->Read(file, &size, mark);
  if (positioned) file->SetPosition(file, old);
  CloseFileHandle(file);
  // A failed read, a short file and a different start all give the same answer.
  return !EFI_ERROR(status) && size == 2 && mark[0] == 0xFF && mark[1] == 0xFE ? EFI_SUCCESS
                                                                               : EFI_BUFFER_TOO_SMALL;
}

EFI_STATUS OpenFileByNameEx(const CHAR16 *Name, EFI_FILE_PROTOCOL **File, UINT64 OpenMode,
                            UINT64 Attributes) {
  if (!Name || !File) return EFI_INVALID_PARAMETER;
  *File = nullptr;
  EFI_SHELL_PROTOCOL *shell = ShellState.ShellProtocol;
  if (!shell || !shell->CreateFile) return EFI_NOT_READY;
  bool create = (OpenMode & EFI_FILE_MODE_CREATE) != 0;
  if (create && (Attributes & EFI_FILE_DIRECTORY)) {
    SHELL_FILE_HANDLE handle = nullptr;
    EFI_STATUS status = shell->CreateFile(Name, EFI_FILE_DIRECTORY, &handle);
    *File = static_cast<EFI_FILE_PROTOCOL *>(handle);
    return status;
  }
  if (create) {
    CHAR16 *parent = StrDup(Name);
    if (!parent) return EFI_OUT_OF_RESOURCES;
    CleanPath(parent);
    if (DropLastPathElement(parent) && *parent) {
      SHELL_FILE_HANDLE handle = nullptr;
      if (!EFI_ERROR(shell->CreateFile(parent, EFI_FILE_DIRECTORY, &handle)) && handle)
        CloseFileHandle(static_cast<EFI_FILE_PROTOCOL *>(handle));
    }
    rt::Free(parent);
  }
  EFI_STATUS status = OpenByName(Name, OpenMode, File);
  if (EFI_ERROR(status) || !create || StriCmp(Name, u"NUL") == 0 || StriCmp(Name, u"NULL") == 0)
    return status;
  EFI_FILE_INFO *info = GetFileHandleInfo(*File);
  if (info) {
    info->Attribute = Attributes;
    status = (*File)->SetInfo(*File, &gFileInfoGuid, static_cast<UINTN>(info->Size), info);
    rt::Free(info);
  } else {
    status = EFI_DEVICE_ERROR;
  }
  if (EFI_ERROR(status)) {
    CloseFileHandle(*File);
    *File = nullptr;
  }
  return status;
}
