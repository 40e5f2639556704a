// rm: deletes files and directory trees, asking before a non-empty
// directory unless -q; refuses read-only entries, mapping roots and any
// directory that holds the current directory.
//
// Entries are found and walked through read-only handles, so that read-only
// files and volumes are told apart from missing ones; each is opened for
// writing only for its own delete.
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "firmware/simple_file_system.h"
#include "shell/core/command_handlers.h"
#include "shell/services/command_run.h"
#include "shell/services/file_list.h"
#include "shell/services/format.h"
#include "shell/services/mapping.h"
#include "shell/services/messages.h"
#include "shell/services/shell_protocol.h"
#include "shell/services/text_builder.h"
#include "shell/services/text_util.h"

namespace {
constexpr const CHAR16 *kName = u"rm";
const ArgTableEntry kRmFlags[] = {{u"-q", KindSwitch}, {nullptr, KindEnd}};
constexpr CommandSpec kRm = {.Name = kName, .Flags = kRmFlags, .ParseFailed = SHELL_OUT_OF_RESOURCES};

BOOLEAN IsDirectoryInfo(const EFI_FILE_INFO *Info) { return (Info->Attribute & EFI_FILE_DIRECTORY) != 0; }

// A mapping root: nothing, or only a '\', behind the first ':'.
BOOLEAN IsMappingRoot(const CHAR16 *FullName) {
  const CHAR16 *colon = StrChr(FullName, u':');
  if (!colon) return FALSE;
  const CHAR16 *rest = colon + 1;
  return rest[0] == 0 || ((rest[0] == u'\\' || rest[0] == u'/') && rest[1] == 0);
}

// Whether the current directory is Directory or lies below it.
BOOLEAN HoldsCurrentDirectory(const CHAR16 *Directory) { return PathIsWithin(GetCurDir(nullptr), Directory); }

// Yes to the subtree prompt for FullName.
BOOLEAN ConfirmSubtree(const CHAR16 *FullName) {
  Print(Level2Msg::STR_RM_CONFIRM_TREE, FullName);
  void *response = nullptr;
  EFI_STATUS status = PromptTextForResponse(PromptYesNo, nullptr, &response);
  OwnedPool<ShellPromptResponse> answer(static_cast<ShellPromptResponse *>(response));
  return !EFI_ERROR(status) && answer && *answer == ResponseYes;
}

SHELL_STATUS DeleteTree(const CHAR16 *FullName, const EFI_FILE_INFO *Info, SHELL_FILE_HANDLE Handle,
                        BOOLEAN Quiet);

// Deletes every child of the directory open as Handle (after the prompt
// when there are any and not Quiet).
SHELL_STATUS DeleteChildren(const CHAR16 *FullName, SHELL_FILE_HANDLE Handle, BOOLEAN Quiet) {
  OwnedFileList children;
  if (EFI_ERROR(FindFilesInDir(Handle, &children.List))) return SHELL_DEVICE_ERROR;
  BOOLEAN empty = TRUE;
  if (children.List) {
    for (EFI_LIST_ENTRY *link = children.List->Link.ForwardLink; link != &children.List->Link; link = link->ForwardLink)
      if (!IsDotName(FileListEntry(link)->FileName)) empty = FALSE;
  }
  if (empty) return SHELL_SUCCESS;
  if (!Quiet && !ConfirmSubtree(FullName)) return SHELL_ABORTED;
  for (EFI_LIST_ENTRY *link = children.List->Link.ForwardLink; link != &children.List->Link; link = link->ForwardLink) {
    EFI_SHELL_FILE_INFO *child = FileListEntry(link);
    if (IsDotName(child->FileName)) continue;
    if (IsExecutionBreakPending()) return SHELL_ABORTED;
    OwnedPool<CHAR16> childName(StrDup(child->FullName));
    if (!childName) return SHELL_OUT_OF_RESOURCES;
    if (!StrChr(childName.get(), u':')) {
      const CHAR16 *colon = StrChr(FullName, u':');
      UINTN mapLength = colon ? static_cast<UINTN>(colon - FullName) + 1 : 0;
      TextBuilder qualified;
      qualified.Append(FullName, mapLength);
      qualified.Append(childName.get());
      childName.reset(qualified.Take());
      if (!childName) return SHELL_OUT_OF_RESOURCES;
    }
    SHELL_FILE_HANDLE childHandle = nullptr;
    EFI_STATUS status = OpenFileByName(childName.get(), &childHandle, EFI_FILE_MODE_READ);
    if (EFI_ERROR(status)) return static_cast<SHELL_STATUS>(status & ~EFI_MAX_BIT);
    SHELL_STATUS result = DeleteTree(childName.get(), child->Info, childHandle, Quiet);
    if (result != SHELL_SUCCESS) return result;
  }
  return SHELL_SUCCESS;
}

// Deletes FullName, open for reading as Handle (taken over: closed on every
// path), and everything below it.
SHELL_STATUS DeleteTree(const CHAR16 *FullName, const EFI_FILE_INFO *Info, SHELL_FILE_HANDLE Handle,
                        BOOLEAN Quiet) {
  OwnedPool<EFI_FILE_INFO> ownInfo;
  if (!Info) {
    ownInfo.reset(GetFileInfo(Handle));
    Info = ownInfo.get();
  }
  if (!Info) {
    CloseFile(Handle);
    Print(Level2Msg::STR_RM_DELETE_FAIL, EFI_DEVICE_ERROR);
    return SHELL_ACCESS_DENIED;
  }
  if (Info->Attribute & EFI_FILE_READ_ONLY) {
    CloseFile(Handle);
    Print(Level2Msg::STR_RM_READ_ONLY, kName, FullName);
    return SHELL_ACCESS_DENIED;
  }
  if (IsDirectoryInfo(Info)) {
    SHELL_STATUS result = DeleteChildren(FullName, Handle, Quiet);
    if (result != SHELL_SUCCESS) {
      CloseFile(Handle);
      return result;
    }
  }
  CloseFile(Handle);
  if (!Quiet) Print(Level2Msg::STR_RM_DELETING, FullName);
  SHELL_FILE_HANDLE writable = nullptr;
  EFI_STATUS status = OpenFileByName(FullName, &writable, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE);
  if (!EFI_ERROR(status)) status = DeleteFile(writable);
  if (EFI_ERROR(status)) {
    Print(Level2Msg::STR_RM_DELETE_FAIL, status);
    return SHELL_ACCESS_DENIED;
  }
  if (!Quiet) Print(Level2Msg::STR_RM_DELETE_DONE);
  return SHELL_SUCCESS;
}

SHELL_STATUS RunRm(const ParsedArgs *Args) {
  UINTN count = ArgsCount(Args);
  if (count < 2) {
    Print(Level2Msg::STR_GEN_TOO_FEW, kName);
    return SHELL_INVALID_PARAMETER;
  }
  BOOLEAN quiet = ArgsHasFlag(Args, u"-q");
  OwnedFileList entries;
  for (UINTN i = 1; i < count; ++i) {
    const CHAR16 *argument = ArgsPositional(Args, i);
    if (EFI_ERROR(OpenMatchingFiles(argument, EFI_FILE_MODE_READ, &entries.List))) {
      Print(Level2Msg::STR_RM_NOT_FOUND, kName, argument);
      return SHELL_NOT_FOUND;
    }
  }
  SHELL_STATUS result = SHELL_SUCCESS;
  for (EFI_LIST_ENTRY *link = entries.List->Link.ForwardLink; link != &entries.List->Link; link = link->ForwardLink) {
    EFI_SHELL_FILE_INFO *entry = FileListEntry(link);
    if (IsDotName(entry->FileName)) continue;
    if (IsExecutionBreakPending()) return SHELL_ABORTED;
    if (EFI_ERROR(entry->Status)) {
      Print(Level2Msg::STR_RM_OPEN_FAIL, entry->Status);
      return SHELL_ACCESS_DENIED;
    }
    BOOLEAN directory = entry->Info && IsDirectoryInfo(entry->Info);
    if (IsMappingRoot(entry->FullName) || (directory && HoldsCurrentDirectory(entry->FullName))) {
      Print(Level2Msg::STR_RM_INVALID_TARGET, entry->FullName);
      return SHELL_INVALID_PARAMETER;
    }
    SHELL_FILE_HANDLE handle = entry->Handle;
    entry->Handle = nullptr;
    result = DeleteTree(entry->FullName, entry->Info, handle, quiet);
  }
  return result;
}
}  // namespace

SHELL_STATUS ShellCommandRunRm(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kRm, Level2Msg::STR_GEN_PROBLEM, RunRm);
}
