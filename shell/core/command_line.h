// Command-line processing: from a typed or scripted line to dispatch, and
// back. Comments, ^ escapes, quotes, alias and %variable% expansion, the
// -? help rewrite, argument splitting, pipes and redirection.
#pragma once
#include "firmware/uefi_base.h"
#include "firmware/simple_file_system.h"

// Runs one command line. CommandStatus (optional) receives the status of the
// command that ran. The result is an error only when the line as a whole
// could not run (allocation, redirection, a failed control-flow command, an
// image that fails to load); it is then shown with the error display.
EFI_STATUS RunCommandLine(const CHAR16 *Line, EFI_STATUS *CommandStatus);

// Replaces *Line (pool string, owned by the caller) by its expanded copy;
// the old string is freed. On failure *Line is unchanged.
EFI_STATUS ExpandCommandLine(CHAR16 **Line);

// Splits the next argument off *Walker into Buffer (BufferSize in bytes; at
// most BufferSize/2 - 1 characters are copied) and leaves *Walker at the
// separator. EFI_INVALID_PARAMETER when nothing is left, EFI_NOT_FOUND for a
// double quote that is not closed.
EFI_STATUS GetNextArgument(const CHAR16 **Walker, CHAR16 *Buffer, UINTN BufferSize,
                           BOOLEAN StripQuotes);

// Splits Line into a new array of new strings (the caller frees them with
// FreeArgv). A null or empty line gives Argv null, Argc 0; a double quote
// that is not closed gives EFI_NOT_FOUND.
EFI_STATUS SplitCommandLine(const CHAR16 *Line, BOOLEAN StripQuotes, CHAR16 ***Argv, UINTN *Argc);
void FreeArgv(CHAR16 **Argv, UINTN Argc);

// TRUE when Line has a | that is neither escaped nor inside double quotes.
BOOLEAN LineHasPipe(const CHAR16 *Line);

// Runs "Left | Right" with a memory file between the two commands.
// InputHandle (optional, not taken over) is the stage's standard input.
EFI_STATUS RunPipedCommand(const CHAR16 *Line, EFI_FILE_PROTOCOL *InputHandle);

// Set by "<a" for the duration of a command: standard input from a file is
// read one byte per character.
extern BOOLEAN AsciiInput;

// ---- Pure stages, exposed for tests and fuzzers ----------------------------

// Ends Line (in place) at its first # that is not preceded by ^.
void RemoveLineComment(CHAR16 *Line);
// The index of that #, or Line's length.
UINTN LineCommentStart(const CHAR16 *Line);
// Trims spaces and tabs at both ends, in place.
void TrimLine(CHAR16 *Line);

// What expansion needs from the shell; every returned string stays the
// provider's.
struct ExpansionSource {
  VOID *Context;
  // The alias value for Name, or null. Called only for names that are no
  // registered command.
  const CHAR16 *(*LookUpAlias)(VOID *Context, const CHAR16 *Name);
  BOOLEAN (*IsCommand)(VOID *Context, const CHAR16 *Name);
  // Walks the variables in store order: *Cursor starts null; FALSE past
  // the end.
  BOOLEAN (*NextVariable)(VOID *Context, VOID **Cursor, const CHAR16 **Name, const CHAR16 **Value);
  // Script variable number Index (names as written, e.g. "%a"); may be null.
  BOOLEAN (*GetScriptVariable)(VOID *Context, UINTN Index, const CHAR16 **Name,
                               const CHAR16 **Value);
  // The store variable named by the NameLength characters at Name: *Value
  // its value, or null when there is none. FALSE when the lookup cannot
  // stand for the walk (a name in the store holds a %). May be null: the
  // line then walks NextVariable.
  BOOLEAN (*LookUpVariable)(VOID *Context, const CHAR16 *Name, UINTN NameLength, const CHAR16 **Value);
};
// ExpandCommandLine over an explicit source.
EFI_STATUS ExpandCommandLineWith(const ExpansionSource *Source, CHAR16 **Line);
// The expansion of Line (left as it is) as a new string in *Expanded, which
// the caller frees; null on failure.
EFI_STATUS ExpandCommandLineCopy(const ExpansionSource *Source, const CHAR16 *Line, CHAR16 **Expanded);
// What an expanded line holds, for stages that have nothing to do without
// their character.
struct LineTraits {
  UINTN Length;
  BOOLEAN Pipe;      // a | somewhere
  BOOLEAN Redirect;  // a < or > somewhere
};
// The expansion of the Length characters at Line (no terminator needed
// there) into a line scratch buffer (line_scratch.h): the caller gives
// *Expanded back with ReturnScratch. Traits (optional) describes the result.
EFI_STATUS ExpandCommandLineRange(const ExpansionSource *Source, const CHAR16 *Line, UINTN Length,
                                  CHAR16 **Expanded, LineTraits *Traits);
