// The shell's own command-line options.
#pragma once
#include "shell/core/shell_state.h"

struct ShellOptions {
  ShellStartupFlags Flags;
  UINT64 DelaySeconds;        // 5 unless -delay gives one
  CHAR16 *StartupFileName;    // new string or null
  CHAR16 *StartupFileOptions; // new string (" arg ...") or null
  const CHAR16 *BadArgument;  // Argv's entry that is no option (on EFI_INVALID_PARAMETER)
};

// Parses Argv (Argv[0] skipped when it is no option). RawLine is the text
// Argv was split from: the start-up command's arguments are taken from it
// as written, so quoted arguments reach the command whole.
EFI_STATUS ParseShellOptions(CHAR16 *const *Argv, UINTN Argc, const CHAR16 *RawLine, ShellOptions *Options);
void FreeShellOptions(ShellOptions *Options);
