// Condition evaluation of `if`, strictly left to right without precedence.
#include "shell/commands/script/condition.h"

#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "shell/services/format.h"
#include "shell/services/text_util.h"


namespace {

// Two ASCII first letters that differ in any case decide without the
// collation (the keywords asked for are ASCII).
BOOLEAN FirstLettersDiffer(const CHAR16 *Text, const CHAR16 *Word) {
  CHAR16 a = Text[0], b = Word[0];
  return a < 0x80 && b < 0x80 && CharToUpper(a) != CharToUpper(b);
}

BOOLEAN IsWord(const CHAR16 *Text, const CHAR16 *Word) {
  return !FirstLettersDiffer(Text, Word) && StriEqual(Text, Word);
}

void Report(const ConditionEnvironment *Env, ConditionMessage Message, const CHAR16 *Argument) {
  if (Env->Report) Env->Report(Env->Context, Message, Argument);
}

INTN CompareFolded(const ConditionEnvironment *Env, const CHAR16 *A, const CHAR16 *B) {
  if (Env->CompareIgnoringCase) return Env->CompareIgnoringCase(Env->Context, A, B);
  return StriCmp(A, B);
}

// "keyword ( text )" within one argument: *Inner is a new string holding
// the text between the parentheses. FALSE for another form.
BOOLEAN TakeParenthesised(const CHAR16 *Argument, const CHAR16 *Keyword, CHAR16 **Inner) {
  *Inner = nullptr;
  const CHAR16 *Rest;
  if (!TextBeginsWithKeyword(Argument, Keyword, &Rest)) return FALSE;
  if (*Rest != u'(') return FALSE;
  ++Rest;
  UINTN Length = StrLen(Rest);
  if (Length == 0 || Rest[Length - 1] != u')') return FALSE;
  *Inner = StrnDup(Rest, Length - 1);
  return *Inner != nullptr;
}

// An operand: the error-class forms become "0x%X" of their number.
// *Text is either Argument itself or Buffer.
BOOLEAN ReadOperand(const CHAR16 *Argument, CHAR16 *Buffer, UINTN BufferSize, const CHAR16 **Text,
                    const ConditionEnvironment *Env) {
  static const CHAR16 *const kClasses[] = {u"efierror", u"pierror", u"oemerror"};
  for (const CHAR16 *Class : kClasses) {
    const CHAR16 *Rest;
    if (FirstLettersDiffer(Argument, Class) || !TextBeginsWithKeyword(Argument, Class, &Rest)) continue;
    CHAR16 *Inner = nullptr;
    if (!TakeParenthesised(Argument, Class, &Inner) || !IsValidNumberText(Inner, FALSE)) {
      rt::Free(Inner);
      Report(Env, ConditionSyntaxAnalyzing, Class);
      return FALSE;
    }
    FormatText(Buffer, BufferSize, u"0x%x", static_cast<UINT32>(TextToUintn(Inner)));
    rt::Free(Inner);
    *Text = Buffer;
    return TRUE;
  }
  *Text = Argument;
  return TRUE;
}

enum Operator : UINT32 { OpGt, OpLt, OpEq, OpNe, OpGe, OpLe, OpUgt, OpUlt, OpUge, OpUle, OpNone };

Operator ReadOperator(const CHAR16 *Argument) {
  static const struct {
    const CHAR16 *Name;
    Operator Op;
  } kOperators[] = {{u"gt", OpGt},   {u"lt", OpLt},   {u"eq", OpEq},   {u"ne", OpNe},
                    {u"ge", OpGe},   {u"le", OpLe},   {u"==", OpEq},   {u"ugt", OpUgt},
                    {u"ult", OpUlt}, {u"uge", OpUge}, {u"ule", OpUle}};
  // Whole-word match: an operand that merely begins with the letters of an
  // operator is not taken for one.
  for (const auto &Entry : kOperators)
    if (IsWord(Argument, Entry.Name)) return Entry.Op;
  return OpNone;
}

// A number for the comparison: the text, or the text behind one leading '-'.
BOOLEAN IsNumberOperand(const CHAR16 *Text) {
  return IsValidNumberText(Text[0] == u'-' ? Text + 1 : Text, FALSE);
}

INT64 SignedValue(const CHAR16 *Text) {
  if (Text[0] == u'-') return static_cast<INT64>(0ULL - static_cast<UINT64>(TextToUintn(Text + 1)));
  return static_cast<INT64>(TextToUintn(Text));
}

BOOLEAN ApplyOrder(Operator Op, INTN Sign) {
  switch (Op) {
    case OpGt:
    case OpUgt: return Sign > 0;
    case OpLt:
    case OpUlt: return Sign < 0;
    case OpGe:
    case OpUge: return Sign >= 0;
    case OpLe:
    case OpUle: return Sign <= 0;
    case OpEq: return Sign == 0;
    case OpNe: return Sign != 0;
    default: return FALSE;
  }
}

BOOLEAN Compare(const CHAR16 *Left, Operator Op, const CHAR16 *Right, BOOLEAN IgnoreCase,
                BOOLEAN StringsOnly, const ConditionEnvironment *Env) {
  if (!StringsOnly && IsNumberOperand(Left) && IsNumberOperand(Right)) {
    INT64 A = SignedValue(Left), B = SignedValue(Right);
    INTN Sign;
    if (Op == OpUgt || Op == OpUlt || Op == OpUge || Op == OpUle) {
      UINT64 UA = static_cast<UINT64>(A), UB = static_cast<UINT64>(B);
      Sign = UA < UB ? -1 : (UA > UB ? 1 : 0);
    } else {
      Sign = A < B ? -1 : (A > B ? 1 : 0);
    }
    return ApplyOrder(Op, Sign);
  }
  INTN Sign = IgnoreCase ? CompareFolded(Env, Left, Right) : StrCmp(Left, Right);
  return ApplyOrder(Op, Sign < 0 ? -1 : (Sign > 0 ? 1 : 0));
}

// Profiles "...;Name;...": Name between two semicolons, case-sensitive.
BOOLEAN ProfileListed(const CHAR16 *Profiles, const CHAR16 *Name) {
  if (!Profiles) return FALSE;
  UINTN NameLength = StrLen(Name);
  for (const CHAR16 *p = Profiles; *p; ++p) {
    if (*p != u';') continue;
    UINTN i = 0;
    while (i < NameLength && p[1 + i] == Name[i]) ++i;
    if (i == NameLength && p[1 + i] == u';') return TRUE;
  }
  return FALSE;
}

// One clause Argv[First .. End), without a leading `not`.
SHELL_STATUS EvaluateClause(CHAR16 *const *Argv, UINTN First, UINTN End, BOOLEAN IgnoreCase,
                            BOOLEAN StringsOnly, const ConditionEnvironment *Env, BOOLEAN *Value) {
  const CHAR16 *Head = Argv[First];
  const UINTN Count = End - First;
  CHAR16 *Inner = nullptr;
  const CHAR16 *Rest;
  *Value = FALSE;

  if (TextBeginsWithKeyword(Head, u"isint", &Rest)) {
    if (Count != 1 || !TakeParenthesised(Head, u"isint", &Inner)) {
      Report(Env, ConditionSyntaxAnalyzing, u"isint");
      return SHELL_INVALID_PARAMETER;
    }
    OwnedPool<CHAR16> Owned(Inner);
    *Value = IsValidNumberText(Inner, FALSE);
    return SHELL_SUCCESS;
  }
  if (TextBeginsWithKeyword(Head, u"exist", &Rest)) {
    const CHAR16 *Keyword = TextBeginsWithKeyword(Head, u"exists", &Rest) ? u"exists" : u"exist";
    OwnedPool<CHAR16> Name;
    if (Count == 1 && TakeParenthesised(Head, Keyword, &Inner)) {
      Name.reset(Inner);
    } else if (Count == 2 && IsWord(Head, Keyword)) {
      Name.reset(StrDup(Argv[First + 1]));
    }
    if (!Name) {
      Report(Env, ConditionSyntaxAnalyzing, u"exist(s)");
      return SHELL_INVALID_PARAMETER;
    }
    *Value = Env->Exists ? Env->Exists(Env->Context, Name.get()) : FALSE;
    return SHELL_SUCCESS;
  }
  if (TextBeginsWithKeyword(Head, u"available", &Rest)) {
    if (Count != 1 || !TakeParenthesised(Head, u"available", &Inner)) {
      Report(Env, ConditionSyntaxAnalyzing, u"available");
      return SHELL_INVALID_PARAMETER;
    }
    OwnedPool<CHAR16> Owned(Inner);
    *Value = Env->Available ? Env->Available(Env->Context, Inner) : FALSE;
    return SHELL_SUCCESS;
  }
  if (TextBeginsWithKeyword(Head, u"profile", &Rest)) {
    if (Count != 1 || !TakeParenthesised(Head, u"profile", &Inner)) {
      Report(Env, ConditionSyntaxAnalyzing, u"profile");
      return SHELL_INVALID_PARAMETER;
    }
    OwnedPool<CHAR16> Owned(Inner);
    *Value = ProfileListed(Env->Profiles ? Env->Profiles(Env->Context) : nullptr, Inner);
    return SHELL_SUCCESS;
  }

  if (Count < 3) {
    Report(Env, ConditionSyntaxAnalyzing, Head);
    return SHELL_INVALID_PARAMETER;
  }
  CHAR16 LeftBuffer[16], RightBuffer[16];
  const CHAR16 *Left, *Right;
  if (!ReadOperand(Head, LeftBuffer, sizeof(LeftBuffer), &Left, Env))
    return SHELL_INVALID_PARAMETER;
  if (Count != 3) {
    Report(Env, ConditionSyntaxAfter, Argv[First + 2]);
    return SHELL_INVALID_PARAMETER;
  }
  Operator Op = ReadOperator(Argv[First + 1]);
  if (Op == OpNone) {
    Report(Env, ConditionOperatorNotFound, Argv[First + 1]);
    return SHELL_INVALID_PARAMETER;
  }
  if (!ReadOperand(Argv[First + 2], RightBuffer, sizeof(RightBuffer), &Right, Env))
    return SHELL_INVALID_PARAMETER;
  *Value = Compare(Left, Op, Right, IgnoreCase, StringsOnly, Env);
  return SHELL_SUCCESS;
}

}  // namespace

BOOLEAN TextBeginsWithKeyword(const CHAR16 *Text, const CHAR16 *Keyword, const CHAR16 **Rest) {
  UINTN n = StrLen(Keyword);
  if (StrniCmp(Text, Keyword, n) != 0) return FALSE;
  const CHAR16 *p = Text + n;
  while (*p == u' ') ++p;
  if (Rest) *Rest = p;
  return TRUE;
}

SHELL_STATUS EvaluateCondition(CHAR16 *const *Argv, UINTN Argc, const ConditionEnvironment *Env,
                               ConditionResult *Result) {
  Result->Value = FALSE;
  Result->DecidingWord = nullptr;
  if (Argc < 2) {
    Report(Env, ConditionNoMatchingThen, nullptr);
    return SHELL_INVALID_PARAMETER;
  }
  BOOLEAN IgnoreCase = FALSE, StringsOnly = FALSE;
  UINTN Flags = 0;
  const UINTN FlagSlots = Argc - 1 > 3 ? 3 : 2;
  for (UINTN i = 1; i <= FlagSlots && i < Argc; ++i) {
    if (IsWord(Argv[i], u"/i")) {
      IgnoreCase = TRUE;
      ++Flags;
    } else if (IsWord(Argv[i], u"/s")) {
      StringsOnly = TRUE;
      ++Flags;
    }
  }

  enum { CombineNone, CombineAnd, CombineOr } Pending = CombineNone;
  BOOLEAN Value = FALSE;
  UINTN i = 1 + Flags;
  for (;;) {
    if (i >= Argc) {
      Report(Env, ConditionNoMatchingThen, nullptr);
      return SHELL_INVALID_PARAMETER;
    }
    if (IsWord(Argv[i], u"then")) {
      if (i + 1 != Argc) {
        Report(Env, ConditionThenFollowed, nullptr);
        return SHELL_INVALID_PARAMETER;
      }
      Result->Value = Value;
      Result->DecidingWord = Argv[i];
      return SHELL_SUCCESS;
    }
    // The clause runs up to the next and/or/then.
    UINTN End = i;
    while (End < Argc && !IsWord(Argv[End], u"and") && !IsWord(Argv[End], u"or") &&
           !IsWord(Argv[End], u"then"))
      ++End;
    if (End >= Argc) {
      Report(Env, ConditionNoMatchingThen, nullptr);
      return SHELL_INVALID_PARAMETER;
    }
    UINTN First = i;
    BOOLEAN Negate = FALSE;
    if (IsWord(Argv[First], u"not")) {
      Negate = TRUE;
      ++First;
    }
    BOOLEAN ClauseValue = FALSE;
    if (First >= End) {
      Report(Env, ConditionSyntaxAnalyzing, Argv[i]);
      return SHELL_INVALID_PARAMETER;
    }
    SHELL_STATUS Status =
        EvaluateClause(Argv, First, End, IgnoreCase, StringsOnly, Env, &ClauseValue);
    if (Status != SHELL_SUCCESS) return Status;
    if (Negate) ClauseValue = !ClauseValue;
    switch (Pending) {
      case CombineNone: Value = ClauseValue; break;
      case CombineOr: Value = Value || ClauseValue; break;
      case CombineAnd: Value = Value && ClauseValue; break;
    }
    if (IsWord(Argv[End], u"or")) {
      if (Value) {
        Result->Value = TRUE;
        return SHELL_SUCCESS;
      }
      Pending = CombineOr;
    } else if (IsWord(Argv[End], u"and")) {
      if (!Value) {
        Result->Value = FALSE;
        Result->DecidingWord = Argv[i];
        return SHELL_SUCCESS;
      }
      Pending = CombineAnd;
    } else {
      Pending = CombineNone;  // `then`: handled at the top of the loop
    }
    i = End + (IsWord(Argv[End], u"then") ? 0 : 1);
  }
}
