// Dispatch: built-in and dynamic commands, scripts, EFI images, Execute.
#include "shell/core/dispatch.h"
#include "firmware/loaded_image.h"
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "firmware/shell_dynamic_command.h"
#include "shell/core/command_line.h"
#include "shell/core/command_line_block.h"
#include "shell/core/environment.h"
#include "shell/core/line_scratch.h"
#include "shell/core/script_runner.h"
#include "shell/core/shell_state.h"
#include "shell/services/file_handles.h"
#include "shell/services/guids.h"
#include "shell/services/mapping_device_path.h"
#include "shell/services/messages.h"
#include "shell/services/text_util.h"

namespace {
// A copy of Line without each ^ that stands directly before a #.
CHAR16 *CopyKeepingComments(const CHAR16 *Line) {
  CHAR16 *copy = StrDup(Line);
  if (!copy) return nullptr;
  UINTN o = 0;
  for (UINTN i = 0; copy[i]; ++i) {
    // "echo ^#a" becomes "echo #a". Of "^^#" the first caret stays, because a caret follows it.
    // Writing in place works since o does not pass i.
    if (copy[i] == u'^' && copy[i + 1] == u'#') continue;
    copy[o++] = copy[i];
  }
  copy[o] = 0;
  return copy;
}

// New path: First without its end node, then Second (caller frees), or null.
EFI_DEVICE_PATH_PROTOCOL *JoinDevicePaths(const EFI_DEVICE_PATH_PROTOCOL *First,
                                          const EFI_DEVICE_PATH_PROTOCOL *Second) {
  UINTN first = DevicePathSize(First), second = DevicePathSize(Second);
  // An end node takes 4 bytes, so a shorter path cannot be complete. Sizes 30 and 20 give 26 + 20
  // = 46 bytes, with the end node of Second closing the result.
  if (first < 4 || second < 4) return nullptr;
  UINT8 *joined = static_cast<UINT8 *>(rt::Allocate(first - 4 + second));
  if (!joined) return nullptr;
  const UINT8 *a = reinterpret_cast<const UINT8 *>(First);
  const UINT8 *b = reinterpret_cast<const UINT8 *>(Second);
  for (UINTN i = 0; i < first - 4; ++i) joined[i] = a[i];
  for (UINTN i = 0; i < second; ++i) joined[first - 4 + i] = b[i];
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(joined);
}

// Shell codes are the EFI codes without the error bit: 2 becomes EFI_MAX_BIT | 2, which is
// EFI_INVALID_PARAMETER.
EFI_STATUS AsCommandStatus(SHELL_STATUS Status) {
  return Status == SHELL_SUCCESS ? EFI_SUCCESS : (EFI_MAX_BIT | static_cast<EFI_STATUS>(Status));
}

// Returns EFI_SUCCESS even when the command fails in an ordinary way; the failure is then visible
// through CommandStatus and the recorded last error.
EFI_STATUS RunInternal(const CHAR16 *Name, const CHAR16 *Line, EFI_STATUS *CommandStatus) {
  EFI_SHELL_PARAMETERS_PROTOCOL *p = ShellState.ShellParameters;
  bool escapedComment = StrStr(Line, u"^#") != nullptr;
  CHAR16 *copy = escapedComment ? CopyKeepingComments(Line) : nullptr;
  if (!copy && escapedComment) return EFI_OUT_OF_RESOURCES;
  CHAR16 **argv = nullptr;
  UINTN argc = 0;
  // One block: the arguments stay with this call (handlers only read them).
  EFI_STATUS status = SplitCommandLineScratch(copy ? copy : Line, TRUE, &argv, &argc);
  rt::Free(copy);
  if (EFI_ERROR(status)) return status;
  // Handlers find their arguments in the shared parameters. The old ones are kept on the stack, so
  // a command that runs another gets its own back afterwards.
  CHAR16 **oldArgv = p->Argv;
  UINTN oldArgc = p->Argc;
  p->Argv = argv;
  p->Argc = argc;

  SHELL_STATUS shellStatus = SHELL_SUCCESS;
  bool ran = true;
  // A built-in command wins over a dynamic one of the same name.
  const CommandRecord *record = FindCommandRecord(Name);
  if (record) {
    shellStatus = record->Handler(nullptr, rt::gST);
  } else if (EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *dynamic = LookUpDynamicCommand(Name)) {
    shellStatus = dynamic->Handler(dynamic, rt::gST, p, ShellState.ShellProtocol);
  } else {
    ran = false;
  }
  // The old arguments go back before the block is returned, so the parameters do not point into
  // released scratch memory.
  p->Argv = oldArgv;
  p->Argc = oldArgc;
  ReturnScratch(argv);
  if (!ran) return EFI_NOT_FOUND;

  shellStatus &= 0xFFFFFFFFu;
  if (CommandStatus) *CommandStatus = AsCommandStatus(shellStatus);
  // Dynamic commands have no flag: their status is recorded like most
  // built-in commands'.
  if (!record || record->CanAffectLastError) RecordLastError(shellStatus);
  // While an exit is pending, the command's status is passed up as it is, without the error bit.
  if (ExitRequest.ExitPending) return shellStatus;
  // EFI_ABORTED stops the caller: a failed script control command leaves no valid place to go on
  // from, and SHELL_ABORTED ends a running script.
  if ((shellStatus != SHELL_SUCCESS && IsScriptControlCommand(Name)) ||
      (IsScriptRunning() && shellStatus == SHELL_ABORTED))
    return EFI_ABORTED;
  return EFI_SUCCESS;
}

// A name with a colon that is already a file is taken as it stands; the rest goes through
// FindCommandFile. The caller frees the result.
CHAR16 *FindScriptOrImage(const CHAR16 *Name) {
  if (StrChr(Name, u':') && IsFilePath(Name) == EFI_SUCCESS) return StrDup(Name);
  return FindCommandFile(Name);
}

}  // namespace

void ReportUnrecognizedCommand(const CHAR16 *Name) {
  Print(ShellCoreMsg::STR_SHELL_NOT_FOUND, Name);
  RecordLastError(SHELL_NOT_FOUND);
}

void ShowLineError(EFI_STATUS Status) {
  RunningScript *script = CurrentScript();
  if (script && script->CurrentLine) {
    Print(ShellCoreMsg::STR_SHELL_SCRIPT_ERROR, Status, static_cast<int>(script->CurrentLine->LineNumber));
  } else {
    Print(ShellCoreMsg::STR_SHELL_COMMAND_ERROR, Status);
  }
}

EFI_STATUS DispatchCommand(CommandKind Kind, const CHAR16 *Name, const CHAR16 *Line,
                           EFI_STATUS *CommandStatus) {
  if (Kind == CommandKindInternal) return RunInternal(Name, Line, CommandStatus);
  CHAR16 *found = FindScriptOrImage(Name);
  // A directory is treated like a missing file. The return value is still EFI_SUCCESS because the
  // problem has been reported here, and CommandStatus holds EFI_NOT_FOUND.
  if (!found || IsDirectoryPath(found) == EFI_SUCCESS) {
    rt::Free(found);
    ReportUnrecognizedCommand(Name);
    if (CommandStatus) *CommandStatus = EFI_NOT_FOUND;
    return EFI_SUCCESS;
  }
  EFI_STATUS status;
  if (Kind == CommandKindScript) {
    status = RunScriptByName(found, nullptr, Line, ShellState.ShellParameters);
    if (CommandStatus) *CommandStatus = status;
    rt::Free(found);
    return status;
  }
  EFI_SHELL_PROTOCOL *shell = ShellState.ShellProtocol;
  EFI_DEVICE_PATH_PROTOCOL *path =
      shell && shell->GetDevicePathFromFilePath ? shell->GetDevicePathFromFilePath(found) : nullptr;
  rt::Free(found);
  if (!path) return EFI_OUT_OF_RESOURCES;
  EFI_STATUS startStatus = EFI_SUCCESS;
  EFI_HANDLE parent = rt::gImageHandle;
  status = ExecuteImage(&parent, path, Line, nullptr, &startStatus);
  rt::Free(path);
  // A failure to run the image takes precedence over the image's own result. The low 32 bits drop
  // the error bit, so EFI_NOT_FOUND is recorded as 14.
  UINT64 code = (EFI_ERROR(status) ? status : startStatus) & 0xFFFFFFFFu;
  if (CommandStatus) *CommandStatus = code;
  RecordLastError(code);
  return status;
}

namespace {
// The image's Argv/Argc from its command line, Argv[0] the image's file
// path when the shell can tell it. *Parameters owns what it gets (FreeArgv).
EFI_STATUS SplitImageArguments(CHAR16 *CommandLine, EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                               EFI_SHELL_PARAMETERS_PROTOCOL *Parameters) {
  EFI_STATUS status = SplitCommandLine(CommandLine, TRUE, &Parameters->Argv, &Parameters->Argc);
  if (EFI_ERROR(status)) return status;
  EFI_SHELL_PROTOCOL *shell = ShellState.ShellProtocol;
  CHAR16 *imagePath =
      shell && shell->GetFilePathFromDevicePath ? shell->GetFilePathFromDevicePath(DevicePath) : nullptr;
  if (!imagePath) return EFI_SUCCESS;
  if (Parameters->Argc == 0) {
    Parameters->Argv = static_cast<CHAR16 **>(rt::AllocateZero(sizeof(CHAR16 *)));
    if (Parameters->Argv) Parameters->Argc = 1;
  }
  if (!Parameters->Argv) {
    rt::Free(imagePath);
    return EFI_OUT_OF_RESOURCES;
  }
  rt::Free(Parameters->Argv[0]);
  Parameters->Argv[0] = imagePath;
  return EFI_SUCCESS;
}
}  // namespace

EFI_STATUS ExecuteImage(EFI_HANDLE *ParentImageHandle, EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                        const CHAR16 *CommandLine, CHAR16 *const *Environment,
                        EFI_STATUS *StartStatus) {
  if (!ParentImageHandle || !DevicePath || !CommandLine) return EFI_INVALID_PARAMETER;
  OwnedPool<CHAR16> copy(CopyKeepingComments(CommandLine));
  if (!copy) return EFI_OUT_OF_RESOURCES;
  EFI_HANDLE image = nullptr;
  EFI_STATUS status = rt::gBS->LoadImage(FALSE, *ParentImageHandle, DevicePath, nullptr, 0, &image);
  EFI_LOADED_IMAGE_PROTOCOL *loaded = nullptr;
  ListEntry saved;
  InitList(&saved);
  bool environmentSaved = false;
  EFI_SHELL_PARAMETERS_PROTOCOL parameters = {};
  if (EFI_ERROR(status)) goto finish;
  status = rt::gBS->HandleProtocol(image, &gLoadedImageGuid, reinterpret_cast<VOID **>(&loaded));
  if (EFI_ERROR(status) || loaded->ImageCodeType != EfiLoaderCode) {
    if (!EFI_ERROR(status)) Print(ShellCoreMsg::STR_SHELL_IMAGE_NOT_APP);
    // The image did not run: its status says so.
    if (StartStatus) *StartStatus = EFI_UNSUPPORTED;
    rt::gBS->UnloadImage(image);
    return EFI_ERROR(status) ? status : EFI_SUCCESS;
  }
  loaded->LoadOptions = copy.get();
  loaded->LoadOptionsSize = static_cast<UINT32>(StrSize(copy.get()));

  if (Environment) {
    status = LoadEnvironment(&saved);
    if (EFI_ERROR(status)) goto finish;
    environmentSaved = true;
    status = ReplaceEnvironment(Environment);
    // The store changed under the in-memory mirror: reload it, so that
    // lookups and expansion see the temporary environment.
    if (!EFI_ERROR(status)) status = InitializeEnvironment();
    if (EFI_ERROR(status)) goto finish;
  }
  status = SplitImageArguments(copy.get(), DevicePath, &parameters);
  if (EFI_ERROR(status)) goto finish;
  if (EFI_SHELL_PARAMETERS_PROTOCOL *own = ShellState.ShellParameters) {
    parameters.StdIn = own->StdIn;
    parameters.StdOut = own->StdOut;
    parameters.StdErr = own->StdErr;
  }
  status = rt::gBS->InstallProtocolInterface(&image, &gShellParametersGuid, EFI_NATIVE_INTERFACE, &parameters);
  if (EFI_ERROR(status)) goto finish;
  {
    EFI_STATUS started = rt::gBS->StartImage(image, nullptr, nullptr);
    if (StartStatus) *StartStatus = started;
  }
  rt::gBS->UninstallProtocolInterface(image, &gShellParametersGuid, &parameters);
  image = nullptr;  // StartImage ended it

finish:
  // An image that did not start goes before the arguments and the
  // environment it was given.
  if (EFI_ERROR(status) && image) rt::gBS->UnloadImage(image);
  FreeArgv(parameters.Argv, parameters.Argc);
  if (environmentSaved) {
    RestoreEnvironment(&saved);
    InitializeEnvironment();
  }
  return status;
}

EFI_STATUS EFIAPI Execute(EFI_HANDLE *ParentImageHandle, CHAR16 *CommandLine, CHAR16 **Environment,
                          EFI_STATUS *StatusCode) {
  if (!CommandLine) return EFI_INVALID_PARAMETER;
  bool nestingOff = false;
  // The startup flag alone is not enough: the line runs in this shell if the variable nonesting is
  // also "True", in either case of letters. Otherwise a new shell is started.
  if (ShellState.StartupFlags.NestingOff) {
    const CHAR16 *value = ShellState.ShellProtocol ? ShellState.ShellProtocol->GetEnv(u"nonesting") : nullptr;
    nestingOff = value && StriCmp(value, u"True") == 0;
  }
  if (!nestingOff) {
    if (!ParentImageHandle) return EFI_INVALID_PARAMETER;
    EFI_DEVICE_PATH_PROTOCOL *shellPath = nullptr;
    if (ShellState.ShellImageDevicePath && ShellState.ShellImageFilePath)
      shellPath = JoinDevicePaths(ShellState.ShellImageDevicePath, ShellState.ShellImageFilePath);
    if (!shellPath) return EFI_OUT_OF_RESOURCES;
    static const CHAR16 kPrefix[] = u"Shell.efi -_exit ";
    // The prefix counts 17 characters without its terminator, so "ls" needs 17 + 2 + 1 = 20. The
    // second copy loop runs to i == length to bring the terminator along.
    UINTN prefix = sizeof(kPrefix) / sizeof(CHAR16) - 1;
    UINTN length = StrLen(CommandLine);
    CHAR16 *line = static_cast<CHAR16 *>(rt::Allocate((prefix + length + 1) * sizeof(CHAR16)));
    if (!line) {
      rt::Free(shellPath);
      return EFI_OUT_OF_RESOURCES;
    }
    for (UINTN i = 0; i < prefix; ++i) line[i] = kPrefix[i];
    for (UINTN i = 0; i <= length; ++i) line[prefix + i] = CommandLine[i];
    EFI_STATUS status = ExecuteImage(ParentImageHandle, shellPath, line, Environment, StatusCode);
    rt::Free(line);
    rt::Free(shellPath);
    return status;
  }
  ListEntry saved;
  InitList(&saved);
  bool environmentSaved = false;
  if (Environment) {
    // Nothing has changed if this fails, so it returns directly; later failures must restore
    // first.
    EFI_STATUS status = LoadEnvironment(&saved);
    if (EFI_ERROR(status)) return status;
    environmentSaved = true;
    status = ReplaceEnvironment(Environment);
    if (!EFI_ERROR(status)) status = InitializeEnvironment();
    if (EFI_ERROR(status)) {
      RestoreEnvironment(&saved);
      InitializeEnvironment();
      return status;
    }
  }
  // ParentImageHandle is not used on this path, so it may be null here.
  EFI_STATUS status = RunCommandLine(CommandLine, StatusCode);
  if (environmentSaved) {
    RestoreEnvironment(&saved);
    InitializeEnvironment();
  }
  return status;
}
