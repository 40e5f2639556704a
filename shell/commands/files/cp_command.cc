// cp: copies files and (with -r) directory trees to a destination.
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "firmware/shell.h"
#include "shell/commands/files/file_copy.h"
#include "shell/core/command_handlers.h"
#include "shell/services/command_run.h"
#include "shell/services/mapping.h"
#include "shell/services/messages.h"
#include "shell/services/shell_protocol.h"
#include "shell/services/text_util.h"

namespace {
const ArgTableEntry kCpFlags[] = {{u"-r", KindSwitch}, {u"-q", KindSwitch}, {nullptr, KindEnd}};
constexpr const CHAR16 *kName = u"cp";
constexpr CommandSpec kCp = {.Name = kName, .Flags = kCpFlags};

// Resolves the destination through a file list: one match stands for its
// full name, several are ambiguous, none leave the text as it is.
SHELL_STATUS CopyToDestination(EFI_SHELL_FILE_INFO *Sources, const CHAR16 *Destination, CopyOptions &Options) {
  EFI_SHELL_FILE_INFO *matches = nullptr;
  OpenMatchingFiles(Destination, EFI_FILE_MODE_READ, &matches);
  OwnedPool<CHAR16> resolved;
  if (matches) {
    auto *first = reinterpret_cast<EFI_SHELL_FILE_INFO *>(matches->Link.ForwardLink);
    SHELL_STATUS refused = SHELL_SUCCESS;
    if (first->Link.ForwardLink != &matches->Link) {
      Print(Level2Msg::STR_CP_DEST_AMBIGUOUS, kName, Destination);
      refused = SHELL_INVALID_PARAMETER;
    } else if (first->Info && (first->Info->Attribute & EFI_FILE_READ_ONLY)) {
      Print(Level2Msg::STR_CP_DEST_READ_ONLY, kName);
      refused = SHELL_ACCESS_DENIED;
    } else {
      resolved.reset(StrDup(first->FullName));
      if (!resolved) {
        Print(Level2Msg::STR_CP_NO_MEMORY, kName);
        refused = SHELL_OUT_OF_RESOURCES;
      }
    }
    FreeFileList(&matches);
    if (refused != SHELL_SUCCESS) return refused;
  }
  return CopyFileList(Sources, resolved ? resolved.get() : Destination, Options, TRUE);
}

SHELL_STATUS RunCp(const ParsedArgs *Args) {
  UINTN count = ArgsCount(Args) - 1;
  if (count == 0) {
    Print(Level2Msg::STR_GEN_TOO_FEW, kName);
    return SHELL_INVALID_PARAMETER;
  }
  CopyOptions options = {.Command = kName,
                         .Silent = ArgsHasFlag(Args, u"-q") || BatchIsActive(),
                         .Recursive = ArgsHasFlag(Args, u"-r")};
  OwnedPool<CHAR16> destination;
  if (count == 1) {
    const CHAR16 *cwd = GetCurDir(nullptr);
    if (!cwd) {
      Print(Level2Msg::STR_CP_NO_CWD, kName);
      return SHELL_INVALID_PARAMETER;
    }
    destination.reset(StrDup(cwd));
  } else {
    destination.reset(StrDup(ArgsPositional(Args, count)));
    if (destination) CleanPath(destination.get());
  }
  if (!destination) {
    Print(Level2Msg::STR_CP_NO_MEMORY, kName);
    return SHELL_OUT_OF_RESOURCES;
  }
  // Sources are opened for reading only, so read-only files and volumes copy.
  EFI_SHELL_FILE_INFO *sources = nullptr;
  UINTN last = count == 1 ? 1 : count - 1;
  for (UINTN i = 1; i <= last && !IsExecutionBreakPending(); ++i) {
    const CHAR16 *source = ArgsPositional(Args, i);
    if (EFI_ERROR(OpenMatchingFiles(source, EFI_FILE_MODE_READ, &sources))) {
      if (sources) FreeFileList(&sources);
      Print(Level2Msg::STR_CP_FILE_NOT_FOUND, kName, source);
      return SHELL_NOT_FOUND;
    }
  }
  SHELL_STATUS result = SHELL_ABORTED;
  if (sources) {
    if (!IsExecutionBreakPending()) result = CopyToDestination(sources, destination.get(), options);
    FreeFileList(&sources);
  }
  return IsExecutionBreakPending() ? SHELL_ABORTED : result;
}
}  // namespace

SHELL_STATUS ShellCommandRunCp(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kCp, Level2Msg::STR_GEN_PROBLEM, RunCp);
}
