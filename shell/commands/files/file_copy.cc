// The copy that cp and mv share: destination names, the checks between
// source and destination, the overwrite prompt and the data copy.
#include "shell/commands/files/file_copy.h"
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "shell/services/file_handles.h"
#include "shell/services/guids.h"
#include "shell/services/mapping.h"
#include "shell/services/messages.h"
#include "shell/services/shell_protocol.h"
#include "shell/services/text_util.h"

namespace {
// 64 KiB pieces: 4 KiB ones spend most of a copy in the per-call cost of
// the file layer (bench/file_copy).
constexpr UINTN kPieceSize = 65536;
// Breaks are polled once per this many pieces (1 MiB).
constexpr UINTN kPiecesPerBreakPoll = 16;
// The new data of a replaced file is written beside it under this suffix.
constexpr const CHAR16 *kWorkSuffix = u".cp~";

SHELL_STATUS LowStatus(EFI_STATUS Status) { return static_cast<SHELL_STATUS>(Status & 0xFFFFFFFFu); }

// The free space of the volume File is on; FALSE when it cannot be read.
BOOLEAN ReadFreeSpace(SHELL_FILE_HANDLE File, UINT64 *FreeSpace) {
  auto *file = static_cast<EFI_FILE_PROTOCOL *>(File);
  UINTN size = 0;
  EFI_STATUS status = file->GetInfo(file, &gFileSystemInfoGuid, &size, nullptr);
  if (status != EFI_BUFFER_TOO_SMALL || size < SIZE_OF_EFI_FILE_SYSTEM_INFO) return FALSE;
  OwnedPool<EFI_FILE_SYSTEM_INFO> info(static_cast<EFI_FILE_SYSTEM_INFO *>(rt::AllocateZero(size)));
  if (!info || EFI_ERROR(file->GetInfo(file, &gFileSystemInfoGuid, &size, info.get()))) return FALSE;
  *FreeSpace = info->FreeSpace;
  return TRUE;
}

// Copies the data of the open Source into the open Target.
SHELL_STATUS CopyData(SHELL_FILE_HANDLE Source, SHELL_FILE_HANDLE Target, const CHAR16 *SourceName,
                      const CHAR16 *DestinationName, const CopyOptions &Options) {
  OwnedPool<UINT8> piece = AllocateOwned<UINT8>(kPieceSize);
  if (!piece) {
    Print(Level2Msg::STR_CP_NO_MEMORY, Options.Command);
    return SHELL_OUT_OF_RESOURCES;
  }
  for (UINTN count = 1;; ++count) {
    if (count % kPiecesPerBreakPoll == 0 && IsExecutionBreakPending()) return SHELL_ABORTED;
    UINTN size = kPieceSize;
    EFI_STATUS status = ReadFile(Source, &size, piece.get());
    if (EFI_ERROR(status)) {
      Print(Level2Msg::STR_CP_READ_ERROR, Options.Command, SourceName);
      return LowStatus(status);
    }
    if (size > kPieceSize) size = kPieceSize;
    UINTN written = size;
    status = size ? WriteFile(Target, &written, piece.get()) : EFI_SUCCESS;
    if (!EFI_ERROR(status) && written != size) status = EFI_DEVICE_ERROR;
    if (EFI_ERROR(status)) {
      Print(Level2Msg::STR_CP_WRITE_ERROR, Options.Command, DestinationName);
      return LowStatus(status);
    }
    if (size < kPieceSize) return SHELL_SUCCESS;
  }
}

// Copies the file Source to Destination. The data goes to Destination
// itself when it did not exist, else to a work file beside it that replaces
// it once complete; on failure the new file (or the work file) is removed.
SHELL_STATUS CopyFile(const CHAR16 *Source, const CHAR16 *Destination, BOOLEAN Replacing,
                      const CopyOptions &Options) {
  SHELL_FILE_HANDLE source = nullptr;
  if (EFI_ERROR(OpenFileByName(Source, &source, EFI_FILE_MODE_READ))) {
    Print(Level2Msg::STR_CP_SOURCE_OPEN_FAIL, Options.Command, Source);
    return SHELL_ACCESS_DENIED;
  }
  UINT64 sourceSize = 0;
  GetFileSize(source, &sourceSize);
  OwnedPool<CHAR16> work(Replacing ? FormatTextNew(u"%s%s", Destination, kWorkSuffix) : StrDup(Destination));
  if (!work) {
    CloseFile(source);
    Print(Level2Msg::STR_CP_NO_MEMORY, Options.Command);
    return SHELL_OUT_OF_RESOURCES;
  }
  if (Replacing) DeleteFileIfPresent(work.get());
  EFI_FILE_PROTOCOL *target = nullptr;
  if (EFI_ERROR(OpenFileByNameEx(work.get(), &target,
                                 EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0))) {
    CloseFile(source);
    Print(Level2Msg::STR_CP_CREATE_FAIL, Options.Command, Destination);
    return SHELL_ACCESS_DENIED;
  }
  // The whole source must fit beside the old destination, which stays
  // until the new data is complete.
  UINT64 freeSpace = 0;
  SHELL_STATUS result = SHELL_SUCCESS;
  if (ReadFreeSpace(target, &freeSpace) && freeSpace < sourceSize) {
    Print(Level2Msg::STR_CP_NO_SPACE, Options.Command);
    result = SHELL_VOLUME_FULL;
  }
  if (result == SHELL_SUCCESS) result = CopyData(source, target, Source, Destination, Options);
  CloseFile(source);
  if (result != SHELL_SUCCESS) {
    DeleteFile(target);
    return result;
  }
  if (Replacing) {
    EFI_STATUS status = DeleteFileIfPresent(Destination);
    const CHAR16 *leaf = Destination;
    for (const CHAR16 *p = Destination; *p; ++p)
      if (*p == u'\\' || *p == u':') leaf = p + 1;
    if (!EFI_ERROR(status)) status = RenameOpenFile(target, leaf);
    if (EFI_ERROR(status)) {
      DeleteFile(target);
      Print(Level2Msg::STR_CP_CREATE_FAIL, Options.Command, Destination);
      return SHELL_ACCESS_DENIED;
    }
  }
  EFI_STATUS closed = CloseFileHandle(target);
  if (EFI_ERROR(closed)) {
    Print(Level2Msg::STR_CP_WRITE_ERROR, Options.Command, Destination);
    return LowStatus(closed);
  }
  return SHELL_SUCCESS;
}

// Whether Destination may be replaced: asks unless Silent or an answer is
// kept. SHELL_SUCCESS to copy, SHELL_NOT_READY to skip, else SHELL_ABORTED.
SHELL_STATUS AskToOverwrite(CopyOptions &Options) {
  if (Options.Response == ResponseCancel) return SHELL_ABORTED;
  if (Options.Silent || Options.Response == ResponseAll) return SHELL_SUCCESS;
  void *cell = nullptr;
  EFI_STATUS status = PromptMessageForResponse(PromptYesNoAllCancel, Level2Msg::STR_CP_OVERWRITE_PROMPT,
                                               MessagePackage::Level2, &cell);
  ShellPromptResponse answer = cell ? *static_cast<ShellPromptResponse *>(cell) : ResponseNone;
  rt::Free(cell);
  if (EFI_ERROR(status)) return SHELL_ABORTED;
  switch (answer) {
    case ResponseYes:
      return SHELL_SUCCESS;
    case ResponseNo:
      return SHELL_NOT_READY;
    case ResponseAll:
      Options.Response = ResponseAll;
      return SHELL_SUCCESS;
    case ResponseCancel:
      Options.Response = ResponseCancel;
      return SHELL_ABORTED;
    default:
      return SHELL_ABORTED;
  }
}

BOOLEAN IsDirectory(const CHAR16 *Name) { return IsDirectoryPath(Name) == EFI_SUCCESS; }

// The parent directory of Name exists (a bare mapping root always does).
BOOLEAN ParentExists(const CHAR16 *Name) {
  OwnedPool<CHAR16> parent(StrDup(Name));
  if (!parent) return FALSE;
  if (!DropLastPathElement(parent.get())) return TRUE;
  return IsDirectory(parent.get());
}

// The new name of Entry: Destination itself (Single), else Destination +
// '\' + the entry's name. Null after printing why.
CHAR16 *NewEntryName(const EFI_SHELL_FILE_INFO *Entry, const CHAR16 *Destination, BOOLEAN Single,
                     const CopyOptions &Options, SHELL_STATUS *Result) {
  OwnedPool<CHAR16> base(MakeAbsolutePath(Destination));
  if (!base) {
    Print(Level2Msg::STR_CP_DIR_NOT_FOUND, Options.Command, Destination);
    *Result = SHELL_INVALID_PARAMETER;
    return nullptr;
  }
  if (Single) {
    CleanPath(base.get());
    if (!ParentExists(base.get())) {
      Print(Level2Msg::STR_CP_PATH_MISSING, Options.Command, base.get());
      *Result = SHELL_DEVICE_ERROR;
      return nullptr;
    }
    return base.release();
  }
  CHAR16 *name = JoinPath(base.get(), Entry->FileName);
  if (!name) {
    Print(Level2Msg::STR_CP_NO_MEMORY, Options.Command);
    *Result = SHELL_OUT_OF_RESOURCES;
  }
  return name;
}

BOOLEAN EntryIsDirectory(const EFI_SHELL_FILE_INFO *Entry) {
  return Entry->Info && (Entry->Info->Attribute & EFI_FILE_DIRECTORY);
}

UINTN CountEntries(EFI_SHELL_FILE_INFO *List) {
  UINTN n = 0;
  for (EFI_LIST_ENTRY *link = List->Link.ForwardLink; link != &List->Link; link = link->ForwardLink) ++n;
  return n;
}

}  // namespace

EFI_STATUS RenameOpenFile(SHELL_FILE_HANDLE File, const CHAR16 *NewName) {
  OwnedPool<EFI_FILE_INFO> info(GetFileInfo(File));
  if (!info) return EFI_OUT_OF_RESOURCES;
  UINTN size = SIZE_OF_EFI_FILE_INFO + StrSize(NewName);
  OwnedPool<EFI_FILE_INFO> renamed(static_cast<EFI_FILE_INFO *>(rt::AllocateZero(size)));
  if (!renamed) return EFI_OUT_OF_RESOURCES;
  __builtin_memcpy(renamed.get(), info.get(), SIZE_OF_EFI_FILE_INFO);
  renamed->Size = size;
  StrCopy(renamed->FileName, StrLen(NewName) + 1, NewName);
  return SetFileInfo(File, renamed.get());
}

SHELL_STATUS CopySingleEntry(const CHAR16 *Source, const CHAR16 *Destination, CopyOptions &Options) {
  if (StrCmp(Source, Destination) == 0) return SHELL_SUCCESS;
  BOOLEAN exists = TestFileExists(Destination) == EFI_SUCCESS;
  if (exists) {
    SHELL_STATUS answer = AskToOverwrite(Options);
    if (answer == SHELL_NOT_READY) return SHELL_SUCCESS;
    if (answer != SHELL_SUCCESS) return answer;
  }
  if (!IsDirectory(Source)) return CopyFile(Source, Destination, exists, Options);

  EFI_FILE_PROTOCOL *directory = nullptr;
  if (EFI_ERROR(OpenFileByNameEx(Destination, &directory,
                                 EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE,
                                 EFI_FILE_DIRECTORY))) {
    Print(Level2Msg::STR_CP_MKDIR_FAIL, Options.Command, Destination);
    return SHELL_ACCESS_DENIED;
  }
  CloseFileHandle(directory);
  OwnedPool<CHAR16> pattern(JoinPath(Source, u"*"));
  OwnedPool<CHAR16> into(FormatTextNew(u"%s\\", Destination));
  if (!pattern || !into) {
    Print(Level2Msg::STR_CP_NO_MEMORY, Options.Command);
    return SHELL_OUT_OF_RESOURCES;
  }
  EFI_SHELL_FILE_INFO *children = nullptr;
  OpenMatchingFiles(pattern.get(), EFI_FILE_MODE_READ, &children);
  if (!children) return SHELL_SUCCESS;  // an empty directory
  BOOLEAN recursive = Options.Recursive;
  Options.Recursive = TRUE;
  SHELL_STATUS result = CopyFileList(children, CleanPath(into.get()), Options, FALSE);
  Options.Recursive = recursive;
  FreeFileList(&children);
  return result;
}

SHELL_STATUS CopyFileList(EFI_SHELL_FILE_INFO *List, const CHAR16 *Destination, CopyOptions &Options,
                          BOOLEAN TopLevel) {
  OwnedPool<CHAR16> destination(StrDup(Destination));
  if (!destination) {
    Print(Level2Msg::STR_CP_NO_MEMORY, Options.Command);
    return SHELL_OUT_OF_RESOURCES;
  }
  UINTN n = 0;
  for (UINTN i = 0; destination[i]; ++i)
    if (destination[i] != u'"') destination[n++] = destination[i];
  destination[n] = 0;
  BOOLEAN intoDirectory = IsDirectory(destination.get());
  BOOLEAN ontoFile = !intoDirectory && IsFilePath(destination.get()) == EFI_SUCCESS;
  UINTN count = CountEntries(List);
  if (!intoDirectory && count > 1) {
    Print(Level2Msg::STR_CP_NOT_DIRECTORY, Options.Command, destination.get());
    return SHELL_INVALID_PARAMETER;
  }
  for (EFI_LIST_ENTRY *link = List->Link.ForwardLink; link != &List->Link; link = link->ForwardLink) {
    auto *entry = reinterpret_cast<EFI_SHELL_FILE_INFO *>(link);
    if (IsDotName(entry->FileName) || !EntryIsDirectory(entry)) continue;
    if (!Options.Recursive) {
      Print(Level2Msg::STR_CP_DIR_NEEDS_R, Options.Command);
      return SHELL_INVALID_PARAMETER;
    }
    if (ontoFile) {
      Print(Level2Msg::STR_CP_NOT_DIRECTORY, Options.Command, destination.get());
      return SHELL_INVALID_PARAMETER;
    }
  }
  SHELL_STATUS result = SHELL_SUCCESS;
  for (EFI_LIST_ENTRY *link = List->Link.ForwardLink; link != &List->Link && result == SHELL_SUCCESS;
       link = link->ForwardLink) {
    if (IsExecutionBreakPending()) {
      result = SHELL_ABORTED;
      break;
    }
    auto *entry = reinterpret_cast<EFI_SHELL_FILE_INFO *>(link);
    if (IsDotName(entry->FileName)) continue;
    OwnedPool<CHAR16> target(NewEntryName(entry, destination.get(), count == 1 && !intoDirectory, Options,
                                          &result));
    if (!target) break;
    CleanPath(target.get());
    if (EntryIsDirectory(entry) && IsDirectory(target.get()) && PathIsWithin(entry->FullName, target.get()) &&
        StriCmp(entry->FullName, target.get()) != 0) {
      Print(Level2Msg::STR_CP_DEST_IS_PARENT, Options.Command);
      result = SHELL_INVALID_PARAMETER;
      break;
    }
    if (PathIsWithin(target.get(), entry->FullName)) {
      Print(Level2Msg::STR_CP_SAME, Options.Command);
      result = SHELL_INVALID_PARAMETER;
      break;
    }
    if (!Options.Silent) Print(Level2Msg::STR_CP_PROGRESS, entry->FullName, target.get());
    result = CopySingleEntry(entry->FullName, target.get(), Options);
  }
  if (TopLevel && result == SHELL_SUCCESS) Print(Level2Msg::STR_CP_OK);
  return result;
}
