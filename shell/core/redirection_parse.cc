// The operator search of a command line's redirections and the checks that
// need only the text.
#include "firmware/runtime/image.h"
#include "shell/core/command_line.h"
#include "shell/core/line_scratch.h"
#include "shell/core/redirection.h"
#include "shell/services/text_util.h"



namespace {

enum Slot : UINT8 { OutFile, OutVar, ErrFile, ErrVar, InFile, InVar, SlotCount };

struct Operator {
  const CHAR16 *Text;
  Slot Target;
  BOOLEAN Append;
  BOOLEAN Ascii;
};

// Searched in this order; the first three stdout-variable operators form a
// chain (each only when the ones before are absent).
constexpr Operator kOperators[] = {
    {u" 2>>v ", ErrVar, TRUE, FALSE},  {u" 1>>v ", OutVar, TRUE, FALSE},
    {u" >>v ", OutVar, TRUE, FALSE},   {u" >v ", OutVar, FALSE, FALSE},
    {u" 1>>a ", OutFile, TRUE, TRUE},  {u" 1>> ", OutFile, TRUE, FALSE},
    {u" >> ", OutFile, TRUE, FALSE},   {u" >>a ", OutFile, TRUE, TRUE},
    {u" 1>a ", OutFile, FALSE, TRUE},  {u" >a ", OutFile, FALSE, TRUE},
    {u" 2>> ", ErrFile, TRUE, FALSE},  {u" 2>v ", ErrVar, FALSE, FALSE},
    {u" 1>v ", OutVar, FALSE, FALSE},  {u" 2>a ", ErrFile, FALSE, TRUE},
    {u" 2> ", ErrFile, FALSE, FALSE},  {u" 1> ", OutFile, FALSE, FALSE},
    {u" > ", OutFile, FALSE, FALSE},   {u" < ", InFile, FALSE, FALSE},
    {u" <a ", InFile, FALSE, TRUE},    {u" <v ", InVar, FALSE, FALSE},
};
constexpr UINTN kChainFirst = 1, kChainLast = 3;
constexpr UINTN kOperatorCount = sizeof(kOperators) / sizeof(kOperators[0]);
static_assert(kOperatorCount <= 32, "a bit per operator in OperatorCounts::Present");

constexpr bool SameText(const CHAR16 *a, const CHAR16 *b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}
constexpr INT8 IndexOf(const CHAR16 *Text) {
  for (UINTN k = 0; k < kOperatorCount; ++k)
    if (SameText(kOperators[k].Text, Text)) return static_cast<INT8>(k);
  return -1;
}

// The operator of each shape: [stream digit none/1/2][append][suffix none/a/v]
// for >, [suffix] for <; -1 where the shape is none (2>>a, a digit before <).
constexpr INT8 kOutShapes[3][2][3] = {
    {{IndexOf(u" > "), IndexOf(u" >a "), IndexOf(u" >v ")},
     {IndexOf(u" >> "), IndexOf(u" >>a "), IndexOf(u" >>v ")}},
    {{IndexOf(u" 1> "), IndexOf(u" 1>a "), IndexOf(u" 1>v ")},
     {IndexOf(u" 1>> "), IndexOf(u" 1>>a "), IndexOf(u" 1>>v ")}},
    {{IndexOf(u" 2> "), IndexOf(u" 2>a "), IndexOf(u" 2>v ")},
     {IndexOf(u" 2>> "), IndexOf(u" 2>>a "), IndexOf(u" 2>>v ")}},
};
constexpr INT8 kInShapes[3] = {IndexOf(u" < "), IndexOf(u" <a "), IndexOf(u" <v ")};

// The operator standing at Text[0] (a space), or -1. Each one starts with a
// space and ends at its next one, so at most one stands at a place. Text is
// null-terminated.
INT8 OperatorAt(const CHAR16 *Text) {
  UINTN j = 1, digit = 0;
  if (Text[j] == u'1' || Text[j] == u'2') digit = Text[j++] - u'0';
  CHAR16 arrow = Text[j++];
  bool append = false;
  if (arrow == u'>') {
    if (Text[j] == u'>') {
      append = true;
      ++j;
    }
  } else if (arrow != u'<' || digit) {
    return -1;
  }
  UINTN suffix = Text[j] == u'a' ? 1 : Text[j] == u'v' ? 2 : 0;
  if (suffix) ++j;
  if (Text[j] != u' ') return -1;
  return arrow == u'<' ? kInShapes[suffix] : kOutShapes[digit][append][suffix];
}

// Which operators stand in a text, where each first does and whether again.
// Twice and First are set only for the operators in Present.
struct OperatorCounts {
  UINT32 Present;               // bit k: kOperators[k]
  bool Twice[kOperatorCount];
  UINTN First[kOperatorCount];
};

void CountAt(const CHAR16 *Text, UINTN At, OperatorCounts *Counts) {
  INT8 op = OperatorAt(Text + At);
  if (op < 0) return;
  if (Counts->Present & (1u << op)) {
    Counts->Twice[op] = true;
    return;
  }
  Counts->Present |= 1u << op;
  Counts->Twice[op] = false;
  Counts->First[op] = At;
}

bool IsOperatorPlace(const CHAR16 *Text) {
  CHAR16 next = Text[1];
  return Text[0] == u' ' && (next == u'>' || next == u'<' || next == u'1' || next == u'2');
}

// The characters the pass over a line looks at: the terminator, a space, a
// quote, > and <, and c (of "connect -r").
struct StopTable {
  bool At[128];
};
constexpr StopTable MakeStops() {
  StopTable t{};
  const CHAR16 stops[] = {u'\0', u' ', u'"', u'>', u'<', u'c'};
  for (CHAR16 c : stops) t.At[c] = true;
  return t;
}
constexpr StopTable kStops = MakeStops();

bool StartsWith(const CHAR16 *Text, const CHAR16 *Prefix) {
  while (*Prefix && *Text == *Prefix) ++Text, ++Prefix;
  return *Prefix == 0;
}

bool IsVariableSlot(Slot s) { return s == OutVar || s == ErrVar || s == InVar; }

// The target text starting at Start of Line (a new string), or null when it
// is empty or out of memory (*OutOfMemory tells which).
CHAR16 *ExtractTarget(const CHAR16 *Line, UINTN Length, UINTN Start, bool Variable,
                      bool *OutOfMemory) {
  UINTN i = Start;
  while (i < Length && Line[i] == u' ') ++i;
  UINTN begin = i, end = i;
  if (Variable && i < Length && Line[i] == u'%') {
    begin = end = i + 1;
    while (end < Length && Line[end] != u'%' && Line[end] != u' ') ++end;
  } else if (i < Length && Line[i] == u'"') {
    begin = end = i + 1;
    while (end < Length && Line[end] != u'"') ++end;
  } else {
    while (end < Length && Line[end] != u' ') ++end;
  }
  if (end == begin) return nullptr;
  CHAR16 *target = TakeScratchText(end - begin + 1);
  if (!target) {
    *OutOfMemory = true;
    return nullptr;
  }
  for (UINTN k = begin; k < end; ++k) target[k - begin] = Line[k];
  target[end - begin] = 0;
  return target;
}

bool SameName(const CHAR16 *a, const CHAR16 *b) { return a && b && StriCmp(a, b) == 0; }

}  // namespace

void EmptyRedirectionPlan(RedirectionPlan *Plan, UINTN CommandEnd) {
  *Plan = RedirectionPlan{};
  Plan->StdOutUnicode = Plan->StdErrUnicode = TRUE;
  Plan->CommandEnd = CommandEnd;
}

void FreeRedirectionPlan(RedirectionPlan *Plan) {
  if (!Plan) return;
  ReturnScratch(Plan->StdOutFile);
  ReturnScratch(Plan->StdOutVariable);
  ReturnScratch(Plan->StdErrFile);
  ReturnScratch(Plan->StdErrVariable);
  ReturnScratch(Plan->StdInFile);
  ReturnScratch(Plan->StdInVariable);
  EmptyRedirectionPlan(Plan, 0);
}

EFI_STATUS ParseRedirections(const CHAR16 *Line, RedirectionPlan *Plan) {
  if (!Line || !Plan) return EFI_INVALID_PARAMETER;
  // One pass: the length, whether a quote, a > or < and "connect -r" appear,
  // and the operators of a line without quotes.
  OperatorCounts counts;
  counts.Present = 0;
  UINTN length = 0;
  bool quote = false, angle = false, connect = false;
  for (;; ++length) {
    const CHAR16 c = Line[length];
    if (c >= 0x80 || !kStops.At[c]) continue;
    if (c == 0) break;
    if (c == u' ') {
      if (!quote && IsOperatorPlace(Line + length)) CountAt(Line, length, &counts);
    } else if (c == u'"') {
      quote = true;
    } else if (c == u'>' || c == u'<') {
      angle = true;
    } else if (c == u'c' && !connect) {
      connect = StartsWith(Line + length, u"connect -r");
    }
  }
  EmptyRedirectionPlan(Plan, length);
  // Every operator holds a > or a <: without one there is nothing to find.
  if (!angle) return EFI_SUCCESS;
  if (quote) {
    // Quoted text is blanked in a working copy (short lines on the stack),
    // where the operators are counted again.
    CHAR16 shortWork[256];
    CHAR16 *work = length < sizeof(shortWork) / sizeof(CHAR16) ? shortWork : TakeScratchText(length + 1);
    if (!work) return EFI_OUT_OF_RESOURCES;
    for (UINTN i = 0; i <= length; ++i) work[i] = Line[i];
    bool quoted = false;
    for (UINTN i = 0; i < length; ++i) {
      if (work[i] == u'^' && work[i + 1] == u'"') {
        if (quoted) work[i] = work[i + 1] = u' ';
        ++i;
        continue;
      }
      if (work[i] == u'"') {
        quoted = !quoted;
        work[i] = u' ';
      } else if (quoted) {
        work[i] = u' ';
      }
    }
    counts.Present = 0;
    for (UINTN i = 0; i + 1 < length; ++i)
      if (IsOperatorPlace(work + i)) CountAt(work, i, &counts);
    if (work != shortWork) ReturnScratch(work);
  }

  // The operators in the table's order: the first fault found that way
  // decides the status.
  UINTN targetStart[SlotCount];
  const Operator *filled[SlotCount] = {};
  EFI_STATUS status = EFI_SUCCESS;
  bool chainFound = false;
  for (UINT32 left = counts.Present; left; left &= left - 1) {
    const UINTN op = static_cast<UINTN>(__builtin_ctz(left));
    const Operator &o = kOperators[op];
    bool inChain = op >= kChainFirst && op <= kChainLast;
    if (counts.Twice[op]) {
      status = EFI_NOT_FOUND;
      break;
    }
    if ((inChain && chainFound) || filled[o.Target]) {
      // A second operator of the stdout-variable chain, or two targets for
      // one slot.
      status = EFI_INVALID_PARAMETER;
      break;
    }
    if (inChain) chainFound = true;
    filled[o.Target] = &o;
    UINTN at = counts.First[op];
    targetStart[o.Target] = at + StrLen(o.Text);
    if (at < Plan->CommandEnd) Plan->CommandEnd = at;
  }

  CHAR16 *targets[SlotCount] = {};
  bool outOfMemory = false;
  for (UINTN s = 0; s < SlotCount && status == EFI_SUCCESS; ++s) {
    if (!filled[s]) continue;
    targets[s] = ExtractTarget(Line, length, targetStart[s], IsVariableSlot(static_cast<Slot>(s)),
                               &outOfMemory);
    if (!targets[s]) status = outOfMemory ? EFI_OUT_OF_RESOURCES : EFI_INVALID_PARAMETER;
  }
  if (status == EFI_SUCCESS) {
    // One name per stream, one target kind per stream.
    if (SameName(targets[ErrFile], targets[OutFile]) || SameName(targets[ErrFile], targets[InFile]) ||
        SameName(targets[OutFile], targets[InFile]) || SameName(targets[ErrVar], targets[OutVar]) ||
        SameName(targets[ErrVar], targets[InVar]) || SameName(targets[OutVar], targets[InVar]))
      status = EFI_INVALID_PARAMETER;
    if ((targets[OutFile] && targets[OutVar]) || (targets[ErrFile] && targets[ErrVar]) ||
        (targets[InFile] && targets[InVar]))
      status = EFI_INVALID_PARAMETER;
    if ((targets[OutFile] || targets[OutVar] || targets[ErrFile] || targets[ErrVar]) && connect)
      status = EFI_INVALID_PARAMETER;
  }
  if (status != EFI_SUCCESS) {
    for (UINTN s = 0; s < SlotCount; ++s) ReturnScratch(targets[s]);
    Plan->CommandEnd = length;
    return status;
  }
  Plan->StdOutFile = targets[OutFile];
  Plan->StdOutVariable = targets[OutVar];
  Plan->StdErrFile = targets[ErrFile];
  Plan->StdErrVariable = targets[ErrVar];
  Plan->StdInFile = targets[InFile];
  Plan->StdInVariable = targets[InVar];
  if (filled[OutFile]) {
    Plan->StdOutAppend = filled[OutFile]->Append;
    Plan->StdOutUnicode = !filled[OutFile]->Ascii;
  } else if (filled[OutVar]) {
    Plan->StdOutAppend = filled[OutVar]->Append;
  }
  if (filled[ErrFile]) {
    Plan->StdErrAppend = filled[ErrFile]->Append;
    Plan->StdErrUnicode = !filled[ErrFile]->Ascii;
  } else if (filled[ErrVar]) {
    Plan->StdErrAppend = filled[ErrVar]->Append;
  }
  Plan->StdInAscii = filled[InFile] && filled[InFile]->Ascii;
  return EFI_SUCCESS;
}
