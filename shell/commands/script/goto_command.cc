// goto: jumps to a label line of the running script.
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "shell/commands/script/script_common.h"
#include "shell/core/command_handlers.h"
#include "shell/services/command_run.h"
#include "shell/services/format.h"
#include "shell/services/messages.h"

namespace {
constexpr CommandSpec kGoto = {.Name = u"goto", .Flags = EmptyParamTable, .NumbersAreValues = TRUE, .RunOnHelp = TRUE};

SHELL_STATUS RunGoto(const ParsedArgs *Args) {
  if (ArgsPositional(Args, 2)) return ReportTooManyArguments(kGoto.Name);
  if (!ArgsPositional(Args, 1)) {
    Print(Level1Msg::STR_GEN_TOO_FEW, kGoto.Name);
    return SHELL_INVALID_PARAMETER;
  }
  OwnedPool<CHAR16> target(FormatTextNew(u":%s", ArgsPositional(Args, 1)));
  if (!target) return SHELL_OUT_OF_RESOURCES;
  if (!FindMatchingBlock(BlockForward, u"endfor", u"for", target.get(), CurrentScript(), FALSE, FALSE, TRUE)) {
    ReportNoMatch(target.get(), u"Goto");
    return SHELL_NOT_FOUND;
  }
  return SHELL_SUCCESS;
}
}  // namespace

// Outside a script goto says so before it looks at its arguments.
SHELL_STATUS ShellCommandRunGoto(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  RunningScript *script = CurrentScript();
  if (!script || !script->CurrentLine) return ReportOutsideScript(u"Goto");
  return RunCommand(kGoto, Level1Msg::STR_GEN_PROBLEM, RunGoto);
}
