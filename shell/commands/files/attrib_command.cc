// attrib: shows the attributes of files and directories, or sets and clears
// the archive, system, hidden and read-only bits.
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "firmware/shell.h"
#include "firmware/simple_file_system.h"
#include "shell/core/command_handlers.h"
#include "shell/core/shell_state.h"
#include "shell/services/command_run.h"
#include "shell/services/mapping.h"
#include "shell/services/messages.h"
#include "shell/services/shell_protocol.h"

namespace {
const ArgTableEntry kAttribFlags[] = {
    {u"-a", KindSwitch}, {u"+a", KindSwitch}, {u"-s", KindSwitch}, {u"+s", KindSwitch},
    {u"-h", KindSwitch}, {u"+h", KindSwitch}, {u"-r", KindSwitch}, {u"+r", KindSwitch},
    {nullptr, KindEnd},
};
constexpr const CHAR16 *kName = u"attrib";
constexpr CommandSpec kAttrib = {.Name = kName, .Flags = kAttribFlags, .ParseFailed = SHELL_OUT_OF_RESOURCES};

struct AttributeFlag {
  const CHAR16 *Add;
  const CHAR16 *Clear;
  UINT64 Bit;
};
constexpr AttributeFlag kAttributeFlags[] = {
    {u"+a", u"-a", EFI_FILE_ARCHIVE},
    {u"+s", u"-s", EFI_FILE_SYSTEM},
    {u"+h", u"-h", EFI_FILE_HIDDEN},
    {u"+r", u"-r", EFI_FILE_READ_ONLY},
};

// Walks the entries of one file argument's list; Visit returns FALSE to stop.
template <typename Visitor>
void ForEachEntry(EFI_SHELL_FILE_INFO *List, Visitor Visit) {
  for (EFI_LIST_ENTRY *link = List->Link.ForwardLink; link != &List->Link; link = link->ForwardLink)
    if (!Visit(reinterpret_cast<EFI_SHELL_FILE_INFO *>(link))) return;
}

// Opens one argument as a file list (*List the caller's, FreeFileList);
// prints the open failure.
BOOLEAN OpenArgument(const CHAR16 *Argument, EFI_SHELL_FILE_INFO **List) {
  *List = nullptr;
  if (!EFI_ERROR(OpenMatchingFiles(Argument, EFI_FILE_MODE_READ, List))) return TRUE;
  if (*List) FreeFileList(List);
  Print(Level2Msg::STR_GEN_FILE_OPEN_FAIL, kName, Argument);
  return FALSE;
}

// Attribute = Add | (Attribute & ~Clear), read-only cleared first when it
// is to be cleared so that a read-only entry can be changed.
EFI_STATUS ChangeAttributes(EFI_SHELL_FILE_INFO *Entry, UINT64 Add, UINT64 Clear) {
  EFI_SHELL_PROTOCOL *shell = ShellState.ShellProtocol;
  OwnedPool<EFI_FILE_INFO> info(shell->GetFileInfo(Entry->Handle));
  if (!info) return EFI_DEVICE_ERROR;
  if (Clear & EFI_FILE_READ_ONLY) {
    info->Attribute &= ~static_cast<UINT64>(EFI_FILE_READ_ONLY);
    EFI_STATUS status = shell->SetFileInfo(Entry->Handle, info.get());
    if (EFI_ERROR(status)) return status;
  }
  info->Attribute = Add | (info->Attribute & ~Clear);
  return shell->SetFileInfo(Entry->Handle, info.get());
}

SHELL_STATUS SetAttributes(const ParsedArgs *Args, UINT64 Add, UINT64 Clear) {
  if (Add & Clear) {
    Print(Level2Msg::STR_GEN_PARAM_CONFLICT, kName);
    return SHELL_INVALID_PARAMETER;
  }
  UINTN count = ArgsCount(Args);
  if (count < 2) {
    Print(Level2Msg::STR_GEN_TOO_FEW, kName);
    return SHELL_INVALID_PARAMETER;
  }
  SHELL_STATUS result = SHELL_SUCCESS;
  for (UINTN i = 1; i < count; ++i) {
    const CHAR16 *argument = ArgsPositional(Args, i);
    EFI_SHELL_FILE_INFO *list = nullptr;
    if (!OpenArgument(argument, &list)) {
      result = SHELL_NOT_FOUND;
      continue;
    }
    ForEachEntry(list, [&](EFI_SHELL_FILE_INFO *entry) {
      if (IsDotName(entry->FileName)) return TRUE;
      if (EFI_ERROR(ChangeAttributes(entry, Add, Clear))) {
        Print(Level2Msg::STR_GEN_FILE_ACCESS_ERROR, kName, argument);
        result = SHELL_ACCESS_DENIED;
      }
      return TRUE;
    });
    FreeFileList(&list);
  }
  return result;
}

void PrintEntry(const EFI_SHELL_FILE_INFO *Entry) {
  UINT64 attribute = Entry->Info ? Entry->Info->Attribute : 0;
  auto mark = [attribute](UINT64 Bit, CHAR16 Letter) { return (attribute & Bit) ? Letter : u' '; };
  Print(Level2Msg::STR_ATTRIB_OUTPUT_LINE, mark(EFI_FILE_DIRECTORY, u'D'), mark(EFI_FILE_ARCHIVE, u'A'),
        mark(EFI_FILE_SYSTEM, u'S'), mark(EFI_FILE_HIDDEN, u'H'), mark(EFI_FILE_READ_ONLY, u'R'),
        Entry->FileName);
}

SHELL_STATUS ShowAttributes(const ParsedArgs *Args) {
  UINTN count = ArgsCount(Args);
  SHELL_STATUS result = SHELL_SUCCESS;
  for (UINTN i = 1; i < count || (i == 1 && count < 2); ++i) {
    const CHAR16 *argument = count < 2 ? u"*" : ArgsPositional(Args, i);
    EFI_SHELL_FILE_INFO *list = nullptr;
    if (!OpenArgument(argument, &list)) {
      result = SHELL_NOT_FOUND;
      continue;
    }
    ForEachEntry(list, [&](EFI_SHELL_FILE_INFO *entry) {
      if (IsExecutionBreakPending()) {
        result = SHELL_ABORTED;
        return FALSE;
      }
      PrintEntry(entry);
      return TRUE;
    });
    FreeFileList(&list);
    if (result == SHELL_ABORTED) break;
  }
  return result;
}

SHELL_STATUS RunAttrib(const ParsedArgs *Args) {
  UINT64 add = 0, clear = 0;
  for (const AttributeFlag &flag : kAttributeFlags) {
    if (ArgsHasFlag(Args, flag.Add)) add |= flag.Bit;
    if (ArgsHasFlag(Args, flag.Clear)) clear |= flag.Bit;
  }
  if (add || clear) return SetAttributes(Args, add, clear);
  return ShowAttributes(Args);
}
}  // namespace

SHELL_STATUS ShellCommandRunAttrib(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kAttrib, Level2Msg::STR_GEN_PROBLEM, RunAttrib);
}
