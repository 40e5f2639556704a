// Fuzzes the redirection operator search and target extraction on arbitrary
// UCS-2 text against the search it replaced (the model below: a quote-blanked
// copy, every operator searched for in turn and blanked when found): the
// status and the whole plan must agree; the plan's targets must lie inside
// the line and nothing may leak.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "firmware/runtime/image.h"
#include "shell/core/redirection.h"
#include "shell/core/line_scratch.h"
#include "shell/services/text_util.h"
#include "unit/common/pool_fixture.h"

namespace model {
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

// Index of Pattern in Text at or after From, or Length.
UINTN Find(const CHAR16 *Text, UINTN Length, UINTN From, const CHAR16 *Pattern) {
  UINTN patternLength = StrLen(Pattern);
  for (UINTN i = From; i + patternLength <= Length; ++i) {
    UINTN k = 0;
    while (k < patternLength && Text[i + k] == Pattern[k]) ++k;
    if (k == patternLength) return i;
  }
  return Length;
}

// Every operator begins with a space and then 1, 2, > or <: only there can
// one stand. Blanking a found operator never makes a new such place (its
// last character was a space already), so the places found once serve the
// whole search.
struct OperatorPlaces {
  static constexpr UINTN kRoom = 32;
  UINTN At[kRoom];
  UINTN Count;
  bool Overflow;  // more than kRoom: Find scans the whole line
};

void FindOperatorPlaces(const CHAR16 *Work, UINTN Length, OperatorPlaces *Places) {
  Places->Count = 0;
  Places->Overflow = false;
  for (UINTN i = 0; i + 1 < Length; ++i) {
    CHAR16 next = Work[i + 1];
    if (Work[i] != u' ' || (next != u'>' && next != u'<' && next != u'1' && next != u'2')) continue;
    if (Places->Count == OperatorPlaces::kRoom) {
      Places->Overflow = true;
      return;
    }
    Places->At[Places->Count++] = i;
  }
}

// Find for an operator, trying only its possible places.
UINTN FindOperator(const CHAR16 *Work, UINTN Length, UINTN From, const CHAR16 *Pattern,
                   const OperatorPlaces *Places) {
  if (Places->Overflow) return Find(Work, Length, From, Pattern);
  for (UINTN p = 0; p < Places->Count; ++p) {
    UINTN i = Places->At[p];
    if (i < From) continue;
    UINTN k = 0;
    while (Pattern[k] && i + k < Length && Work[i + k] == Pattern[k]) ++k;
    if (!Pattern[k]) return i;
  }
  return Length;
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

EFI_STATUS ModelParseRedirections(const CHAR16 *Line, RedirectionPlan *Plan) {
  if (!Line || !Plan) return EFI_INVALID_PARAMETER;
  UINTN length = StrLen(Line);
  EmptyRedirectionPlan(Plan, length);
  // Every operator holds a > or a <: without one there is nothing to find.
  bool anyOperator = false;
  for (UINTN i = 0; i < length && !anyOperator; ++i) anyOperator = Line[i] == u'>' || Line[i] == u'<';
  if (!anyOperator) return EFI_SUCCESS;

  // Working copy with quoted text blanked (short lines on the stack).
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

  OperatorPlaces places;
  FindOperatorPlaces(work, length, &places);
  UINTN targetStart[SlotCount];
  const Operator *filled[SlotCount] = {};
  EFI_STATUS status = EFI_SUCCESS;
  bool chainFound = false;
  for (UINTN op = 0; op < sizeof(kOperators) / sizeof(kOperators[0]) && status == EFI_SUCCESS; ++op) {
    const Operator &o = kOperators[op];
    bool inChain = op >= kChainFirst && op <= kChainLast;
    UINTN at = FindOperator(work, length, 0, o.Text, &places);
    if (at == length) continue;
    UINTN opLength = StrLen(o.Text);
    if (FindOperator(work, length, at + 1, o.Text, &places) != length) {
      status = EFI_NOT_FOUND;
      break;
    }
    if (inChain && chainFound) {
      // A second operator of the stdout-variable chain: two targets for
      // one slot, refused like any other such pair.
      status = EFI_INVALID_PARAMETER;
      break;
    }
    if (filled[o.Target]) {
      status = EFI_INVALID_PARAMETER;
      break;
    }
    if (inChain) chainFound = true;
    filled[o.Target] = &o;
    targetStart[o.Target] = at + opLength;
    if (at < Plan->CommandEnd) Plan->CommandEnd = at;
    for (UINTN k = 0; k < opLength; ++k) work[at + k] = u' ';
  }
  if (work != shortWork) ReturnScratch(work);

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
    if ((targets[OutFile] || targets[OutVar] || targets[ErrFile] || targets[ErrVar]) &&
        Find(Line, length, 0, u"connect -r") != length)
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

}  // namespace model

namespace {

bool SameTarget(const CHAR16 *a, const CHAR16 *b) {
  if (!a || !b) return a == b;
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

bool SamePlan(const RedirectionPlan &a, const RedirectionPlan &b) {
  return SameTarget(a.StdOutFile, b.StdOutFile) && SameTarget(a.StdOutVariable, b.StdOutVariable) &&
         SameTarget(a.StdErrFile, b.StdErrFile) && SameTarget(a.StdErrVariable, b.StdErrVariable) &&
         SameTarget(a.StdInFile, b.StdInFile) && SameTarget(a.StdInVariable, b.StdInVariable) &&
         a.StdOutAppend == b.StdOutAppend && a.StdOutUnicode == b.StdOutUnicode &&
         a.StdErrAppend == b.StdErrAppend && a.StdErrUnicode == b.StdErrUnicode &&
         a.StdInAscii == b.StdInAscii && a.CommandEnd == b.CommandEnd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  pool_fixture::Scope pool;
  size_t chars = Size / 2;
  CHAR16 *line = static_cast<CHAR16 *>(malloc((chars + 1) * 2));
  memcpy(line, Data, chars * 2);
  line[chars] = 0;
  size_t length = 0;
  while (line[length]) ++length;
  RedirectionPlan plan, expected;
  EFI_STATUS status = ParseRedirections(line, &plan);
  if (status == EFI_SUCCESS) {
    if (plan.CommandEnd > length) abort();
  } else if (plan.StdOutFile || plan.StdInFile || plan.StdErrVariable) {
    abort();
  }
  if (model::ModelParseRedirections(line, &expected) != status || !SamePlan(plan, expected)) abort();
  FreeRedirectionPlan(&plan);
  FreeRedirectionPlan(&expected);
  free(line);
  FreeLineScratch();
  if (pool.Leaked() != 0) abort();
  return 0;
}
