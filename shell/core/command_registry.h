// The registry of built-in commands, the default aliases, classification of
// a command name and the path search.
//
// Command sets: there are no global constructors, so the entry point calls
// RegisterCommandSets(), which walks the explicit table in command_sets.cc.
// Each set registers its message package and then its commands; a command
// is registered when its handler is linked in. A handler is defined by the
// command's own file under the name declared in command_handlers.h
// (ShellCommandRun<Name>), e.g.
//     SHELL_STATUS ShellCommandRunLs(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
// It is called as Handler(null, System Table) and reads Argv/Argc and its
// standard handles from ShellState.ShellParameters.
#pragma once
#include "firmware/uefi_base.h"
#include "firmware/system_table.h"
#include "firmware/hii.h"
#include "firmware/runtime/list.h"
#include "shell/core/shell_status.h"

struct EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL;

typedef SHELL_STATUS (*ShellCommandHandler)(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
// Base name of the command's manual file (a static string).
typedef const CHAR16 *(*ManualNameFunction)();

struct CommandRecord {
  ListEntry Link;
  CHAR16 *Name;  // own copy
  ManualNameFunction ManualName;
  ShellCommandHandler Handler;
  BOOLEAN CanAffectLastError;
  EFI_HII_HANDLE Messages;
  UINT16 HelpToken;
};

// CommandTable, sorted by Name (case-insensitive); the registry's,
// read-only to everyone else.
ListEntry *GetCommandTable();

// EFI_UNSUPPORTED for a Level above 3, EFI_ALREADY_STARTED for a name
// already registered, EFI_OUT_OF_RESOURCES. Name and Profile are copied.
EFI_STATUS RegisterCommand(const CHAR16 *Name, ShellCommandHandler Handler,
                           ManualNameFunction ManualName, UINTN Level, const CHAR16 *Profile,
                           BOOLEAN CanAffectLastError, EFI_HII_HANDLE Messages, UINT16 HelpToken);
// Adds to the default-alias list of the environment store (constant strings).
// Adds to the default-alias list of the environment store (constant strings).
EFI_STATUS RegisterDefaultAlias(const CHAR16 *Command, const CHAR16 *Alias);

// ";Driver1;Debug1;...;" or null before the first profile (registry's string).
const CHAR16 *GetProfileNames();

// Registered built-in or dynamic command.
BOOLEAN IsRegisteredCommand(const CHAR16 *Name);
// The built-in record (registry's) or null.
const CommandRecord *FindCommandRecord(const CHAR16 *Name);
// The first dynamic command protocol with that CommandName, or null.
EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *LookUpDynamicCommand(const CHAR16 *Name);

enum CommandKind : UINT32 {
  CommandKindInternal = 0,
  CommandKindScript = 1,
  CommandKindImage = 2,
  CommandKindMappingChange = 3,
  CommandKindUnrecognized = 4,
};
CommandKind ClassifyCommandName(const CHAR16 *Name);

// New strings (the caller frees them), or null when nothing was found.
CHAR16 *FindFileInPath(const CHAR16 *Name);
CHAR16 *FindCommandFile(const CHAR16 *Name);

// for, endfor, if, else, endif, goto (case-insensitive).
BOOLEAN IsScriptControlCommand(const CHAR16 *Name);

// The token of Name's manual text (the message of its set's package that
// begins with ".TH", a space and the name), found on first request and kept
// in the record as HelpToken; 0 for an unknown command or no manual.
UINT16 GetCommandHelpToken(const CHAR16 *Name);

// Runs the initialisers of every command set (start-up) and frees the
// registry (clean-up).
EFI_STATUS RegisterCommandSets(EFI_HANDLE ImageHandle);
void FreeCommandRegistry();
