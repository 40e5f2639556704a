// Redirection of one command line: the operator search with its checks
// (pure, ParseRedirections) and the opening of the targets over the shell's
// standard handles and the System Table's consoles (ApplyRedirections).
#pragma once
#include "firmware/uefi_base.h"
#include "firmware/simple_file_system.h"
#include "firmware/simple_text.h"
#include "firmware/system_table.h"

struct RedirectionPlan {
  // Targets: line scratch texts (line_scratch.h) owned by the plan, or null.
  CHAR16 *StdOutFile;
  CHAR16 *StdOutVariable;
  CHAR16 *StdErrFile;
  CHAR16 *StdErrVariable;
  CHAR16 *StdInFile;
  CHAR16 *StdInVariable;
  BOOLEAN StdOutAppend;
  BOOLEAN StdOutUnicode;
  BOOLEAN StdErrAppend;
  BOOLEAN StdErrUnicode;
  BOOLEAN StdInAscii;  // "<a"
  // Where the command text ends: the index of the first operator found (the
  // line's length when there is none).
  UINTN CommandEnd;
};

// Finds the operators of Line (none inside double quotes), extracts their
// targets and applies the checks that need nothing but the text: the same
// operator twice (EFI_NOT_FOUND), two operators for one slot, an empty
// target, one name for two streams, a stream to both a file and a variable,
// a redirected "connect -r" (EFI_INVALID_PARAMETER). Plan is filled on
// success and empty on failure; free it with FreeRedirectionPlan.
EFI_STATUS ParseRedirections(const CHAR16 *Line, RedirectionPlan *Plan);
void FreeRedirectionPlan(RedirectionPlan *Plan);
// A plan with no target whose command runs to CommandEnd.
void EmptyRedirectionPlan(RedirectionPlan *Plan, UINTN CommandEnd);

// What a command line changed, to be put back by RestoreRedirections.
struct RedirectionSaved {
  EFI_HANDLE ConsoleInHandle;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *ConIn;
  EFI_HANDLE ConsoleOutHandle;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut;
  EFI_HANDLE StandardErrorHandle;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *StdErr;
  VOID *StdIn;   // the parameters' standard handles before the line
  VOID *StdOut;
  VOID *StdErrFile;
  // The System Table as it was: when putting back the consoles makes it so
  // again, its CRC is the one it had.
  EFI_SYSTEM_TABLE Table;
};
void SaveStandardHandles(RedirectionSaved *Saved);

// Applies the checks that need the shell (pipe stages, non-volatile
// variables, existing files' encodings) and opens every target, changing the
// parameters' standard handles and the System Table. On failure what was
// already changed stays for RestoreStandardHandles to undo. Prints nothing.
EFI_STATUS ApplyRedirections(const RedirectionPlan *Plan);

// The first write failure of the output targets the line opened (files and
// variables; kept by their output records), EFI_SUCCESS when nothing was
// lost. Asked after the command, before RestoreStandardHandles.
EFI_STATUS GetLostOutputStatus(const RedirectionSaved *Saved);

// Puts back everything SaveStandardHandles recorded, closing what the line
// opened (except the active pipe stage's own handles) and freeing console
// wrappers; when the System Table changed, gives it back its old CRC if it
// is as it was, else recomputes the CRC.
void RestoreStandardHandles(const RedirectionSaved *Saved);

// Recomputes the System Table header CRC32.
void UpdateSystemTableCrc();
