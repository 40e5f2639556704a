// Splitting a command line into one allocation, for callers that keep the
// arguments to themselves (no entry is freed or replaced on its own).
#pragma once
#include "firmware/uefi_base.h"

// As SplitCommandLine, but the array and its strings are ONE new block: the
// caller frees *Argv with a single rt::Free (never FreeArgv).
EFI_STATUS SplitCommandLineBlock(const CHAR16 *Line, BOOLEAN StripQuotes, CHAR16 ***Argv, UINTN *Argc);
// The same into a line scratch block (line_scratch.h): the caller gives
// *Argv back with ReturnScratch. Null when the line holds no argument.
EFI_STATUS SplitCommandLineScratch(const CHAR16 *Line, BOOLEAN StripQuotes, CHAR16 ***Argv, UINTN *Argc);
