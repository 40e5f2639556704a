// The command sets and their initialiser: each set registers its message
// package and then every command of SHELL_COMMAND_LIST whose handler is
// linked in.
// Handlers not linked in resolve to null.
#define SHELL_COMMAND_HANDLER_LINKAGE __attribute__((weak))
#include "firmware/runtime/image.h"
#include "shell/core/command_handlers.h"
#include "shell/core/environment.h"
#include "shell/services/messages.h"
#include "shell/services/text_util.h"

namespace {

// Two constant tables drive registration: one row per command set and one entry per listed
// command, joined through the Set value. RegisterCommandSets walks the sets in table order and
// hands the matching commands to the registry together with the set's message handle.
// GetCommandHelpToken goes the other way, from a registered name to its entry, on to its set, and
// so to the package whose texts it searches; the token it finds is kept in the command record.
enum CommandSet : UINT8 { Level2, Level1, Level3, Driver1, Debug1, Bcfg, Network1, Tftp };

struct CommandSetInfo {
  CommandSet Set;
  MessagePackage Package;
  ManualNameFunction ManualName;
  // 0 for the sets that belong to a profile; those carry a Profile name instead.
  UINTN Level;
  const CHAR16 *Profile;
};

const CHAR16 *ShellCommandsManual() { return u"ShellCommands"; }
const CHAR16 *Driver1CommandsManual() { return u"Driver1Commands"; }
const CHAR16 *Debug1CommandsManual() { return u"Debug1Commands"; }
const CHAR16 *TftpCommandManual() { return u"ShellCommand"; }

// In registration order.
constexpr CommandSetInfo kSets[] = {
    {Level2, MessagePackage::Level2, ShellCommandsManual, 2, nullptr},
    {Level1, MessagePackage::Level1, ShellCommandsManual, 1, nullptr},
    {Level3, MessagePackage::Level3, ShellCommandsManual, 3, nullptr},
    {Driver1, MessagePackage::Driver1, Driver1CommandsManual, 0, u"Driver1"},
    {Debug1, MessagePackage::Debug1, Debug1CommandsManual, 0, u"Debug1"},
    {Bcfg, MessagePackage::Bcfg, ShellCommandsManual, 0, u"Debug1"},
    {Network1, MessagePackage::Network1, ShellCommandsManual, 0, u"network1"},
    {Tftp, MessagePackage::Tftp, TftpCommandManual, 0, u"tftp"},
};

struct CommandEntry {
  CommandSet Set;
  ShellCommandHandler Handler;
  const CHAR16 *Name;
  BOOLEAN CanAffectLastError;
};

#define SHELL_COMMAND_ENTRY(Set, Suffix, Name, Affects) {Set, ShellCommandRun##Suffix, Name, Affects},
const CommandEntry kCommands[] = {SHELL_COMMAND_LIST(SHELL_COMMAND_ENTRY)};
#undef SHELL_COMMAND_ENTRY

// date, time and timezone register with support level 3.
bool IsLevelThreeTimeCommand(const CHAR16 *Name) {
  return StrCmp(Name, u"date") == 0 || StrCmp(Name, u"time") == 0 || StrCmp(Name, u"timezone") == 0;
}

}  // namespace

EFI_STATUS RegisterCommandSets(EFI_HANDLE ImageHandle) {
  for (const CommandSetInfo &set : kSets) {
    // A set whose texts cannot be registered is left out with its commands, and the later sets
    // still go ahead.
    if (EFI_ERROR(RegisterMessagePackage(set.Package))) continue;
    EFI_HII_HANDLE messages = GetMessagePackageHandle(set.Package);
    for (const CommandEntry &command : kCommands) {
      if (command.Set != set.Set || !command.Handler) continue;
      UINTN level = set.Set == Level2 && IsLevelThreeTimeCommand(command.Name) ? 3 : set.Level;
      EFI_STATUS status = RegisterCommand(command.Name, command.Handler, set.ManualName, level,
                                          set.Profile, command.CanAffectLastError, messages, 0);
      // Other failures cost just the one command; running out of memory ends registration before
      // the default aliases are added.
      if (status == EFI_OUT_OF_RESOURCES) return status;
    }
  }
  return AddStandardDefaultAliases();
}

UINT16 GetCommandHelpToken(const CHAR16 *Name) {
  // The const is cast away because the token found below is cached in the record.
  CommandRecord *record = const_cast<CommandRecord *>(FindCommandRecord(Name));
  if (!record) return 0;
  if (record->HelpToken) return record->HelpToken;
  const CommandEntry *entry = nullptr;
  for (const CommandEntry &command : kCommands)
    if (StriCmp(command.Name, record->Name) == 0) entry = &command;
  if (!entry) return 0;
  MessagePackage package = MessagePackage::Count;
  for (const CommandSetInfo &set : kSets)
    if (set.Set == entry->Set) package = set.Package;
  UINTN nameLength = StrLen(record->Name);
  // Token 1 is the language name; the texts follow without gaps.
  for (UINT16 token = 2; token != 0; ++token) {
    // The search ends at the first missing text, or when the 16-bit token wraps to 0.
    const CHAR16 *text = PeekMessageText(package, token);
    if (!text) break;
    // The character after the name must end the word: for "ls", the heading ".TH ls 0" matches
    // because text[6] is a space, while ".TH lsx 0" does not.
    if (StrnCmp(text, u".TH ", 4) == 0 && StrniCmp(text + 4, record->Name, nameLength) == 0 &&
        (text[4 + nameLength] == u' ' || text[4 + nameLength] == 0 || text[4 + nameLength] == u'\r' ||
         text[4 + nameLength] == u'\n')) {
      record->HelpToken = token;
      break;
    }
  }
  // Still 0 when no heading matched, so a failed search is repeated on the next call.
  return record->HelpToken;
}
