// for and endfor: loops over a list of elements (files for patterns) or a
// number range, with the loop state kept in the for line.
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "shell/commands/script/script_common.h"
#include "shell/services/messages.h"
#include "shell/services/text_builder.h"
#include "shell/core/script_runner.h"
#include "shell/services/format.h"
#include "shell/services/mapping.h"
#include "shell/services/shell_protocol.h"
#include "shell/services/text_util.h"

namespace {

constexpr UINT32 kForLoopTag = 0x73494653;

struct ForLoopState {
  UINT32 Tag;
  INT64 Start;  // run form: the first value
  INT64 Counter;
  INT64 Limit;
  INT64 Increment;  // 0: list form
  CHAR16 *VariableName;
  const CHAR16 *Position;  // into ElementText
  BOOLEAN RemoveVariableAtEnd;
  CHAR16 *ElementText;
};

void FreeForLoopState(VOID *Data) {
  auto *State = static_cast<ForLoopState *>(Data);
  if (!State || State->Tag != kForLoopTag) return;
  rt::Free(State->VariableName);
  rt::Free(State->ElementText);
  rt::Free(State);
}

BOOLEAN IsLoopVariable(const CHAR16 *Text) {
  return Text[0] == u'%' &&
         ((Text[1] >= u'a' && Text[1] <= u'z') || (Text[1] >= u'A' && Text[1] <= u'Z')) &&
         Text[2] == 0;
}

BOOLEAN HasWildcard(const CHAR16 *Text) {
  for (; *Text; ++Text)
    if (*Text == u'*' || *Text == u'?' || *Text == u'[' || *Text == u']') return TRUE;
  return FALSE;
}

void AppendQuoted(TextBuilder &Text, const CHAR16 *Element) {
  UINTN Length = StrLen(Element);
  BOOLEAN Quoted = Length >= 2 && Element[0] == u'"' && Element[Length - 1] == u'"';
  Text.AppendFormat(Quoted ? u" %s" : u" \"%s\"", Element);
}

// List form: the elements, each as space, quote, element, quote.
SHELL_STATUS BuildElementText(CHAR16 **Argv, UINTN Argc, CHAR16 **Out) {
  TextBuilder Text;
  for (UINTN i = 3; !Text.Failed() && i < Argc; ++i) {
    if (!HasWildcard(Argv[i])) {
      AppendQuoted(Text, Argv[i]);
      continue;
    }
    EFI_SHELL_FILE_INFO *List = nullptr;
    EFI_STATUS Status = OpenMatchingFiles(Argv[i], EFI_FILE_MODE_READ, &List);
    BOOLEAN Any = FALSE;
    if (!EFI_ERROR(Status) && List) {
      for (EFI_LIST_ENTRY *Link = List->Link.ForwardLink; !Text.Failed() && Link != &List->Link;
           Link = Link->ForwardLink) {
        auto *Entry = reinterpret_cast<EFI_SHELL_FILE_INFO *>(Link);
        Text.AppendFormat(u" \"%s\"", Entry->FullName);
        Any = TRUE;
      }
    }
    if (List) FreeFileList(&List);
    if (!Any) Text.AppendFormat(u" \"%s\"", Argv[i]);
  }
  *Out = Text.Take();
  return *Out ? SHELL_SUCCESS : SHELL_OUT_OF_RESOURCES;
}

// One range number: optional '-', then at most 6 characters up to a space,
// the first a digit. *Walker moves behind it.
BOOLEAN ReadRangeNumber(const CHAR16 **Walker, INT64 *Value) {
  const CHAR16 *p = *Walker;
  BOOLEAN Negative = FALSE;
  if (*p == u'-') {
    Negative = TRUE;
    ++p;
  }
  if (!(*p >= u'0' && *p <= u'9')) return FALSE;
  UINTN n = 0;
  while (p[n] && p[n] != u' ') ++n;
  if (n > 6) return FALSE;
  CHAR16 Digits[8];
  for (UINTN i = 0; i < n; ++i) Digits[i] = p[i];
  Digits[n] = 0;
  UINT64 Number = 0;
  // A text that does not convert as a whole (12z) is refused.
  if (EFI_ERROR(ConvertTextToUint64(Digits, &Number, FALSE, TRUE)) ||
      !IsValidNumberText(Digits, FALSE))
    return FALSE;
  *Value = Negative ? -static_cast<INT64>(Number) : static_cast<INT64>(Number);
  *Walker = p + n;
  return TRUE;
}

// Run form: "(start end [step])".
SHELL_STATUS ParseRange(CHAR16 **Argv, UINTN Argc, ForLoopState *State) {
  for (UINTN i = 3; i + 1 < Argc; ++i)
    if (StrChr(Argv[i], u')')) return SHELL_INVALID_PARAMETER;
  TextBuilder JoinedText;
  for (UINTN i = 3; i < Argc; ++i) JoinedText.AppendFormat(i == 3 ? u"%s" : u" %s", Argv[i]);
  OwnedPool<CHAR16> Joined(JoinedText.Take());
  if (!Joined) return SHELL_OUT_OF_RESOURCES;
  BOOLEAN Valid = FALSE;
  const CHAR16 *Close = StrChr(Joined.get(), u')');
  if (Joined[0] == u'(' && Close) {
    const CHAR16 *After = Close + 1;
    while (*After == u' ') ++After;
    OwnedPool<CHAR16> Inner(StrnDup(Joined.get() + 1, static_cast<UINTN>(Close - Joined.get()) - 1));
    if (!Inner) return SHELL_OUT_OF_RESOURCES;
    const CHAR16 *p = Inner.get();
    INT64 Start = 0, End = 0, Step = 0;
    auto SkipSpaces = [&]() {
      while (*p == u' ') ++p;
    };
    SkipSpaces();
    if (*After == 0 && ReadRangeNumber(&p, &Start)) {
      SkipSpaces();
      if (ReadRangeNumber(&p, &End)) {
        SkipSpaces();
        BOOLEAN HasStep = FALSE;
        Valid = TRUE;
        if (*p) {
          HasStep = ReadRangeNumber(&p, &Step);
          SkipSpaces();
          Valid = HasStep && *p == 0 && Step != 0;
        }
        State->Start = State->Counter = Start;
        State->Limit = End;
        State->Increment = HasStep ? Step : (Start < End ? 1 : -1);
      }
    }
  }
  if (!Valid) {
    ReportArgumentLine(Joined.get());
    return SHELL_INVALID_PARAMETER;
  }
  return SHELL_SUCCESS;
}

// Ends the loop: the state goes, the script continues behind endfor.
SHELL_STATUS EndLoop(RunningScript *Script, ScriptLine *ForLine, ForLoopState *State) {
  ForLine->BlockData = nullptr;
  if (State->RemoveVariableAtEnd) DeleteScriptVariable(State->VariableName, Script);
  FreeForLoopState(State);
  if (!FindMatchingBlock(BlockForward, u"endfor", u"for", nullptr, Script, TRUE, FALSE, FALSE)) {
    ReportNoMatch(u"EndFor", u"For");
    return SHELL_DEVICE_ERROR;
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS StartLoop(RunningScript *Script, CHAR16 **Argv, UINTN Argc, ForLoopState **Out) {
  *Out = nullptr;
  if (!FindMatchingBlock(BlockForward, u"endfor", u"for", nullptr, Script, TRUE, TRUE, FALSE)) {
    ReportNoMatch(u"EndFor", u"For");
    return SHELL_DEVICE_ERROR;
  }
  if (!IsLoopVariable(Argv[1])) {
    Print(Level1Msg::STR_GEN_INV_VAR, Argv[1]);
    return SHELL_INVALID_PARAMETER;
  }
  auto *State = static_cast<ForLoopState *>(rt::AllocateZero(sizeof(ForLoopState)));
  if (!State) return SHELL_OUT_OF_RESOURCES;
  State->Tag = kForLoopTag;
  State->VariableName = StrDup(Argv[1]);
  if (!State->VariableName) {
    FreeForLoopState(State);
    return SHELL_OUT_OF_RESOURCES;
  }
  SHELL_STATUS Status;
  if (StriCmp(Argv[2], u"in") == 0) {
    Status = BuildElementText(Argv, Argc, &State->ElementText);
    State->Position = State->ElementText;
    State->Increment = 0;
  } else if (StriCmp(Argv[2], u"run") == 0) {
    Status = ParseRange(Argv, Argc, State);
  } else {
    ReportArgumentLine(Argv[2]);
    Status = SHELL_INVALID_PARAMETER;
  }
  if (Status != SHELL_SUCCESS) {
    FreeForLoopState(State);
    return Status;
  }
  State->RemoveVariableAtEnd = !ScriptVariableExists(State->VariableName, Script);
  *Out = State;
  return SHELL_SUCCESS;
}

}  // namespace

void ReportArgumentLine(const CHAR16 *Argument) {
  RunningScript *Script = CurrentScript();
  UINT32 Line = Script && Script->CurrentLine ? static_cast<UINT32>(Script->CurrentLine->LineNumber)
                                              : 0;
  Print(Level1Msg::STR_GEN_ARG_LINE_INV, Argument, Line);
}

SHELL_STATUS ShellCommandRunFor(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  RunningScript *Script = CurrentScript();
  if (!Script || !Script->CurrentLine) return ReportOutsideScript(u"for");
  CHAR16 **Argv = CommandArgv();
  UINTN Argc = CommandArgc();
  if (Argc < 4) {
    Print(Level1Msg::STR_GEN_TOO_FEW, u"for");
    return SHELL_INVALID_PARAMETER;
  }
  SetBlockDataFree(FreeForLoopState);
  ScriptLine *Line = Script->CurrentLine;
  auto *State = static_cast<ForLoopState *>(Line->BlockData);
  BOOLEAN FirstPass = FALSE;
  if (State && Line->ArrivedInOrder) {
    // Reached by stepping, not by endfor (the loop was left by goto): it
    // starts again at its first element or value. Its arguments are not read
    // again: they were expanded with the loop variable's last value.
    State->Position = State->ElementText;
    State->Counter = State->Start;
    FirstPass = TRUE;
  }
  Line->ArrivedInOrder = FALSE;
  if (!State) {
    SHELL_STATUS Status = StartLoop(Script, Argv, Argc, &State);
    if (Status != SHELL_SUCCESS) return Status;
    Line->BlockData = State;
    FirstPass = TRUE;
  }

  if (State->Increment == 0) {
    const CHAR16 *p = State->Position;
    if (!p || *p == 0) return EndLoop(Script, Line, State);
    if (*p == u' ') ++p;
    if (*p == u'"') ++p;
    const CHAR16 *Close = StrStr(p, u"\" \"");
    UINTN Length = Close ? static_cast<UINTN>(Close - p) : StrLen(p);
    while (Length && p[Length - 1] == u'"') --Length;
    CHAR16 *Element = StrnDup(p, Length);
    if (!Element) return SHELL_OUT_OF_RESOURCES;
    EFI_STATUS Status = SetScriptVariable(State->VariableName, Element, Script);
    rt::Free(Element);
    if (EFI_ERROR(Status)) return SHELL_OUT_OF_RESOURCES;
    State->Position = Close ? Close + 1 : p + StrLen(p);
    return SHELL_SUCCESS;
  }

  if (!FirstPass) State->Counter += State->Increment;
  CHAR16 Value[24];
  FormatText(Value, sizeof(Value), u"%Ld", State->Counter);
  if (EFI_ERROR(SetScriptVariable(State->VariableName, Value, Script)))
    return SHELL_OUT_OF_RESOURCES;
  BOOLEAN Continue = State->Increment > 0 ? State->Counter <= State->Limit
                                          : State->Counter >= State->Limit;
  if (Continue) return SHELL_SUCCESS;
  return EndLoop(Script, Line, State);
}

SHELL_STATUS ShellCommandRunEndfor(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  RunningScript *Script = CurrentScript();
  if (!Script || !Script->CurrentLine) return ReportOutsideScript(u"endfor");
  if (CommandArgc() >= 2) return ReportTooManyArguments(u"endfor");
  if (!FindMatchingBlock(BlockBackward, u"for", u"endfor", nullptr, Script, FALSE, FALSE, FALSE)) {
    ReportNoMatch(u"For", u"EndFor");
    return SHELL_NOT_FOUND;
  }
  return SHELL_SUCCESS;
}
