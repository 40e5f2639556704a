// The command-line parameter parser every built-in command uses: a static
// table of accepted flags in, a parameter package (ParsedArgs) out, and the
// queries on that package.
#pragma once
#include "firmware/uefi_base.h"
#include "firmware/runtime/list.h"

enum ArgKind : UINT32 {
  KindSwitch = 0,           // flag without value (-r, +a, /b)
  KindSwitchValue = 1,      // takes the next argument
  KindPositional = 2,       // positional item (never in a table)
  KindPrefixed = 3,         // matched by its beginning; the rest is its value (-ahs)
  KindSwitchTwoValues = 4,  // takes the next two arguments, joined by a space
  KindSwitchList = 5,       // takes every argument up to the next flag
  KindSwitchTime = 6,       // as KindSwitchValue; a value like -08:00 is accepted
  KindEnd = 7,              // the terminating entry
};

struct ArgTableEntry {
  const CHAR16 *Name;  // flag as written, leading '-', '+' or '/'; null ends the table
  ArgKind Kind;
};

// The table of a command without flags: the terminator alone.
extern const ArgTableEntry EmptyParamTable[];

struct ParsedArg {
  ListEntry Link;
  // The package's own copies, inside the package's block.
  CHAR16 *Name;           // the argument as typed; null when positional
  ArgKind Kind;
  CHAR16 *Value;          // null until a value is taken
  UINTN PositionNumber;   // position among positionals (0 = command name); ~0 for flags
};

// A parameter package: a list of ParsedArg, most recently added first, in
// one block with its items and their texts (nothing in it is freed or
// replaced on its own; the block is a line scratch buffer, line_scratch.h).
// Owned by the caller of the parser, released with FreeParsedArgs only. A null
// package is valid input to every query (no arguments).
struct ParsedArgs {
  ListEntry Items;
};

constexpr UINTN kNoPosition = ~(UINTN)0;

// Parses the running command's Argv/Argc (ShellState.ShellParameters).
// EFI_SUCCESS (Package null when Argc is 0), EFI_VOLUME_CORRUPTED for an
// unknown flag (Package null; *ProblemText a new copy of the argument,
// caller frees, when ProblemText is given), EFI_OUT_OF_RESOURCES.
// A package holding -b switches page break on.
EFI_STATUS ParseCommandLine(const ArgTableEntry *Table, ParsedArgs **Package,
                            CHAR16 **ProblemText, BOOLEAN NumbersAreValues);
// The same on an explicit vector (null entries are skipped).
EFI_STATUS ParseArgumentVector(const ArgTableEntry *Table, ParsedArgs **Package,
                               CHAR16 **ProblemText, CHAR16 *const *Argv, UINTN Argc,
                               BOOLEAN NumbersAreValues);

// Queries; Key is the flag as the table writes it (case-insensitive match).
BOOLEAN ArgsHasFlag(const ParsedArgs *Package, const CHAR16 *Key);
// The package's string (valid until FreeParsedArgs) or null.
const CHAR16 *ArgsFlagValue(const ParsedArgs *Package, const CHAR16 *Key);
// Value of the positional item at Position (0 = command name) or null.
const CHAR16 *ArgsPositional(const ParsedArgs *Package, UINTN Position);
// Number of positional items, command name included; 0 for null.
UINTN ArgsCount(const ParsedArgs *Package);
void FreeParsedArgs(ParsedArgs *Package);

// Classification: '-', '/' or '+' first; with NumbersAreValues a signed
// number ("-5", "+3", "-08:00" with TimeNumbers) is no flag.
BOOLEAN IsFlagArgument(const CHAR16 *Text, BOOLEAN NumbersAreValues, BOOLEAN TimeNumbers);
// IsNumberText is declared in text_util.h.
