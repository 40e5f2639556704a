// drvcfg: lists configurable devices, forces defaults (-f), validates (-v)
// or sets (-s) options through the drivers' configuration protocols, and
// exports (-o) or imports (-i) HII package lists of handles with HII
// Config Access.
//
// Two flag tables: the first (-s -l -f -o -i, at most one handle) for the
// HII forms, the second (-c -s -v -l -f, up to three handles) for the
// configuration walk; the one that takes the line decides the path.
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "firmware/simple_file_system.h"
#include "shell/commands/drivers/drivers_common.h"
#include "shell/commands/drivers/drvcfg.h"
#include "shell/commands/drivers/handle_numbers.h"
#include "shell/core/command_handlers.h"
#include "shell/core/shell_state.h"
#include "shell/services/command_run.h"
#include "shell/services/guids.h"
#include "shell/services/text_util.h"

namespace {
const ArgTableEntry kHiiFlags[] = {{u"-s", KindSwitch},      {u"-l", KindSwitchValue}, {u"-f", KindSwitchValue},
                                   {u"-o", KindSwitchValue}, {u"-i", KindSwitchValue}, {nullptr, KindEnd}};
const ArgTableEntry kWalkFlags[] = {{u"-c", KindSwitch},      {u"-s", KindSwitch}, {u"-v", KindSwitch},
                                    {u"-l", KindSwitchValue}, {u"-f", KindSwitchValue}, {nullptr, KindEnd}};
// Every flag of both, for the first pass (-?, -b and unknown flags).
const ArgTableEntry kAllFlags[] = {{u"-c", KindSwitch},      {u"-s", KindSwitch},      {u"-v", KindSwitch},
                                   {u"-l", KindSwitchValue}, {u"-f", KindSwitchValue}, {u"-o", KindSwitchValue},
                                   {u"-i", KindSwitchValue}, {nullptr, KindEnd}};
constexpr CommandSpec kDrvcfg = {.Name = kDrvcfgName, .Flags = kAllFlags};

struct PackageOwner {
  ParsedArgs *Package = nullptr;
  ~PackageOwner() { FreeParsedArgs(Package); }
};

BOOLEAN FileOpens(const CHAR16 *Name) {
  EFI_SHELL_PROTOCOL *shell = ShellState.ShellProtocol;
  SHELL_FILE_HANDLE file = nullptr;
  if (shell == nullptr || EFI_ERROR(shell->OpenFileByName(Name, &file, EFI_FILE_MODE_READ))) return FALSE;
  shell->CloseFile(file);
  return TRUE;
}

// A flag that needs a value: FALSE (after the message) when it has none.
BOOLEAN HasValue(const ParsedArgs *Args, const CHAR16 *Flag) {
  if (!ArgsHasFlag(Args, Flag)) return TRUE;
  const CHAR16 *value = ArgsFlagValue(Args, Flag);
  if (value != nullptr && *value != 0) return TRUE;
  Print(Driver1Msg::STR_GEN_NO_VALUE, kDrvcfgName, Flag);
  return FALSE;
}

BOOLEAN Conflict(const ParsedArgs *Args, const CHAR16 *A, const CHAR16 *B) {
  if (!ArgsHasFlag(Args, A) || !ArgsHasFlag(Args, B)) return FALSE;
  Print(Driver1Msg::STR_GEN_PARAM_CON, kDrvcfgName, A, B);
  return TRUE;
}

SHELL_STATUS NotSupported(EFI_HANDLE Driver) {
  Print(Driver1Msg::STR_DRVCFG_NOT_SUPPORT, GetHandleNumber(Driver));
  return SHELL_UNSUPPORTED;
}

SHELL_STATUS Walk(const ConfigWalkOptions &Options) {
  SHELL_STATUS status = RunConfigurationWalk(Options);
  return status == SHELL_UNSUPPORTED && Options.Driver != nullptr ? NotSupported(Options.Driver) : status;
}

// Without -i, -o, -s or -f on the first table: the handles with HII Config
// Access, then the configuration walk's listing.
SHELL_STATUS List(const ConfigWalkOptions &Options) {
  if (Options.Driver != nullptr) {
    Print(Driver1Msg::STR_DRVCFG_LINE_HII, GetHandleNumber(Options.Driver));
    return SHELL_SUCCESS;
  }
  BOOLEAN any = FALSE;
  OwnedPool<EFI_HANDLE> handles(GetHandleList(&gHiiConfigAccessGuid));
  for (EFI_HANDLE *h = handles.get(); h != nullptr && *h != nullptr; ++h) {
    Print(Driver1Msg::STR_DRVCFG_LINE_HII, GetHandleNumber(*h));
    any = TRUE;
  }
  ConfigWalkOptions listing{};
  listing.Language = Options.Language;
  listing.AllChildren = Options.AllChildren;
  if (RunConfigurationWalk(listing) != SHELL_SUCCESS && !any) Print(Driver1Msg::STR_DRVCFG_NONE_FOUND);
  return SHELL_SUCCESS;
}

SHELL_STATUS RunDrvcfg(const ParsedArgs *) {
  // The first table, then the second when it fails or finds more than one
  // handle.
  PackageOwner args;
  BOOLEAN hiiTable = !EFI_ERROR(ParseCommandLine(kHiiFlags, &args.Package, nullptr, FALSE)) &&
                     ArgsCount(args.Package) <= 2;
  if (!hiiTable) {
    FreeParsedArgs(args.Package);
    args.Package = nullptr;
    CHAR16 *problemText = nullptr;
    EFI_STATUS status = ParseCommandLine(kWalkFlags, &args.Package, &problemText, FALSE);
    OwnedPool<CHAR16> problem(problemText);
    if (status == EFI_VOLUME_CORRUPTED) {
      Print(Driver1Msg::STR_GEN_PROBLEM, kDrvcfgName, problem ? problem.get() : u"");
      return SHELL_INVALID_PARAMETER;
    }
    if (EFI_ERROR(status)) return SHELL_SUCCESS;
  }
  const ParsedArgs *a = args.Package;
  if (ArgsCount(a) > 4) {
    Print(Driver1Msg::STR_GEN_TOO_MANY, kDrvcfgName);
    return SHELL_INVALID_PARAMETER;
  }
  CHAR8 language[64];
  if (!TakeLanguageFlag(a, kDrvcfgName, language, sizeof language)) return SHELL_INVALID_PARAMETER;
  if (Conflict(a, u"-i", u"-o")) return SHELL_INVALID_PARAMETER;
  if (!HasValue(a, u"-i") || !HasValue(a, u"-o")) return SHELL_INVALID_PARAMETER;
  const CHAR16 *importFile = ArgsFlagValue(a, u"-i"), *exportFile = ArgsFlagValue(a, u"-o");
  if (importFile != nullptr && !FileOpens(importFile)) {
    Print(Driver1Msg::STR_GEN_FILE_NF, kDrvcfgName, importFile);
    return SHELL_INVALID_PARAMETER;
  }
  if (exportFile != nullptr && FileOpens(exportFile)) {
    Print(Driver1Msg::STR_GEN_FILE_EXIST, kDrvcfgName, exportFile);
    return SHELL_INVALID_PARAMETER;
  }
  if (!HasValue(a, u"-f")) return SHELL_INVALID_PARAMETER;
  ConfigWalkOptions options{};
  options.Language = LanguageOrNull(language);
  if (const CHAR16 *type = ArgsFlagValue(a, u"-f")) {
    UINT64 value = 0;
    if (EFI_ERROR(ConvertTextToUint64(type, &value, FALSE, FALSE)) || value > 0xFFFFFFFF) {
      Print(Driver1Msg::STR_GEN_PARAM_BAD_VALUE, kDrvcfgName, type, u"-f");
      return SHELL_INVALID_PARAMETER;
    }
    options.Force = TRUE;
    options.DefaultType = (UINT32)value;
  }
  EFI_HANDLE *targets[3] = {&options.Driver, &options.Device, &options.Child};
  for (UINTN i = 0; i < 3; ++i) {
    const CHAR16 *text = ArgsPositional(a, i + 1);
    UINTN number = 0;
    if (!HexArgument(text, &number)) continue;  // not hexadecimal: not given
    *targets[i] = GetHandleFromNumber(number);
    if (*targets[i] == nullptr) {
      Print(Driver1Msg::STR_GEN_NO_HANDLE, kDrvcfgName, text);
      return SHELL_INVALID_PARAMETER;
    }
  }
  if (Conflict(a, u"-v", u"-f") || Conflict(a, u"-v", u"-s") || Conflict(a, u"-s", u"-f"))
    return SHELL_INVALID_PARAMETER;
  options.AllChildren = ArgsHasFlag(a, u"-c");
  options.Validate = ArgsHasFlag(a, u"-v");
  options.Set = ArgsHasFlag(a, u"-s");

  if (!hiiTable) return Walk(options);
  const BOOLEAN hii = importFile != nullptr || exportFile != nullptr;
  if (options.Driver != nullptr && !HandleHas(options.Driver, &gHiiConfigAccessGuid))
    return hii ? NotSupported(options.Driver) : Walk(options);
  if (options.Set || options.Force) return hii ? SHELL_SUCCESS : Walk(options);
  if (importFile != nullptr) return ImportPackageLists(importFile, options.Driver);
  if (exportFile != nullptr) return ExportPackageLists(exportFile, options.Driver);
  return List(options);
}
}  // namespace

SHELL_STATUS ShellCommandRunDrvcfg(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kDrvcfg, Driver1Msg::STR_GEN_PROBLEM, RunDrvcfg);
}
