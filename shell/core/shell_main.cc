// The shell's entry point: start-up, the start-up command or script, the
// interactive loop and the clean-up that leaves the firmware's tables as
// they were.
#include "firmware/loaded_image.h"
#include "firmware/runtime/image.h"
#include "firmware/shell.h"
#include "firmware/shell_parameters.h"
#include "firmware/simple_text.h"
#include "shell/core/command_line.h"
#include "shell/core/command_registry.h"
#include "shell/core/console_logger.h"
#include "shell/core/environment.h"
#include "shell/core/line_input.h"
#include "shell/core/line_scratch.h"
#include "shell/core/redirection.h"
#include "shell/core/script_runner.h"
#include "shell/core/shell_keys.h"
#include "shell/core/shell_options.h"
#include "shell/core/shell_state.h"
#include "shell/services/file_handles.h"
#include "shell/services/guids.h"
#include "shell/services/mapping.h"
#include "shell/services/mapping_device_path.h"
#include "shell/services/format.h"
#include "shell/services/messages.h"
#include "shell/services/protocol_names.h"
#include "shell/services/shell_protocol.h"
#include "shell/services/text_builder.h"
#include "shell/services/text_util.h"

namespace {
// What start-up has achieved so far. ImageMain zeroes the record, it and StartAndRun set each flag
// right after the step succeeds, and CleanUp undoes only the flagged steps, so an early return
// needs no unwinding of its own. A new step that must be undone conditionally needs its flag set
// at once, before the next return.
struct StartupRecord {
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *SavedConIn;  // when -noconsolein replaced it
  EFI_HANDLE SavedConsoleInHandle;
  EFI_HANDLE NulInputHandle;
  BOOLEAN ConInReplaced;
  BOOLEAN ParametersInstalled;
  BOOLEAN ProtocolPublished;
  BOOLEAN MessagesRegistered;
  BOOLEAN EnvironmentLoaded;
  BOOLEAN CollationLocated;
};

EFI_SHELL_PROTOCOL *Shell() { return ShellState.ShellProtocol; }

// The load options (when given), else ShellOpt, as a new terminated text;
// null when there is neither (*Status tells a failure).
CHAR16 *ReadCommandLineText(EFI_LOADED_IMAGE_PROTOCOL *Loaded, EFI_STATUS *Status) {
  *Status = EFI_SUCCESS;
  if (Loaded->LoadOptionsSize && Loaded->LoadOptions) {
    // LoadOptionsSize counts bytes. The text may lack a terminator, so the scan stops at a null or
    // at the end: 10 bytes give 5 characters, and a null at index 3 gives length 3.
    UINTN chars = Loaded->LoadOptionsSize / sizeof(CHAR16);
    const CHAR16 *options = static_cast<const CHAR16 *>(Loaded->LoadOptions);
    UINTN length = 0;
    while (length < chars && options[length]) ++length;
    CHAR16 *text = StrnDup(options, length);
    if (!text) *Status = EFI_OUT_OF_RESOURCES;
    return text;
  }
  UINTN size = 0;
  // Asks for the size only: with a size of 0 an existing variable answers EFI_BUFFER_TOO_SMALL and
  // stores the bytes needed in size. EFI_NOT_FOUND just means there is no text and is not reported
  // as a failure.
  EFI_STATUS status = rt::gRT->GetVariable(const_cast<CHAR16 *>(u"ShellOpt"), &gShellVariableGuid, nullptr,
                                           &size, nullptr);
  if (status != EFI_BUFFER_TOO_SMALL) {
    if (status != EFI_NOT_FOUND && EFI_ERROR(status)) *Status = status;
    return nullptr;
  }
  // The extra zeroed character terminates the text even when the variable's data does not.
  CHAR16 *text = static_cast<CHAR16 *>(rt::AllocateZero(size + sizeof(CHAR16)));
  if (!text) {
    *Status = EFI_OUT_OF_RESOURCES;
    return nullptr;
  }
  status = rt::gRT->GetVariable(const_cast<CHAR16 *>(u"ShellOpt"), &gShellVariableGuid, nullptr, &size, text);
  if (EFI_ERROR(status)) {
    rt::Free(text);
    *Status = status;
    return nullptr;
  }
  return text;
}

void PrintBanner() {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = rt::gST->ConOut;
  INTN row = out && out->Mode ? out->Mode->CursorRow : -1;
  PrintAt(0, row, ShellCoreMsg::STR_SHELL_BANNER, u"Interactive",
          static_cast<int>(Shell()->MajorVersion), static_cast<int>(Shell()->MinorVersion));
  Print(ShellCoreMsg::STR_SHELL_SUPPLIER, u"Verdant");
  // The major version is in the high 16 bits and the minor in the low 16: 0x00020046 gives 2 and
  // 70.
  UINT32 revision = rt::gST->Hdr.Revision;
  Print(ShellCoreMsg::STR_SHELL_UEFI_VERSION,
        static_cast<int>(revision >> 16), static_cast<int>(revision & 0xFFFF),
        rt::gST->FirmwareVendor ? rt::gST->FirmwareVendor : u"", rt::gST->FirmwareRevision);
}

EFI_STATUS SetVolatileText(const CHAR16 *Name, const CHAR16 *Format, UINTN A, UINTN B) {
  // The two "%d.%d" callers need at most 24 characters: two signed 32-bit numbers of 11 each, the
  // dot and the terminator.
  CHAR16 text[32];
  FormatText(text, sizeof(text), Format, static_cast<int>(A), static_cast<int>(B));
  return SetEnvVariable(Name, text, TRUE);
}

// Runs after the protocol is published, because the shell version is read from it. A null profile
// list leaves "profiles" unset.
EFI_STATUS SetSpecialVariables() {
  const CHAR16 *profiles = GetProfileNames();
  if (profiles) SetEnvVariable(u"profiles", profiles, TRUE);
  SetEnvVariable(u"uefishellsupport", u"3", TRUE);
  SetVolatileText(u"uefishellversion", u"%d.%d", Shell()->MajorVersion, Shell()->MinorVersion);
  UINT32 revision = rt::gST->Hdr.Revision;
  return SetVolatileText(u"uefiversion", u"%d.%d", revision >> 16, revision & 0xFFFF);
}

// The text of the image's last file-path node without its last element,
// followed by "startup.nsh", after the first map name of the image's device.
CHAR16 *StartupScriptNameNextToImage() {
  if (!ShellState.ShellImageDevicePath || !Shell()->GetMapFromDevicePath) return nullptr;
  // GetMapFromDevicePath moves the pointer it is given past the mapped part, so it gets a local
  // copy and the stored path stays whole for RunStartupScript and for CleanUp to free.
  EFI_DEVICE_PATH_PROTOCOL *walker = ShellState.ShellImageDevicePath;
  const CHAR16 *maps = Shell()->GetMapFromDevicePath(&walker);
  if (!maps) return nullptr;
  // Map names are separated by semicolons and the first one is used: "FS0:;BLK0:" gives "FS0:".
  UINTN mapLength = 0;
  while (maps[mapLength] && maps[mapLength] != u';') ++mapLength;
  TextBuilder text;
  text.Append(maps, mapLength);
  // The file-path nodes' text.
  for (const EFI_DEVICE_PATH_PROTOCOL *node = ShellState.ShellImageFilePath; !text.Failed() && node && !IsDevicePathEndNode(node);
       node = NextDevicePathNode(node)) {
    UINTN length = DevicePathNodeLength(node);
    // A node's header alone is 4 bytes. A smaller length would make the character count below wrap
    // around, and a length of 0 would keep the walk on the same node.
    if (length < 4) break;
    // Only media file-path nodes (subtype 4) hold name text; their strings are joined in order.
    if (node->Type != MEDIA_DEVICE_PATH || node->SubType != 4) continue;
    const UINT8 *bytes = reinterpret_cast<const UINT8 *>(node) + 4;
    UINTN chars = (length - 4) / 2;
    for (UINTN i = 0; i < chars; ++i) {
      // Read byte by byte, low byte first, because device path nodes need not be aligned for
      // CHAR16 access.
      CHAR16 c = static_cast<CHAR16>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
      if (!c) break;
      text.AppendChar(c);
    }
  }
  // Drop the image's own name.
  UINTN length = text.Length();
  while (length && text.Text()[length - 1] != u'\\' && text.Text()[length - 1] != u':') --length;
  text.Truncate(length);
  if (length && text.Text()[length - 1] != u'\\') text.AppendChar(u'\\');
  text.Append(u"startup.nsh");
  return text.Take();
}

// Countdown, then startup.nsh: next to the image, by device path, or along
// the path.
EFI_STATUS RunStartupScript() {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = rt::gST->ConOut;
  EFI_INPUT_KEY key = {};
  bool keyRead = false;
  if (ShellState.DelaySeconds) {
    out->EnableCursor(out, FALSE);
    // The key is polled once after each one-second stall (Stall counts microseconds), so a key
    // press takes effect at the end of the current second. With console input off nothing is
    // polled and the countdown runs to its end.
    for (UINT64 left = ShellState.DelaySeconds; left > 0 && !keyRead; --left) {
      PrintAt(0, out->Mode ? out->Mode->CursorRow : -1, ShellCoreMsg::STR_SHELL_STARTUP_COUNTDOWN, static_cast<int>(left));
      rt::gBS->Stall(1000000);
      if (!ShellState.StartupFlags.ConsoleInOff && rt::gST->ConIn &&
          rt::gST->ConIn->ReadKeyStroke(rt::gST->ConIn, &key) == EFI_SUCCESS)
        keyRead = true;
    }
    Print(ShellCoreMsg::STR_SHELL_LINE_END);
    out->EnableCursor(out, TRUE);
  }
  // Only a plain Esc cancels the script; any other key just ends the countdown early.
  if (keyRead && key.ScanCode == SCAN_ESC && key.UnicodeChar == 0) return EFI_SUCCESS;

  EFI_FILE_PROTOCOL *file = nullptr;
  CHAR16 *name = StartupScriptNameNextToImage();
  if (name) {
    SHELL_FILE_HANDLE handle = nullptr;
    if (!EFI_ERROR(Shell()->OpenFileByName(name, &handle, EFI_FILE_MODE_READ))) file = static_cast<EFI_FILE_PROTOCOL *>(handle);
    rt::Free(name);
  }
  // Second try, for when no map name was found or the named file did not open: the script directly
  // under the device's own path, not in the image's directory.
  if (!file && ShellState.ShellImageDevicePath) {
    EFI_DEVICE_PATH_PROTOCOL *path = AppendFilePathNode(ShellState.ShellImageDevicePath, u"startup.nsh");
    if (path) {
      OpenVolumeFileByDevicePath(path, EFI_FILE_MODE_READ, 0, &file);
      rt::Free(path);
    }
  }
  if (file) {
    // The open file is handed over, so the name serves only as the script's name. The handle is
    // still closed here after the run.
    EFI_STATUS status = RunScriptByName(u"startup.nsh", file, u"", ShellState.ShellParameters);
    CloseFileHandle(file);
    return status;
  }
  CHAR16 *found = FindFileInPath(u"startup.nsh");
  // A missing startup script is not an error: the success lets StartAndRun go on to the
  // interactive loop.
  if (!found) return EFI_SUCCESS;
  EFI_STATUS status = RunScriptByName(found, nullptr, u"", ShellState.ShellParameters);
  rt::Free(found);
  return status;
}

// ForceStartup outranks both other choices: it ignores a given start-up command and overrides
// SkipStartup.
EFI_STATUS RunStartupCommandOrScript() {
  const ShellStartupFlags &flags = ShellState.StartupFlags;
  if (!flags.ForceStartup && ShellState.StartupFileName) {
    TextBuilder line;
    line.Append(ShellState.StartupFileName);
    // Nothing is put between name and options, so the options text must bring its own leading
    // space.
    line.Append(ShellState.StartupFileOptions);
    CHAR16 *text = line.Take();
    if (!text) return EFI_OUT_OF_RESOURCES;
    EFI_STATUS commandStatus = EFI_SUCCESS;
    EFI_STATUS status = RunCommandLine(text, &commandStatus);
    rt::Free(text);
    // The exit request carries the command's own result, while the returned status tells whether
    // the line could be run.
    if (flags.ExitAfterRun) ToggleExitRequest(Shell()->BatchIsActive(), commandStatus);
    return status;
  }
  if (flags.SkipStartup && !flags.ForceStartup) return EFI_SUCCESS;
  return RunStartupScript();
}

void RunInteractiveLoop() {
  // Prompts in a row that read no line before the loop gives up.
  constexpr UINTN kMaxLineFailures = 16;
  UINTN failures = 0;
  // Each pass resets paging and the break event first, so that a break or page setting from one
  // command does not carry over to the next prompt.
  while (!ExitRequest.ExitPending) {
    FreeLaterRelease(&ShellState.FreeLaterList);
    ShellState.PageBreakOn = FALSE;
    ResetPaging();
    ClearExecutionBreak();
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = rt::gST->ConOut;
    UINTN columns = 80, rows = 25;
    // A failed query may leave the sizes unusable, so the defaults are set again. With 80 by 25
    // the buffer holds 2001 characters.
    if (out && out->Mode && EFI_ERROR(out->QueryMode(out, static_cast<UINTN>(out->Mode->Mode), &columns, &rows)))
      columns = 80, rows = 25;
    // One character more than the screen holds, for the terminator.
    UINTN chars = columns * rows + 1;
    CHAR16 *buffer = static_cast<CHAR16 *>(rt::AllocateZero(chars * sizeof(CHAR16)));
    if (!buffer) {
      // Nothing is read without a buffer, and nothing frees memory between
      // two tries: the same limit as for failing reads.
      if (++failures >= kMaxLineFailures) ToggleExitRequest(FALSE, EFI_OUT_OF_RESOURCES);
      // Leaves before the free-later list is set aside below, so there is nothing to put back.
      continue;
    }
    // Sets the current list aside by copying its head, so that the release after the command frees
    // only what this line added. The entries still point to the global head, not to this copy.
    ListEntry outer = ShellState.FreeLaterList;
    bool outerEmpty = IsListEmpty(&ShellState.FreeLaterList);
    InitList(&ShellState.FreeLaterList);

    const CHAR16 *cwd = Shell()->GetEnv(u"cwd");
    if (out && out->Mode) out->SetCursorPosition(out, 0, static_cast<UINTN>(out->Mode->CursorRow));
    if (!cwd || StrLen(cwd) < 2)
      Print(ShellCoreMsg::STR_SHELL_PROMPT_SHORT);
    else
      Print(ShellCoreMsg::STR_SHELL_PROMPT, cwd);

    // Bytes on both sides of the call: the buffer's size going in, the amount read coming out.
    UINTN size = chars * sizeof(CHAR16);
    EFI_STATUS status = Shell()->ReadFile(ShellState.ShellParameters->StdIn, &size, buffer);
    if (!EFI_ERROR(status)) {
      failures = 0;
      UINTN end = size / sizeof(CHAR16);
      // The text may fill the whole buffer, so the terminator is held to the last slot: with 2001
      // characters read it goes to index 2000.
      buffer[end < chars ? end : chars - 1] = 0;
      // A success resets the count above, so only failures in a row reach the limit. The result of
      // the command itself plays no part in it.
      RunCommandLine(buffer, nullptr);
    } else if (++failures >= kMaxLineFailures) {
      // Standard input keeps failing: nothing more will come.
      ToggleExitRequest(FALSE, status);
    }
    FreeLaterRelease(&ShellState.FreeLaterList);
    // An empty list's head points to itself and only needs a fresh start. Otherwise the saved head
    // is copied back and its first and last entries are linked to it again.
    if (outerEmpty) {
      InitList(&ShellState.FreeLaterList);
    } else {
      ShellState.FreeLaterList = outer;
      outer.Next->Prev = &ShellState.FreeLaterList;
      outer.Prev->Next = &ShellState.FreeLaterList;
    }
    rt::Free(buffer);
  }
}

// Serves every exit of ImageMain, including those before the parameters or the protocol exist. The
// lists it releases are therefore initialised at the very start of ImageMain.
void CleanUp(EFI_HANDLE ImageHandle, StartupRecord *Record) {
  if (Record->ConInReplaced) {
    // Must come before ConIn is put back, since ConIn is still the wrapper to free. The whole
    // block also precedes UnregisterBreakKeys, which looks up the input protocol on
    // ConsoleInHandle: the break keys were registered on the saved handle, not on the null
    // input's.
    FreeTextInputWrapper(rt::gST->ConIn, Record->NulInputHandle);
    rt::gST->ConIn = Record->SavedConIn;
    rt::gST->ConsoleInHandle = Record->SavedConsoleInHandle;
    UpdateSystemTableCrc();
  }
  rt::Free(ShellState.ShellImageDevicePath);
  rt::Free(ShellState.ShellImageFilePath);
  ShellState.ShellImageDevicePath = ShellState.ShellImageFilePath = nullptr;
  if (Record->ParametersInstalled) {
    FreeShellParameters(ImageHandle, ShellState.PreviousParameters, ShellState.ShellParameters);
    ShellState.ShellParameters = nullptr;
  }
  if (Record->ProtocolPublished) {
    // Done while the protocol and the environment still exist. A nested shell leaves cwd alone.
    if (ShellState.IsRootShell) SetEnvVariable(u"cwd", nullptr, TRUE);
    // The keys go before the protocol: OnShellKey signals an event that it reads from the shell
    // protocol, and a key can arrive at any time until then.
    UnregisterBreakKeys();
    UnpublishShellProtocol(ImageHandle);
  }
  FreeLaterRelease(&ShellState.FreeLaterList);
  rt::Free(ShellState.StartupFileName);
  rt::Free(ShellState.StartupFileOptions);
  ShellState.StartupFileName = ShellState.StartupFileOptions = nullptr;
  FreeLineHistory();
  FreeLineScratch();
  FreeMapTable();
  FreeFileHandlePathList();
  if (Record->EnvironmentLoaded) FreeEnvironment();
  FreeDefaultAliases();
  FreeCommandRegistry();
  FreeRegisteredProtocolNames();
  UnregisterMessagePackages();
  if (Record->CollationLocated) ReleaseTextCollation();
  RemoveScreenLogger(ImageHandle);
}

// Start-up steps after the parameters; the result is the shell's status.
EFI_STATUS StartAndRun(EFI_HANDLE ImageHandle, EFI_LOADED_IMAGE_PROTOCOL *Loaded, StartupRecord *Record) {
  EFI_STATUS status = InitializeShellProtocol();
  if (!EFI_ERROR(status)) status = PublishShellProtocol(ImageHandle);
  if (EFI_ERROR(status)) return status;
  Record->ProtocolPublished = TRUE;

  status = InitializeEnvironment();
  if (EFI_ERROR(status)) return status;
  Record->EnvironmentLoaded = TRUE;
  status = InitializeTextCollation();
  if (EFI_ERROR(status)) return status;
  Record->CollationLocated = TRUE;

  // Options.
  EFI_SHELL_PARAMETERS_PROTOCOL *parameters = ShellState.ShellParameters;
  CHAR16 *raw = ReadCommandLineText(Loaded, &status);
  ShellOptions options;
  status = ParseShellOptions(parameters->Argv, parameters->Argc, raw, &options);
  rt::Free(raw);
  if (status == EFI_INVALID_PARAMETER) {
    // BadArgument belongs to the options, so it is printed before they are freed.
    Print(ShellCoreMsg::STR_SHELL_BAD_ARGUMENT, options.BadArgument);
    FreeShellOptions(&options);
    return status;
  }
  if (EFI_ERROR(status)) {
    FreeShellOptions(&options);
    return status;
  }
  ShellState.StartupFlags = options.Flags;
  ShellState.DelaySeconds = options.DelaySeconds;
  // The two strings pass to ShellState here and CleanUp frees them; that is why FreeShellOptions
  // is called only on the failure paths above.
  ShellState.StartupFileName = options.StartupFileName;
  ShellState.StartupFileOptions = options.StartupFileOptions;
  // With break keys off the countdown is dropped and the startup script begins at once.
  if (ShellState.StartupFlags.BreakKeysOff) ShellState.DelaySeconds = 0;

  // A nested shell keeps its parent's search path.
  CHAR16 *parentPath = nullptr;
  if (!ShellState.IsRootShell) {
    const CHAR16 *path = Shell()->GetEnv(u"path");
    // A copy, because the text from GetEnv stays the shell's and the variable may change while the
    // mappings are built. It is put back right after.
    parentPath = path ? StrDup(path) : nullptr;
  }
  BuildDefaultMappings();
  if (parentPath) {
    SetEnvVariable(u"path", parentPath, TRUE);
    rt::Free(parentPath);
  }
  SetEnvVariable(u"nonesting", ShellState.StartupFlags.NestingOff ? u"True" : u"False", TRUE);

  EFI_DEVICE_PATH_PROTOCOL *device = nullptr;
  // Without a device path on the image's device, both lookups next to the image are skipped and
  // RunStartupScript searches the path instead.
  if (Loaded->DeviceHandle &&
      !EFI_ERROR(rt::gBS->HandleProtocol(Loaded->DeviceHandle, &gDevicePathGuid, reinterpret_cast<VOID **>(&device))))
    ShellState.ShellImageDevicePath = DuplicateDevicePath(device);
  ShellState.ShellImageFilePath = DuplicateDevicePath(Loaded->FilePath);

  // A nested shell that runs one command shows neither banner nor map.
  bool quietNested = !ShellState.IsRootShell && ShellState.StartupFlags.ExitAfterRun;
  if (!ShellState.StartupFlags.SkipBanner && !quietNested) PrintBanner();
  if (!ShellState.StartupFlags.SkipMap && !quietNested) RunCommandLine(u"map", nullptr);
  DefineDefaultAliases();
  status = SetSpecialVariables();
  if (EFI_ERROR(status)) return status;

  if (!ShellState.StartupFlags.BreakKeysOff) {
    // Registered before the console input is replaced below, so the break keys listen on the real
    // console even when the shell reads no input from it.
    status = RegisterBreakKeys(FALSE);
    if (EFI_ERROR(status)) return status;
  }
  if (!ShellState.StartupFlags.ConsoleInOff) {
    status = RegisterBreakKeys(TRUE);
    if (EFI_ERROR(status)) return status;
  } else {
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL *nul = WrapFileAsTextInput(&NulFile, &Record->NulInputHandle);
    if (nul) {
      // Both old values are saved before they are overwritten; CleanUp puts them back only when
      // ConInReplaced is set.
      Record->SavedConIn = rt::gST->ConIn;
      Record->SavedConsoleInHandle = rt::gST->ConsoleInHandle;
      rt::gST->ConIn = nul;
      rt::gST->ConsoleInHandle = Record->NulInputHandle;
      Record->ConInReplaced = TRUE;
      // The table's header holds a checksum over the table, so each change to its fields needs a
      // new one. CleanUp does the same after restoring them.
      UpdateSystemTableCrc();
    }
  }

  status = RunStartupCommandOrScript();
  // No prompt follows when the shell was to run one command, when an exit is already asked for,
  // when start-up failed, or when there is no console input to read.
  if (!ShellState.StartupFlags.ExitAfterRun && !ExitRequest.ExitPending && !EFI_ERROR(status) &&
      !ShellState.StartupFlags.ConsoleInOff)
    RunInteractiveLoop();
  // A requested exit code takes precedence over the status of the start-up command or script.
  return ExitRequest.ExitPending ? ExitRequest.RequestedCode : status;
}

}  // namespace

// Carries one status through the start-up steps: after a failure the later guarded steps are
// skipped and control falls through to CleanUp. The final status becomes the image's exit status.
EFI_STATUS ImageMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  InitList(&ShellState.FreeLaterList);
  InitList(&ShellState.LineHistory);
  InitList(&ShellState.ProtocolSwapList);
  InitList(&ShellState.PipeStack);
  StartupRecord record = {};

  // The initialisers of every command set.
  EFI_STATUS status = RegisterCommandSets(ImageHandle);

  EFI_SHELL_PARAMETERS_PROTOCOL *previous = nullptr;
  if (EFI_ERROR(rt::gBS->OpenProtocol(ImageHandle, &gShellParametersGuid, reinterpret_cast<VOID **>(&previous),
                                      ImageHandle, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL)))
    previous = nullptr;
  // Shell parameters already on this image's handle mean that another shell started it. They are
  // kept so that CleanUp can hand them back when its own are removed.
  ShellState.IsRootShell = previous == nullptr;
  ShellState.PreviousParameters = previous;

  // A nested shell draws into its parent's screen: it does not clear it.
  if (ShellState.IsRootShell && !EFI_ERROR(status)) {
    status = SystemTable->ConOut->ClearScreen(SystemTable->ConOut);
    if (EFI_ERROR(status)) {
      CleanUp(ImageHandle, &record);
      return status;
    }
  }
  ShellState.InsertOn = TRUE;
  ShellState.PageBreakOn = FALSE;
  ShellState.ScreenLogDepth = 3;
  // A timeout of 0 turns off the firmware's watchdog, which would otherwise reset the machine
  // while the shell waits at its prompt.
  rt::gBS->SetWatchdogTimer(0, 0, 0, nullptr);
  if (!EFI_ERROR(status)) status = InstallScreenLogger(ImageHandle);
  if (EFI_ERROR(status)) {
    CleanUp(ImageHandle, &record);
    return status;
  }
  rt::gST->ConOut->EnableCursor(rt::gST->ConOut, TRUE);

  if (!EFI_ERROR(status) && EFI_ERROR(RegisterMessagePackage(MessagePackage::ShellCore))) status = EFI_NOT_STARTED;
  if (!EFI_ERROR(status)) ShellState.Messages = GetMessagePackageHandle(MessagePackage::ShellCore);

  EFI_LOADED_IMAGE_PROTOCOL *loaded = nullptr;
  if (!EFI_ERROR(status))
    status = rt::gBS->HandleProtocol(ImageHandle, &gLoadedImageGuid, reinterpret_cast<VOID **>(&loaded));
  if (!EFI_ERROR(status)) {
    CHAR16 *text = ReadCommandLineText(loaded, &status);
    CHAR16 **argv = nullptr;
    UINTN argc = 0;
    // The split words become Argv. StartAndRun reads the same text again, because
    // ParseShellOptions takes the unsplit line as well as the words.
    if (!EFI_ERROR(status)) status = SplitCommandLine(text, TRUE, &argv, &argc);
    rt::Free(text);
    if (!EFI_ERROR(status))
      status = InstallShellParameters(ImageHandle, previous, argv, argc, &ShellState.ShellParameters);
    // From here the installed parameters own argv, and CleanUp frees it with them. On any earlier
    // failure it is freed below, still null with a count of 0 when the text was never split.
    if (!EFI_ERROR(status)) record.ParametersInstalled = TRUE;
    else FreeArgv(argv, argc);
  }
  if (!EFI_ERROR(status)) status = StartAndRun(ImageHandle, loaded, &record);
  CleanUp(ImageHandle, &record);
  return status;
}
