// The parameter parser: argument vector + flag table -> parameter package.
#include "shell/services/param_parser.h"

#include "firmware/runtime/image.h"
#include "firmware/shell.h"
#include "firmware/shell_parameters.h"
#include "shell/core/line_scratch.h"
#include "shell/core/shell_state.h"
#include "shell/services/text_util.h"

// Sorts an argument vector into flags, flag values and positional items, guided by a command's
// flag table. A first pass over the arguments measures them, one allocation takes the package with
// its items and texts, and a second pass fills it through a small bump allocator. A flag that
// takes values is held back as pending and enters the list only when its values are complete or
// another flag or the end arrives. The queries walk the finished list, and the strings they return
// point into the package's block.
const ArgTableEntry EmptyParamTable[] = {{nullptr, KindEnd}};

namespace {

// The package, its items and every text they hold are one block: the items
// in an array behind the package, the texts behind the items. Each argument
// is copied at most once (as a name, a positional value or a part of a
// joined value, which takes its characters plus one separator), so the
// block's text room is the sum of the arguments' sizes.
struct PackageArena {
  // Both cursors only move forward and check no limit; the sizes measured in ParseArgumentVector
  // are what keeps them inside the block.
  ParsedArg *NextItem;
  CHAR16 *NextText;
};

ParsedArg *NewItem(PackageArena *Arena, const CHAR16 *Text, ArgKind Kind, UINTN Position) {
  ParsedArg *item = Arena->NextItem++;
  item->Kind = Kind;
  item->PositionNumber = Position;
  if (Text != nullptr) {
    CHAR16 *copy = Arena->NextText;
    UINTN i = 0;
    for (; Text[i]; ++i) copy[i] = Text[i];
    copy[i] = 0;
    Arena->NextText += i + 1;
    if (Kind == KindPositional) item->Value = copy;
    else item->Name = copy;
  }
  return item;
}

// Joins Text behind the item's value (one space between values). The
// pending item's value is always the last text of the arena.
void AppendValue(PackageArena *Arena, ParsedArg *item, const CHAR16 *Text) {
  CHAR16 *at = Arena->NextText;
  // Overwriting the previous terminator joins the values: after "ab", adding "cd" turns that null
  // into a space and gives "ab cd". This works only while nothing else was written to the arena
  // since the item's last value.
  if (item->Value == nullptr) item->Value = at;
  else at[-1] = u' ';
  UINTN i = 0;
  for (; Text[i]; ++i) at[i] = Text[i];
  at[i] = 0;
  Arena->NextText += i + 1;
}

BOOLEAN TakesValues(ArgKind kind, UINTN *expected) {
  switch (kind) {
    case KindSwitchValue:
    case KindSwitchTime: *expected = 1; return TRUE;
    case KindSwitchTwoValues: *expected = 2; return TRUE;
    // The largest UINTN serves as "no limit": the countdown does not reach zero in practice, so a
    // list ends at the next flag or at the end of the arguments.
    case KindSwitchList: *expected = ~(UINTN)0; return TRUE;
    default: return FALSE;
  }
}

const ArgTableEntry *FindEntry(const ArgTableEntry *Table, const CHAR16 *Arg) {
  // The first match wins, so a prefixed entry hides later entries that begin with the same text. A
  // null Table matches nothing.
  for (const ArgTableEntry *e = Table; e != nullptr && e->Name != nullptr; ++e) {
    if (e->Kind == KindPrefixed) {
      if (StriStartsWith(Arg, e->Name)) return e;
    } else if (StriEqual(Arg, e->Name)) {
      return e;
    }
  }
  return nullptr;
}

// The item a query key names: the first in the list (the latest given).
const ParsedArg *FindFlag(const ParsedArgs *Package, const CHAR16 *Key) {
  if (Package == nullptr || Key == nullptr) return nullptr;
  LIST_FOR_EACH(link, &Package->Items) {
    const ParsedArg *item = LIST_RECORD(link, ParsedArg, Link);
    if (item->Name == nullptr) continue;
    // A prefixed item keeps its whole argument as Name, so the key "-a" has to match the beginning
    // of "-ahs"; other flags must match in full.
    if (item->Kind == KindPrefixed ? StriStartsWith(item->Name, Key)
                                   : StriEqual(item->Name, Key))
      return item;
  }
  return nullptr;
}

}  // namespace

BOOLEAN IsFlagArgument(const CHAR16 *Text, BOOLEAN NumbersAreValues, BOOLEAN TimeNumbers) {
  if (Text == nullptr) return FALSE;
  if (Text[0] != u'-' && Text[0] != u'/' && Text[0] != u'+') return FALSE;
  // The sign is skipped before the number test. With NumbersAreValues "-5" is a value, while "/5"
  // stays a flag because '/' is no sign.
  if (NumbersAreValues && Text[0] != u'/' && IsNumberText(Text + 1, FALSE, FALSE, TimeNumbers))
    return FALSE;
  return TRUE;
}

EFI_STATUS ParseArgumentVector(const ArgTableEntry *Table, ParsedArgs **Package,
                               CHAR16 **ProblemText, CHAR16 *const *Argv, UINTN Argc,
                               BOOLEAN NumbersAreValues) {
  if (Package == nullptr) return EFI_INVALID_PARAMETER;
  *Package = nullptr;
  UINTN textBytes = 0, items = 0;
  for (UINTN i = 0; i < Argc; ++i) {
    if (Argv == nullptr || Argv[i] == nullptr) continue;
    UINTN size = StrSize(Argv[i]);
    if (textBytes + size < textBytes) return EFI_OUT_OF_RESOURCES;
    textBytes += size;
    ++items;
  }
  UINTN itemBytes = items * sizeof(ParsedArg);
  if (itemBytes / sizeof(ParsedArg) != items || sizeof(ParsedArgs) + itemBytes + textBytes < textBytes)
    return EFI_OUT_OF_RESOURCES;
  // A line scratch buffer: a command parses its arguments once per line, and
  // a script loop then takes the same block again without a pool call.
  const UINTN packageBytes = sizeof(ParsedArgs) + itemBytes + textBytes;
  auto *package = static_cast<ParsedArgs *>(TakeScratch(packageBytes));
  if (package == nullptr) return EFI_OUT_OF_RESOURCES;
  __builtin_memset(package, 0, packageBytes);
  InitList(&package->Items);
  PackageArena arena;
  arena.NextItem = reinterpret_cast<ParsedArg *>(package + 1);
  arena.NextText = reinterpret_cast<CHAR16 *>(arena.NextItem + items);

  ParsedArg *pending = nullptr;
  UINTN expected = 0, position = 0;
  // A ^ before a leading -, / or + only kept the text from being a flag.
  auto addPositional = [&](const CHAR16 *Text) {
    if (Text[0] == u'^' && (Text[1] == u'-' || Text[1] == u'/' || Text[1] == u'+')) ++Text;
    InsertHead(&package->Items, &NewItem(&arena, Text, KindPositional, position)->Link);
    ++position;
  };
  EFI_STATUS status = EFI_SUCCESS;
  for (UINTN i = 0; i < Argc && !EFI_ERROR(status); ++i) {
    const CHAR16 *arg = Argv != nullptr ? Argv[i] : nullptr;
    if (arg == nullptr) continue;
    // Flags (those of the tables too) start with -, / or +: any other ASCII
    // first character makes a positional item without a look at the table.
    if (pending == nullptr && arg[0] < 0x80 && arg[0] != u'-' && arg[0] != u'/' && arg[0] != u'+') {
      addPositional(arg);
      continue;
    }
    const ArgTableEntry *entry = nullptr;
    ArgTableEntry builtin{nullptr, KindSwitch};
    if (StrCmp(arg, u"-?") == 0 || StrCmp(arg, u"-b") == 0) {
      entry = &builtin;
    } else {
      entry = FindEntry(Table, arg);
    }
    if (entry != nullptr) {
      if (pending != nullptr) {
        InsertHead(&package->Items, &pending->Link);
        pending = nullptr;
      }
      ParsedArg *item = NewItem(&arena, arg, entry->Kind, kNoPosition);
      if (TakesValues(entry->Kind, &expected)) pending = item;
      else InsertHead(&package->Items, &item->Link);
      continue;
    }
    if (pending != nullptr &&
        !IsFlagArgument(arg, NumbersAreValues, pending->Kind == KindSwitchTime)) {
      AppendValue(&arena, pending, arg);
      if (--expected == 0) {
        InsertHead(&package->Items, &pending->Link);
        pending = nullptr;
      }
      continue;
    }
    if (IsFlagArgument(arg, NumbersAreValues, FALSE)) {
      if (ProblemText != nullptr) {
        *ProblemText = StrDup(arg);
        if (*ProblemText == nullptr) {
          status = EFI_OUT_OF_RESOURCES;
          break;
        }
      }
      status = EFI_VOLUME_CORRUPTED;
      break;
    }
    addPositional(arg);
  }
  if (pending != nullptr) InsertHead(&package->Items, &pending->Link);
  if (EFI_ERROR(status)) {
    FreeParsedArgs(package);
    return status;
  }
  if (ArgsHasFlag(package, u"-b") && ShellState.ShellProtocol != nullptr &&
      ShellState.ShellProtocol->EnablePageBreak != nullptr)
    ShellState.ShellProtocol->EnablePageBreak();
  *Package = package;
  return EFI_SUCCESS;
}

EFI_STATUS ParseCommandLine(const ArgTableEntry *Table, ParsedArgs **Package,
                            CHAR16 **ProblemText, BOOLEAN NumbersAreValues) {
  if (Package == nullptr) return EFI_INVALID_PARAMETER;
  *Package = nullptr;
  EFI_SHELL_PARAMETERS_PROTOCOL *params = ShellState.ShellParameters;
  // Missing parameters count as an empty command line: the result is success with a null package,
  // which the queries accept.
  if (params == nullptr || params->Argc == 0) return EFI_SUCCESS;
  return ParseArgumentVector(Table, Package, ProblemText, params->Argv, params->Argc,
                             NumbersAreValues);
}

BOOLEAN ArgsHasFlag(const ParsedArgs *Package, const CHAR16 *Key) {
  return FindFlag(Package, Key) != nullptr;
}

const CHAR16 *ArgsFlagValue(const ParsedArgs *Package, const CHAR16 *Key) {
  const ParsedArg *item = FindFlag(Package, Key);
  if (item == nullptr) return nullptr;
  // The match in FindFlag guarantees that Name is at least as long as Key. For "-ahs" and "-a"
  // this gives "hs", and an empty string when nothing follows the prefix.
  if (item->Kind == KindPrefixed) return item->Name + StrLen(Key);
  // Null also for a flag given without a value; ArgsHasFlag tells that apart from an absent flag.
  return item->Value;
}

const CHAR16 *ArgsPositional(const ParsedArgs *Package, UINTN Position) {
  if (Package == nullptr) return nullptr;
  LIST_FOR_EACH(link, &Package->Items) {
    const ParsedArg *item = LIST_RECORD(link, ParsedArg, Link);
    if (item->Kind == KindPositional && item->PositionNumber == Position) return item->Value;
  }
  return nullptr;
}

UINTN ArgsCount(const ParsedArgs *Package) {
  if (Package == nullptr) return 0;
  UINTN count = 0;
  LIST_FOR_EACH(link, &Package->Items) {
    if (LIST_RECORD(link, ParsedArg, Link)->Kind == KindPositional) ++count;
  }
  return count;
}

void FreeParsedArgs(ParsedArgs *Package) {
  // Items and texts live in the package's block.
  ReturnScratch(Package);
}
