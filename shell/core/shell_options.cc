// Parsing the shell's own options (-startup, -nomap, -delay, -_exit, ...).
#include "shell/core/shell_options.h"
#include "firmware/runtime/image.h"
#include "shell/core/command_line.h"
#include "shell/services/text_util.h"

namespace {

// The text of RawLine behind its first Count arguments, or null.
const CHAR16 *SkipArguments(const CHAR16 *RawLine, UINTN Count) {
  // Returns a pointer into RawLine, not a new string. Null, whether from no line, no memory or a
  // failed argument, makes the caller fall back to the split arguments.
  if (!RawLine) return nullptr;
  // No single argument can be longer than the whole line, so a buffer of the line's size holds
  // whichever one is being skipped.
  UINTN size = (StrLen(RawLine) + 1) * sizeof(CHAR16);
  CHAR16 *scratch = static_cast<CHAR16 *>(rt::Allocate(size));
  if (!scratch) return nullptr;
  const CHAR16 *walker = RawLine;
  while (*walker == u' ' || *walker == u'\t') ++walker;
  for (UINTN i = 0; i < Count && walker; ++i)
    if (GetNextArgument(&walker, scratch, size, TRUE) != EFI_SUCCESS) walker = nullptr;
  rt::Free(scratch);
  return walker;
}

bool SetFlag(const CHAR16 *Argument, ShellStartupFlags *Flags) {
  struct Option {
    const CHAR16 *Name;
    BOOLEAN ShellStartupFlags::*Flag;
  };
  static const Option kOptions[] = {
      {u"-startup", &ShellStartupFlags::ForceStartup},   {u"-nostartup", &ShellStartupFlags::SkipStartup},
      {u"-noconsoleout", &ShellStartupFlags::ConsoleOutOff}, {u"-noconsolein", &ShellStartupFlags::ConsoleInOff},
      {u"-nointerrupt", &ShellStartupFlags::BreakKeysOff}, {u"-nomap", &ShellStartupFlags::SkipMap},
      {u"-noversion", &ShellStartupFlags::SkipBanner},   {u"-nonest", &ShellStartupFlags::NestingOff},
      {u"-_exit", &ShellStartupFlags::ExitAfterRun},
  };
  for (const Option &o : kOptions) {
    if (StriCmp(Argument, o.Name) == 0) {
      // The member access binds tighter than the pointer-to-member operator, so this sets the
      // field of Flags that the table entry selects.
      Flags->*o.Flag = TRUE;
      return true;
    }
  }
  return false;
}

}  // namespace

void FreeShellOptions(ShellOptions *Options) {
  if (!Options) return;
  rt::Free(Options->StartupFileName);
  rt::Free(Options->StartupFileOptions);
  Options->StartupFileName = Options->StartupFileOptions = nullptr;
}

EFI_STATUS ParseShellOptions(CHAR16 *const *Argv, UINTN Argc, const CHAR16 *RawLine, ShellOptions *Options) {
  if (!Options) return EFI_INVALID_PARAMETER;
  *Options = ShellOptions{};
  Options->DelaySeconds = 5;
  UINTN i = 0;
  if (Argc && Argv[0] && Argv[0][0] != u'-') i = 1;
  for (; i < Argc; ++i) {
    const CHAR16 *argument = Argv[i];
    if (StriCmp(argument, u"-delay") == 0) {
      Options->Flags.DelayGiven = TRUE;
      if (i + 1 < Argc) {
        const CHAR16 *value = Argv[i + 1];
        if (*value == u':') ++value;
        UINT64 seconds = 0;
        // Decimal unless it starts with 0x: "abc" is no number of seconds.
        if (*value && IsNumberText(value, FALSE, FALSE, FALSE) &&
            ConvertTextToUint64(value, &seconds, FALSE, FALSE) == EFI_SUCCESS) {
          Options->DelaySeconds = seconds;
          ++i;
        }
      }
      continue;
    }
    if (SetFlag(argument, &Options->Flags)) continue;
    if (argument[0] == u'-') {
      Options->BadArgument = argument;
      return EFI_INVALID_PARAMETER;
    }
    // The start-up command: its name, then the rest of the line as written.
    Options->Flags.SkipStartup = TRUE;
    Options->StartupFileName = StrDup(argument);
    if (!Options->StartupFileName) return EFI_OUT_OF_RESOURCES;
    const CHAR16 *rest = SkipArguments(RawLine, i + 1);
    CHAR16 *options = nullptr;
    if (rest) {
      while (*rest == u' ') ++rest;
      if (*rest) {
        UINTN length = StrLen(rest);
        options = static_cast<CHAR16 *>(rt::Allocate((length + 2) * sizeof(CHAR16)));
        if (!options) return EFI_OUT_OF_RESOURCES;
        options[0] = u' ';
        for (UINTN k = 0; k <= length; ++k) options[1 + k] = rest[k];
        TrimLine(options + 1);
      }
    } else {
      // No raw text: the split arguments, each after a space.
      for (UINTN k = i + 1; k < Argc; ++k) {
        CHAR16 *grown = nullptr;
        UINTN old = options ? StrLen(options) : 0, add = StrLen(Argv[k]);
        grown = static_cast<CHAR16 *>(rt::Allocate((old + add + 2) * sizeof(CHAR16)));
        if (!grown) {
          rt::Free(options);
          return EFI_OUT_OF_RESOURCES;
        }
        for (UINTN c = 0; c < old; ++c) grown[c] = options[c];
        grown[old] = u' ';
        for (UINTN c = 0; c <= add; ++c) grown[old + 1 + c] = Argv[k][c];
        rt::Free(options);
        options = grown;
      }
    }
    Options->StartupFileOptions = options;
    break;
  }
  return EFI_SUCCESS;
}
