// touch: sets the modification and last-access times of files (with -r of
// whole trees) to the current time.
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "firmware/shell.h"
#include "firmware/system_table.h"
#include "shell/core/command_handlers.h"
#include "shell/core/shell_state.h"
#include "shell/services/command_run.h"
#include "shell/services/mapping.h"
#include "shell/services/messages.h"
#include "shell/services/shell_protocol.h"

namespace {
const ArgTableEntry kTouchFlags[] = {{u"-r", KindSwitch}, {nullptr, KindEnd}};
constexpr const CHAR16 *kName = u"touch";
constexpr CommandSpec kTouch = {.Name = kName, .Flags = kTouchFlags};

EFI_STATUS TouchEntry(SHELL_FILE_HANDLE Handle, const CHAR16 *Name, BOOLEAN Recursive);

// Every child of the directory Handle but "." and "..", depth first; the
// first failure ends the walk.
EFI_STATUS TouchChildren(SHELL_FILE_HANDLE Handle) {
  EFI_SHELL_FILE_INFO *children = nullptr;
  EFI_STATUS status = FindFilesInDir(Handle, &children);
  if (EFI_ERROR(status)) return status;
  if (!children) return EFI_SUCCESS;
  for (EFI_LIST_ENTRY *link = children->Link.ForwardLink; link != &children->Link && !EFI_ERROR(status);
       link = link->ForwardLink) {
    auto *child = reinterpret_cast<EFI_SHELL_FILE_INFO *>(link);
    if (IsDotName(child->FileName)) continue;
    SHELL_FILE_HANDLE file = nullptr;
    if (EFI_ERROR(OpenFileByName(child->FullName, &file, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE))) {
      Print(Level3Msg::STR_GEN_FILE_OPEN_FAIL, kName, child->FullName);
      status = EFI_ACCESS_DENIED;
      break;
    }
    status = TouchEntry(file, child->FullName, TRUE);
    CloseFile(file);
    if (EFI_ERROR(status) && status != EFI_ACCESS_DENIED)
      Print(Level3Msg::STR_GEN_FILE_OPEN_FAIL, kName, child->FullName);
  }
  FreeFileList(&children);
  return status;
}

EFI_STATUS TouchEntry(SHELL_FILE_HANDLE Handle, const CHAR16 *Name, BOOLEAN Recursive) {
  OwnedPool<EFI_FILE_INFO> info(GetFileInfo(Handle));
  if (!info) return EFI_OUT_OF_RESOURCES;
  if (info->Attribute & EFI_FILE_READ_ONLY) {
    Print(Level3Msg::STR_GEN_FILE_OPEN_FAIL, kName, Name);
    return EFI_ACCESS_DENIED;
  }
  EFI_TIME now = {};
  EFI_STATUS status = rt::gRT->GetTime(&now, nullptr);
  if (EFI_ERROR(status)) {
    // Nothing is written for this entry; the command's result stays.
    Print(Level3Msg::STR_TOUCH_NO_CLOCK, kName, Name, status);
  } else {
    info->ModificationTime = now;
    info->LastAccessTime = now;
    status = SetFileInfo(Handle, info.get());
    if (EFI_ERROR(status)) return status;
  }
  if (Recursive && (info->Attribute & EFI_FILE_DIRECTORY)) return TouchChildren(Handle);
  return EFI_SUCCESS;
}

SHELL_STATUS RunTouch(const ParsedArgs *Args) {
  if (ArgsCount(Args) < 2) {
    Print(Level3Msg::STR_GEN_TOO_FEW, kName);
    return SHELL_INVALID_PARAMETER;
  }
  BOOLEAN recursive = ArgsHasFlag(Args, u"-r");
  SHELL_STATUS result = SHELL_SUCCESS;
  for (UINTN i = 1; i < ArgsCount(Args) && !IsExecutionBreakPending(); ++i) {
    const CHAR16 *argument = ArgsPositional(Args, i);
    EFI_SHELL_FILE_INFO *list = nullptr;
    // Matches that could not be opened for writing (read-only files) stay in
    // the list and are reported one by one below.
    if (EFI_ERROR(OpenMatchingFiles(argument, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, &list)) && !list) {
      Print(Level3Msg::STR_GEN_PARAM_INV, kName, argument);
      result = SHELL_NOT_FOUND;
      break;
    }
    for (EFI_LIST_ENTRY *link = list->Link.ForwardLink; link != &list->Link && !IsExecutionBreakPending();
         link = link->ForwardLink) {
      auto *entry = reinterpret_cast<EFI_SHELL_FILE_INFO *>(link);
      BOOLEAN opened = !EFI_ERROR(entry->Status) && entry->Handle;
      EFI_STATUS status = opened ? TouchEntry(entry->Handle, entry->FullName, recursive) : EFI_NOT_FOUND;
      // A read-only entry has been reported by TouchEntry already.
      if (EFI_ERROR(status) && status != EFI_ACCESS_DENIED) {
        Print(Level3Msg::STR_GEN_FILE_OPEN_FAIL, kName, entry->FileName);
        result = SHELL_NOT_FOUND;
      }
    }
    FreeFileList(&list);
  }
  return IsExecutionBreakPending() ? SHELL_ABORTED : result;
}
}  // namespace

SHELL_STATUS ShellCommandRunTouch(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kTouch, Level3Msg::STR_GEN_PROBLEM, RunTouch);
}
