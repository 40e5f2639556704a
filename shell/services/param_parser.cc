// The parameter parser: argument vector + flag table -> parameter package.
#include "shell/services/param_parser.h"

#include "firmware/runtime/image.h"
#include "firmware/shell.h"
#include "firmware/shell_parameters.h"
#include "shell/core/shell_state.h"
#include "shell/services/text_util.h"

const ArgTableEntry EmptyParamTable[] = {{nullptr, KindEnd}};

namespace {

// One block holds the item and the copy of Text right behind it: the name
// of a flag, or the value of a positional item (never grown later).
ParsedArg *NewItem(const CHAR16 *Text, ArgKind Kind, UINTN Position) {
  UINTN textSize = Text != nullptr ? StrSize(Text) : 0;
  auto *item = static_cast<ParsedArg *>(rt::AllocateZero(sizeof(ParsedArg) + textSize));
  if (item == nullptr) return nullptr;
  item->Kind = Kind;
  item->PositionNumber = Position;
  if (Text != nullptr) {
    auto *copy = reinterpret_cast<CHAR16 *>(item + 1);
    for (UINTN i = 0; i < textSize / sizeof(CHAR16); ++i) copy[i] = Text[i];
    if (Kind == KindPositional) item->Value = copy;
    else item->Name = copy;
  }
  return item;
}

void FreeItem(ParsedArg *item) {
  const VOID *inlineText = item + 1;
  if (item->Name != inlineText) rt::Free(item->Name);
  if (item->Value != inlineText) rt::Free(item->Value);
  rt::Free(item);
}

// Joins Text behind the item's value (one space between values).
BOOLEAN AppendValue(ParsedArg *item, const CHAR16 *Text) {
  if (item->Value == nullptr) {
    item->Value = StrDup(Text);
    return item->Value != nullptr;
  }
  UINTN size = StrSize(item->Value);
  return AppendTextGrow(&item->Value, &size, u" ", 0) != nullptr &&
         AppendTextGrow(&item->Value, &size, Text, 0) != nullptr;
}

BOOLEAN TakesValues(ArgKind kind, UINTN *expected) {
  switch (kind) {
    case KindSwitchValue:
    case KindSwitchTime: *expected = 1; return TRUE;
    case KindSwitchTwoValues: *expected = 2; return TRUE;
    case KindSwitchList: *expected = ~(UINTN)0; return TRUE;
    default: return FALSE;
  }
}

const ArgTableEntry *FindEntry(const ArgTableEntry *Table, const CHAR16 *Arg) {
  for (const ArgTableEntry *e = Table; e != nullptr && e->Name != nullptr; ++e) {
    if (e->Kind == KindPrefixed) {
      if (StriStartsWith(Arg, e->Name)) return e;
    } else if (StriCmp(Arg, e->Name) == 0) {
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
    if (item->Kind == KindPrefixed ? StriStartsWith(item->Name, Key)
                                   : StriCmp(item->Name, Key) == 0)
      return item;
  }
  return nullptr;
}

}  // namespace

BOOLEAN IsFlagArgument(const CHAR16 *Text, BOOLEAN NumbersAreValues, BOOLEAN TimeNumbers) {
  if (Text == nullptr) return FALSE;
  if (Text[0] != u'-' && Text[0] != u'/' && Text[0] != u'+') return FALSE;
  if (NumbersAreValues && Text[0] != u'/' && IsNumberText(Text + 1, FALSE, FALSE, TimeNumbers))
    return FALSE;
  return TRUE;
}

EFI_STATUS ParseArgumentVector(const ArgTableEntry *Table, ParsedArgs **Package,
                               CHAR16 **ProblemText, CHAR16 *const *Argv, UINTN Argc,
                               BOOLEAN NumbersAreValues) {
  if (Package == nullptr) return EFI_INVALID_PARAMETER;
  *Package = nullptr;
  auto *package = static_cast<ParsedArgs *>(rt::AllocateZero(sizeof(ParsedArgs)));
  if (package == nullptr) return EFI_OUT_OF_RESOURCES;
  InitList(&package->Items);

  ParsedArg *pending = nullptr;
  UINTN expected = 0, position = 0;
  EFI_STATUS status = EFI_SUCCESS;
  for (UINTN i = 0; i < Argc && !EFI_ERROR(status); ++i) {
    const CHAR16 *arg = Argv != nullptr ? Argv[i] : nullptr;
    if (arg == nullptr) continue;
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
      ParsedArg *item = NewItem(arg, entry->Kind, kNoPosition);
      if (item == nullptr) {
        status = EFI_OUT_OF_RESOURCES;
        break;
      }
      if (TakesValues(entry->Kind, &expected)) pending = item;
      else InsertHead(&package->Items, &item->Link);
      continue;
    }
    if (pending != nullptr &&
        !IsFlagArgument(arg, NumbersAreValues, pending->Kind == KindSwitchTime)) {
      if (!AppendValue(pending, arg)) {
        status = EFI_OUT_OF_RESOURCES;
        break;
      }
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
    const CHAR16 *text = arg;
    if (text[0] == u'^' && (text[1] == u'-' || text[1] == u'/' || text[1] == u'+')) ++text;
    ParsedArg *item = NewItem(text, KindPositional, position);
    if (item == nullptr) {
      status = EFI_OUT_OF_RESOURCES;
      break;
    }
    InsertHead(&package->Items, &item->Link);
    ++position;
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
  if (item->Kind == KindPrefixed) return item->Name + StrLen(Key);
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
  if (Package == nullptr) return;
  LIST_FOR_EACH_SAFE(link, next, &Package->Items) {
    RemoveEntry(link);
    FreeItem(LIST_RECORD(link, ParsedArg, Link));
  }
  rt::Free(Package);
}
