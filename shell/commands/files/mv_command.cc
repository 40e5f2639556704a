// mv: moves files and directories: a rename within one volume, a copy and
// delete between volumes.
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "firmware/shell.h"
#include "shell/commands/files/file_copy.h"
#include "shell/commands/files/file_tree_delete.h"
#include "shell/core/command_handlers.h"
#include "shell/services/command_run.h"
#include "shell/services/file_handles.h"
#include "shell/services/guids.h"
#include "shell/services/mapping.h"
#include "shell/services/mapping_device_path.h"
#include "shell/services/messages.h"
#include "shell/services/shell_protocol.h"
#include "shell/services/text_util.h"

namespace {
constexpr const CHAR16 *kName = u"mv";
constexpr CommandSpec kMv = {.Name = kName, .Flags = EmptyParamTable};
// A replaced target waits under this suffix until the move succeeded.
constexpr const CHAR16 *kAsideSuffix = u".mv~";

// The volume of a full name ("fs0:\a" -> the file-system handle behind
// fs0:) and the path on it (behind the ':'). Null handle when the mapping
// is unknown.
EFI_HANDLE VolumeOf(const CHAR16 *FullName, const CHAR16 **PathOnVolume) {
  const CHAR16 *colon = StrChr(FullName, u':');
  *PathOnVolume = colon ? colon + 1 : FullName;
  if (!colon) return nullptr;
  OwnedPool<CHAR16> mapping(StrnDup(FullName, static_cast<UINTN>(colon - FullName) + 1));
  const MapEntry *entry = mapping ? FindMapping(mapping.get()) : nullptr;
  return entry ? LocateHandleOnPath(&gSimpleFileSystemGuid, entry->DevicePath, nullptr) : nullptr;
}

BOOLEAN SameVolume(const CHAR16 *A, const CHAR16 *B) {
  const CHAR16 *pathA, *pathB;
  EFI_HANDLE a = VolumeOf(A, &pathA);
  return a && a == VolumeOf(B, &pathB);
}

// Whether Target is Source or lies inside it, on the same device whatever
// the mapping names.
BOOLEAN TargetInsideSource(const CHAR16 *Target, const CHAR16 *Source) {
  const CHAR16 *target, *source;
  EFI_HANDLE t = VolumeOf(Target, &target);
  EFI_HANDLE s = VolumeOf(Source, &source);
  if (!t || t != s) return FALSE;
  while (*target == u'\\') ++target;
  while (*source == u'\\') ++source;
  return PathIsWithin(target, source);
}

// Gives the open file Handle the path Path on its volume.
EFI_STATUS RenameOnVolume(SHELL_FILE_HANDLE Handle, const CHAR16 *Path) {
  OwnedPool<CHAR16> name(Path[0] == u'\\' ? StrDup(Path) : FormatTextNew(u"\\%s", Path));
  if (!name) {
    Print(Level2Msg::STR_MV_NO_MEMORY, kName);
    return EFI_OUT_OF_RESOURCES;
  }
  return RenameOpenFile(Handle, name.get());
}

EFI_STATUS RenameByName(const CHAR16 *FullName, const CHAR16 *NewFullName) {
  SHELL_FILE_HANDLE handle = nullptr;
  EFI_STATUS status = OpenFileByName(FullName, &handle, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE);
  if (EFI_ERROR(status)) return status;
  const CHAR16 *path;
  VolumeOf(NewFullName, &path);
  status = RenameOnVolume(handle, path);
  CloseFile(handle);
  return status;
}

// Renames the open Source to Target on its volume. An existing Target
// (Replace) is first renamed aside and deleted only after the rename
// succeeded; a failed rename puts it back.
EFI_STATUS RenameEntry(SHELL_FILE_HANDLE Source, const CHAR16 *Target, BOOLEAN Replace) {
  OwnedPool<CHAR16> aside;
  if (Replace) {
    aside.reset(FormatTextNew(u"%s%s", Target, kAsideSuffix));
    if (!aside) return EFI_OUT_OF_RESOURCES;
    DeleteTree(aside.get());
    EFI_STATUS status = RenameByName(Target, aside.get());
    if (EFI_ERROR(status)) return status;
  }
  const CHAR16 *path;
  VolumeOf(Target, &path);
  EFI_STATUS status = RenameOnVolume(Source, path);
  if (aside) {
    if (EFI_ERROR(status))
      RenameByName(aside.get(), Target);
    else
      DeleteTree(aside.get());
  }
  return status;
}

SHELL_STATUS ShellStatusOf(EFI_STATUS Status) {
  switch (Status) {
    case EFI_SECURITY_VIOLATION: return SHELL_SECURITY_VIOLATION;
    case EFI_WRITE_PROTECTED: return SHELL_WRITE_PROTECTED;
    case EFI_OUT_OF_RESOURCES: return SHELL_OUT_OF_RESOURCES;
    case EFI_DEVICE_ERROR: return SHELL_DEVICE_ERROR;
    case EFI_ACCESS_DENIED: return SHELL_ACCESS_DENIED;
    case EFI_ABORTED: return SHELL_ABORTED;
    default: return SHELL_INVALID_PARAMETER;
  }
}

EFI_STATUS EfiStatusOfCopy(SHELL_STATUS Status) {
  switch (Status) {
    case SHELL_ABORTED: return EFI_ABORTED;
    case SHELL_ACCESS_DENIED: return EFI_ACCESS_DENIED;
    case SHELL_VOLUME_FULL: return EFI_VOLUME_FULL;
    default: return EFI_UNSUPPORTED;
  }
}

// The destination path P of one source list, or null after a message
// (*Result set). *ReadOnly tells whether an existing match is read-only.
CHAR16 *ResolveDestination(const CHAR16 *Destination, UINTN SourceCount, BOOLEAN *ReadOnly,
                           SHELL_STATUS *Result) {
  *Result = SHELL_INVALID_PARAMETER;
  *ReadOnly = FALSE;
  OwnedPool<CHAR16> path;
  if (Destination[0] != u'\\') {
    EFI_SHELL_FILE_INFO *matches = nullptr;
    OpenMatchingFiles(Destination, EFI_FILE_MODE_READ, &matches);
    if (matches) {
      auto *first = reinterpret_cast<EFI_SHELL_FILE_INFO *>(matches->Link.ForwardLink);
      BOOLEAN several = first->Link.ForwardLink != &matches->Link;
      BOOLEAN directory = first->Info && (first->Info->Attribute & EFI_FILE_DIRECTORY);
      *ReadOnly = first->Info && (first->Info->Attribute & EFI_FILE_READ_ONLY);
      if (several)
        Print(Level2Msg::STR_CP_DEST_AMBIGUOUS, kName, Destination);
      else if (!directory && SourceCount > 1)
        Print(Level2Msg::STR_MV_DEST_IS_FILE, kName, first->FullName);
      else
        path.reset(StrDup(first->FullName));
      FreeFileList(&matches);
      if (!path) return nullptr;
    }
  }
  if (!path) {
    path.reset(MakeAbsolutePath(Destination));
    if (!path) {
      Print(Level2Msg::STR_CP_NO_CWD, kName);
      return nullptr;
    }
  }
  CleanPath(path.get());
  return path.release();
}

struct MoveState {
  CopyOptions Copy = {.Command = kName, .Silent = TRUE, .Recursive = TRUE};
  BOOLEAN Cancelled = FALSE;
};

// Moves one entry to Target; the failure's EFI status, EFI_SUCCESS, or
// EFI_NOT_STARTED for an entry skipped by the user.
EFI_STATUS MoveEntry(EFI_SHELL_FILE_INFO *Entry, const CHAR16 *Target, BOOLEAN TargetReadOnly,
                     MoveState &State) {
  BOOLEAN directory = Entry->Info && (Entry->Info->Attribute & EFI_FILE_DIRECTORY);
  const CHAR16 *cwd = GetCurDir(nullptr);
  if (cwd && directory && PathIsWithin(cwd, Entry->FullName)) {
    Print(Level2Msg::STR_MV_CWD);
    return EFI_INVALID_PARAMETER;
  }
  SHELL_FILE_HANDLE source = nullptr;
  EFI_STATUS opened = OpenFileByName(Entry->FullName, &source, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE);
  BOOLEAN readOnly = Entry->Info && (Entry->Info->Attribute & EFI_FILE_READ_ONLY);
  if (readOnly || TargetReadOnly || opened == EFI_WRITE_PROTECTED || opened == EFI_ACCESS_DENIED) {
    if (!EFI_ERROR(opened)) CloseFile(source);
    Print(Level2Msg::STR_MV_READ_ONLY, Entry->FullName);
    return EFI_INVALID_PARAMETER;
  }
  if (EFI_ERROR(opened)) {
    Print(Level2Msg::STR_GEN_STATUS, kName, opened);
    return opened;
  }
  if (TargetInsideSource(Target, Entry->FullName)) {
    CloseFile(source);
    Print(Level2Msg::STR_MV_INTO_ITSELF);
    return EFI_INVALID_PARAMETER;
  }
  Print(Level2Msg::STR_MV_PROGRESS, Entry->FullName, Target);
  BOOLEAN replace = TestFileExists(Target) == EFI_SUCCESS;
  if (replace && State.Copy.Response != ResponseAll) {
    ShellPromptResponse answer = ResponseCancel;
    if (State.Copy.Response != ResponseCancel) {
      void *cell = nullptr;
      if (!EFI_ERROR(PromptMessageForResponse(PromptYesNoAllCancel, Level2Msg::STR_CP_OVERWRITE_PROMPT,
                                              MessagePackage::Level2, &cell)) && cell)
        answer = *static_cast<ShellPromptResponse *>(cell);
      rt::Free(cell);
    }
    if (answer == ResponseAll) State.Copy.Response = ResponseAll;
    if (answer == ResponseNo) {
      CloseFile(source);
      return EFI_NOT_STARTED;
    }
    if (answer != ResponseYes && answer != ResponseAll) {
      State.Copy.Response = ResponseCancel;
      State.Cancelled = TRUE;
      CloseFile(source);
      return EFI_ABORTED;
    }
  }
  EFI_STATUS status;
  if (SameVolume(Entry->FullName, Target)) {
    status = RenameEntry(source, Target, replace);
    CloseFile(source);
    if (EFI_ERROR(status)) Print(Level2Msg::STR_GEN_STATUS, kName, status);
    return status;
  }
  CloseFile(source);
  OwnedPool<CHAR16> target(StrDup(Target));
  if (!target) return EFI_OUT_OF_RESOURCES;
  for (UINTN n = StrLen(target.get()); n > 0 && target[n - 1] == u'\\'; --n) target[n - 1] = 0;
  SHELL_STATUS copied = CopySingleEntry(Entry->FullName, target.get(), State.Copy);
  if (copied != SHELL_SUCCESS) {
    if (copied == SHELL_ABORTED) State.Cancelled = TRUE;
    return EfiStatusOfCopy(copied);
  }
  status = DeleteTree(Entry->FullName);
  if (EFI_ERROR(status)) Print(Level2Msg::STR_GEN_STATUS, kName, status);
  return status;
}

// Moves every entry of List to the destination argument; the last failure.
SHELL_STATUS MoveList(EFI_SHELL_FILE_INFO *List, const CHAR16 *DestinationArgument, MoveState &State) {
  OwnedPool<CHAR16> unquoted(StrDup(DestinationArgument));
  if (!unquoted) {
    Print(Level2Msg::STR_CP_NO_MEMORY, kName);
    return SHELL_OUT_OF_RESOURCES;
  }
  UINTN n = 0;
  for (UINTN i = 0; unquoted[i]; ++i)
    if (unquoted[i] != u'"') unquoted[n++] = unquoted[i];
  unquoted[n] = 0;
  UINTN count = 0;
  for (EFI_LIST_ENTRY *link = List->Link.ForwardLink; link != &List->Link; link = link->ForwardLink) ++count;
  BOOLEAN targetReadOnly = FALSE;
  SHELL_STATUS result = SHELL_SUCCESS;
  OwnedPool<CHAR16> path(ResolveDestination(unquoted.get(), count, &targetReadOnly, &result));
  if (!path) return result;
  result = SHELL_SUCCESS;
  BOOLEAN intoDirectory = IsDirectoryPath(path.get()) == EFI_SUCCESS;
  for (EFI_LIST_ENTRY *link = List->Link.ForwardLink; link != &List->Link && !State.Cancelled;
       link = link->ForwardLink) {
    if (IsExecutionBreakPending()) break;
    auto *entry = reinterpret_cast<EFI_SHELL_FILE_INFO *>(link);
    if (IsDotName(entry->FileName)) continue;
    OwnedPool<CHAR16> target(intoDirectory ? JoinPath(path.get(), entry->FileName) : StrDup(path.get()));
    if (!target) {
      Print(Level2Msg::STR_CP_NO_MEMORY, kName);
      return SHELL_OUT_OF_RESOURCES;
    }
    EFI_STATUS status = MoveEntry(entry, target.get(), targetReadOnly, State);
    if (status == EFI_SUCCESS)
      Print(Level2Msg::STR_CP_OK);
    else if (status != EFI_NOT_STARTED)
      result = ShellStatusOf(status);
  }
  return State.Cancelled ? SHELL_ABORTED : result;
}

SHELL_STATUS RunMv(const ParsedArgs *Args) {
  UINTN count = ArgsCount(Args) - 1;
  if (count == 0) {
    Print(Level2Msg::STR_GEN_TOO_FEW, kName);
    return SHELL_INVALID_PARAMETER;
  }
  MoveState state;
  if (count == 1) {
    const CHAR16 *cwd = GetCurDir(nullptr);
    if (!cwd) {
      Print(Level2Msg::STR_CP_NO_CWD, kName);
      return SHELL_INVALID_PARAMETER;
    }
    OwnedPool<CHAR16> destination(FormatTextNew(u"%s\\", cwd));
    EFI_SHELL_FILE_INFO *list = nullptr;
    const CHAR16 *source = ArgsPositional(Args, 1);
    if (!destination) return SHELL_OUT_OF_RESOURCES;
    if (EFI_ERROR(OpenMatchingFiles(source, EFI_FILE_MODE_READ, &list))) {
      if (list) FreeFileList(&list);
      Print(Level2Msg::STR_CP_FILE_NOT_FOUND, kName, source);
      return SHELL_NOT_FOUND;
    }
    SHELL_STATUS result = MoveList(list, destination.get(), state);
    FreeFileList(&list);
    return IsExecutionBreakPending() ? SHELL_ABORTED : result;
  }
  // The first failure recorded stays the command's result.
  SHELL_STATUS result = SHELL_SUCCESS;
  const CHAR16 *destination = ArgsPositional(Args, count);
  for (UINTN i = 1; i < count && !IsExecutionBreakPending() && !state.Cancelled; ++i) {
    const CHAR16 *source = ArgsPositional(Args, i);
    EFI_SHELL_FILE_INFO *list = nullptr;
    SHELL_STATUS moved;
    if (EFI_ERROR(OpenMatchingFiles(source, EFI_FILE_MODE_READ, &list))) {
      Print(Level2Msg::STR_CP_FILE_NOT_FOUND, kName, source);
      moved = SHELL_NOT_FOUND;
    } else {
      moved = MoveList(list, destination, state);
    }
    if (list) FreeFileList(&list);
    if (result == SHELL_SUCCESS) result = moved;
  }
  if (state.Cancelled) return SHELL_ABORTED;
  return IsExecutionBreakPending() ? SHELL_ABORTED : result;
}
}  // namespace

SHELL_STATUS ShellCommandRunMv(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kMv, Level2Msg::STR_GEN_PROBLEM, RunMv);
}
