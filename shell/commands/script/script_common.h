// Helpers shared by the script control-flow commands: the running command's
// arguments and the messages several of them print.
#pragma once
#include "firmware/uefi_base.h"
#include "shell/core/script_runner.h"
#include "shell/core/shell_status.h"

// The running command's Argv/Argc (the shell's parameters instance).
CHAR16 **CommandArgv();
UINTN CommandArgc();

// "The command '%s' is incorrect outside of a script"; SHELL_UNSUPPORTED.
SHELL_STATUS ReportOutsideScript(const CHAR16 *Command);
// "%s: Too many arguments"; SHELL_INVALID_PARAMETER.
SHELL_STATUS ReportTooManyArguments(const CHAR16 *Command);
// "No matching '%s' for '%s' statement found. Line: %d" with the current
// script line's number.
void ReportNoMatch(const CHAR16 *Wanted, const CHAR16 *Statement);

// "The argument '%s' is incorrect. Line: %d" with the current line's number.
void ReportArgumentLine(const CHAR16 *Argument);

// if's skip of a false condition: CurrentLine moves behind the matching
// else or endif. FALSE (nothing moved) when there is none.
BOOLEAN MoveToElseOrEndif(RunningScript *Script);
