// help: lists the commands with their one-line summaries, or prints the
// manual pages (or some sections of them) of the commands a pattern names.
#include "firmware/runtime/owned_pool.h"
#include "firmware/shell_dynamic_command.h"
#include "shell/core/command_handlers.h"
#include "shell/core/environment.h"
#include "shell/services/command_run.h"
#include "shell/services/guids.h"
#include "shell/services/manual_page_reader.h"
#include "shell/services/messages.h"
#include "shell/services/shell_protocol.h"
#include "shell/services/text_util.h"

namespace {
const ArgTableEntry kHelpFlags[] = {{u"-usage", KindSwitch},
                                    {u"-section", KindSwitchList},
                                    {u"-verbose", KindSwitch},
                                    {u"-v", KindSwitch},
                                    {nullptr, KindEnd}};
constexpr const CHAR16 *kName = u"help";
constexpr CommandSpec kHelp = {.Name = kName, .Flags = kHelpFlags, .RunOnHelp = TRUE};

// The dynamic command instances (the firmware's handle buffer; the caller
// frees it with FreePool); 0 when there are none.
UINTN LocateDynamicCommands(EFI_HANDLE **Handles) {
  UINTN count = 0;
  *Handles = nullptr;
  if (EFI_ERROR(rt::gBS->LocateHandleBuffer(ByProtocol, &gDynamicCommandGuid, nullptr, &count, Handles))) {
    *Handles = nullptr;
    return 0;
  }
  return count;
}

EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *DynamicCommandOn(EFI_HANDLE Handle) {
  EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *command = nullptr;
  if (EFI_ERROR(rt::gBS->HandleProtocol(Handle, &gDynamicCommandGuid, reinterpret_cast<VOID **>(&command))) ||
      !command || !command->CommandName)
    return nullptr;
  return command;
}

// Every registered and dynamic command name, sorted without regard to case
// (a new name goes before the first that compares greater). The names stay
// the registry's and the drivers'; the array is the caller's.
struct CommandNames {
  OwnedPool<const CHAR16 *> Names;
  UINTN Count = 0;
};

void InsertSorted(CommandNames *List, const CHAR16 *Name) {
  UINTN at = 0;
  while (at < List->Count && StriCmp(List->Names[at], Name) <= 0) ++at;
  for (UINTN i = List->Count; i > at; --i) List->Names[i] = List->Names[i - 1];
  List->Names[at] = Name;
  ++List->Count;
}

bool CollectCommandNames(CommandNames *List) {
  UINTN registered = 0;
  LIST_FOR_EACH(e, GetCommandTable()) ++registered;
  EFI_HANDLE *handles = nullptr;
  UINTN dynamic = LocateDynamicCommands(&handles);
  List->Names.reset(static_cast<const CHAR16 **>(rt::Allocate((registered + dynamic + 1) * sizeof(CHAR16 *))));
  if (List->Names) {
    LIST_FOR_EACH(e, GetCommandTable()) InsertSorted(List, LIST_RECORD(e, CommandRecord, Link)->Name);
    for (UINTN i = 0; i < dynamic; ++i)
      if (EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *command = DynamicCommandOn(handles[i]))
        InsertSorted(List, command->CommandName);
  }
  if (handles) rt::gBS->FreePool(handles);
  return static_cast<bool>(List->Names);
}

// GetHelpText, then each dynamic command of that name in turn.
EFI_STATUS ReadCommandHelp(const CHAR16 *Name, const CHAR16 *Sections, CHAR16 **Text) {
  EFI_STATUS status = GetHelpText(Name, Sections, Text);
  if (!EFI_ERROR(status)) return status;
  EFI_HANDLE *handles = nullptr;
  UINTN count = LocateDynamicCommands(&handles);
  for (UINTN i = 0; i < count && EFI_ERROR(status); ++i) {
    EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *command = DynamicCommandOn(handles[i]);
    if (!command || StriCmp(command->CommandName, Name) != 0) continue;
    EFI_STATUS dynamic = ReadDynamicCommandPage(command, Name, Sections, Text);
    if (!EFI_ERROR(dynamic) || dynamic == EFI_DEVICE_ERROR) status = dynamic;
  }
  if (handles) rt::gBS->FreePool(handles);
  return status;
}

void TrimTrailingBlanks(CHAR16 *Text) {
  UINTN length = StrLen(Text);
  while (length && (Text[length - 1] == u'\r' || Text[length - 1] == u'\n' || Text[length - 1] == u' ')) --length;
  Text[length] = 0;
}

void PrintHelpFailure(EFI_STATUS Status, const CHAR16 *Name) {
  if (Status == EFI_DEVICE_ERROR)
    Print(Level3Msg::STR_HELP_INCORRECT_FORMAT, Name);
  else
    Print(Level3Msg::STR_HELP_NOT_FOUND, Name);
}

// Prints Name's help (its summary line in list form). FALSE when out of
// resources.
bool ShowCommand(const CHAR16 *Name, const CHAR16 *Sections, bool ListForm) {
  CHAR16 *text = nullptr;
  EFI_STATUS status = ReadCommandHelp(Name, Sections, &text);
  if (EFI_ERROR(status)) {
    PrintHelpFailure(status, Name);
    return status != EFI_OUT_OF_RESOURCES;
  }
  OwnedPool<CHAR16> owned(text);
  TrimTrailingBlanks(text);
  if (ListForm)
    Print(Level3Msg::STR_HELP_COMMAND_LINE, Name, text);
  else
    Print(Level3Msg::STR_HELP_PAGE, text);
  return true;
}

SHELL_STATUS RunHelp(const ParsedArgs *Args) {
  bool usage = ArgsHasFlag(Args, u"-usage");
  bool verbose = ArgsHasFlag(Args, u"-verbose") || ArgsHasFlag(Args, u"-v");
  bool hasSection = ArgsHasFlag(Args, u"-section");
  if (usage && (hasSection || verbose)) {
    Print(Level3Msg::STR_HELP_PARAM_CONFLICT, kName);
    return SHELL_INVALID_PARAMETER;
  }
  if (ArgsCount(Args) > 2) {
    Print(Level3Msg::STR_GEN_TOO_MANY, kName);
    return SHELL_INVALID_PARAMETER;
  }
  const CHAR16 *pattern = ArgsPositional(Args, 1);
  bool listForm = false;
  if (!pattern && ArgsHasFlag(Args, u"-?")) pattern = kName;
  if (!pattern) {
    pattern = u"*";
    listForm = true;
  }
  if (StriCmp(pattern, u"special") == 0) {
    Print(Level3Msg::STR_HELP_SPECIAL_HEADER);
    Print(Level3Msg::STR_HELP_TEXT, PeekMessageText(MessagePackage::Level3, Level3Msg::STR_HELP_SPECIAL_TABLE));
    return SHELL_SUCCESS;
  }
  const CHAR16 *sections = nullptr;
  if (listForm)
    sections = u"NAME";
  else if (hasSection)
    sections = ArgsFlagValue(Args, u"-section");
  else if (usage)
    sections = u"NAME,SYNOPSIS";
  else if (!verbose)
    sections = u"NAME,SYNOPSIS,OPTIONS,DESCRIPTION,EXAMPLES";
  if (hasSection && !sections) sections = u"";

  CommandNames names;
  if (!CollectCommandNames(&names)) return SHELL_OUT_OF_RESOURCES;
  const CHAR16 *alias = GetAlias(pattern, nullptr);
  bool shown = false, broken = false;
  for (UINTN i = 0; i < names.Count; ++i) {
    if (IsExecutionBreakPending()) {
      broken = true;
      break;
    }
    const CHAR16 *name = names.Names[i];
    if (!MetaiMatch(name, pattern) && !(alias && MetaiMatch(name, alias))) continue;
    shown = true;
    if (!ShowCommand(name, sections, listForm)) return SHELL_OUT_OF_RESOURCES;
  }
  if (!shown && !broken) {
    // A command that exists only as a file (a .man or an image's own page).
    CHAR16 *text = nullptr;
    EFI_STATUS status = GetHelpText(pattern, sections, &text);
    if (EFI_ERROR(status)) {
      PrintHelpFailure(status, pattern);
      return SHELL_NOT_FOUND;
    }
    OwnedPool<CHAR16> owned(text);
    TrimTrailingBlanks(text);
    Print(Level3Msg::STR_HELP_PAGE, text);
  }
  if (StrCmp(pattern, u"*") == 0) Print(Level3Msg::STR_HELP_USAGE);
  return SHELL_SUCCESS;
}
}  // namespace

SHELL_STATUS ShellCommandRunHelp(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kHelp, Level3Msg::STR_GEN_PROBLEM, RunHelp);
}
