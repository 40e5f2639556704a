// The skeleton of a built-in command: a flag table, one Run function over
// the parsed arguments, and a one-line handler. See set_command.cc:
//
//   const ArgTableEntry kSetFlags[] = {{u"-d", KindSwitchValue}, {nullptr, KindEnd}};
//   constexpr CommandSpec kSet = {.Name = u"set", .Flags = kSetFlags};
//   SHELL_STATUS RunSet(const ParsedArgs *Args) { ... Print(Level2Msg::STR_SET_DISP, ...); ... }
//   SHELL_STATUS ShellCommandRunSet(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
//     return RunCommand(kSet, Level2Msg::STR_GEN_PROBLEM, RunSet);
//   }
#pragma once
#include "shell/core/shell_status.h"
#include "shell/messages/message_tokens.h"
#include "shell/services/param_parser.h"

// How a command takes its arguments.
struct CommandSpec {
  const CHAR16 *Name;                // the command in its messages
  const ArgTableEntry *Flags;        // its flags (EmptyParamTable for none)
  BOOLEAN NumbersAreValues = FALSE;  // "-5" is a value, not a flag
  BOOLEAN RunOnHelp = FALSE;         // -? calls Run too (else -? does nothing)
  // The status when parsing fails other than for an unknown flag (out of
  // resources); no message is printed then.
  SHELL_STATUS ParseFailed = SHELL_SUCCESS;
};

// Run borrows the parsed arguments for the length of the call.
using CommandBody = SHELL_STATUS (*)(const ParsedArgs *Args);

// Parses the running command's arguments against Spec.Flags and calls Run
// with them. A flag not in the table prints UnknownFlag (of its package)
// with the name and the flag, and gives SHELL_INVALID_PARAMETER; a command
// without any parameters (no Argv) runs nothing and succeeds.
SHELL_STATUS RunCommandIn(const CommandSpec &Spec, MessagePackage Package, UINT16 UnknownFlag, CommandBody Run);
template <MessageToken TokenType>
inline SHELL_STATUS RunCommand(const CommandSpec &Spec, TokenType UnknownFlag, CommandBody Run) {
  return RunCommandIn(Spec, MessagePackageOf<TokenType>::Value, UnknownFlag, Run);
}
