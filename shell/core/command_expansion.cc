// Expansion of a command line: the alias of the first word, %variable%
// references (store variables, then script variables), removal of
// undefined references, ^% unescaping and the -? help rewrite.
#include "firmware/runtime/image.h"
#include "shell/core/command_line.h"
#include "shell/core/line_scratch.h"
#include "shell/services/text_util.h"



namespace {

bool IsEscaped(const CHAR16 *Text, UINTN Index) { return Index > 0 && Text[Index - 1] == u'^'; }

// A new scratch text: Prefix (PrefixLength characters) followed by Rest.
CHAR16 *Concatenate(const CHAR16 *Prefix, UINTN PrefixLength, const CHAR16 *Rest) {
  UINTN restLength = StrLen(Rest);
  CHAR16 *out = TakeScratchText(PrefixLength + restLength + 1);
  if (!out) return nullptr;
  for (UINTN i = 0; i < PrefixLength; ++i) out[i] = Prefix[i];
  for (UINTN i = 0; i <= restLength; ++i) out[PrefixLength + i] = Rest[i];
  return out;
}

bool MatchesAt(const CHAR16 *Text, const CHAR16 *Pattern, UINTN PatternLength) {
  for (UINTN i = 0; i < PatternLength; ++i)
    if (Text[i] != Pattern[i]) return false;
  return true;
}

// Replaces every unescaped occurrence of Pattern (which may be "%name%" or a
// script variable's "%a") with Value. The size is computed first and the
// line rebuilt once. *Line (a scratch text) is replaced only when something
// matched; *Hits is the number of occurrences replaced.
EFI_STATUS ReplaceUnescaped(CHAR16 **Line, const CHAR16 *Pattern, UINTN PatternLength,
                            const CHAR16 *Value, UINTN *Hits) {
  const CHAR16 *text = *Line;
  UINTN length = StrLen(text);
  if (PatternLength == 0 || PatternLength > length) return EFI_SUCCESS;
  UINTN valueLength = StrLen(Value);
  UINTN &hits = *Hits;
  hits = 0;
  for (UINTN i = 0; i + PatternLength <= length;) {
    if (MatchesAt(text + i, Pattern, PatternLength) && !IsEscaped(text, i)) {
      ++hits;
      i += PatternLength;
    } else {
      ++i;
    }
  }
  if (!hits) return EFI_SUCCESS;
  UINTN newLength = length - hits * PatternLength + hits * valueLength;
  CHAR16 *out = TakeScratchText(newLength + 1);
  if (!out) {
    hits = 0;
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN o = 0;
  for (UINTN i = 0; i < length;) {
    if (i + PatternLength <= length && MatchesAt(text + i, Pattern, PatternLength) &&
        !IsEscaped(text, i)) {
      for (UINTN k = 0; k < valueLength; ++k) out[o++] = Value[k];
      i += PatternLength;
    } else {
      out[o++] = text[i++];
    }
  }
  out[o] = 0;
  ReturnScratch(*Line);
  *Line = out;
  return EFI_SUCCESS;
}

// The characters later stages look for, counted in one pass.
struct TextCounts {
  UINTN Length;
  UINTN Percents;
  bool Caret, Question, Pipe, Redirect;
};

// Counts the characters of Text up to its terminator or, with Copy, the
// Length characters at Text copied to Copy (and terminated there).
void CountCharacters(const CHAR16 *Text, TextCounts *Counts, CHAR16 *Copy = nullptr,
                     UINTN Length = ~static_cast<UINTN>(0)) {
  UINTN percents = 0;
  bool caret = false, question = false, pipe = false, redirect = false;
  UINTN i = 0;
  for (; Copy ? i < Length : Text[i] != 0; ++i) {
    if (Copy) Copy[i] = Text[i];
    switch (Text[i]) {
      case u'%': ++percents; break;
      case u'^': caret = true; break;
      case u'?': question = true; break;
      case u'|': pipe = true; break;
      case u'<':
      case u'>': redirect = true; break;
      default: break;
    }
  }
  if (Copy) Copy[i] = 0;
  *Counts = {i, percents, caret, question, pipe, redirect};
}

// Where the %s of a line stand: a pattern that begins with % can only match
// there, so most patterns are ruled out without a scan of the line.
struct PercentMarks {
  static constexpr UINTN kRoom = 32;
  UINTN At[kRoom];
  UINTN Count;
  bool Overflow;  // more than kRoom: every pattern is scanned for
  bool Stale;     // the line changed since: find them again before use
};

void FindPercents(const CHAR16 *Text, PercentMarks *Marks) {
  Marks->Count = 0;
  Marks->Overflow = false;
  Marks->Stale = false;
  for (UINTN i = 0; Text[i]; ++i) {
    if (Text[i] != u'%') continue;
    if (Marks->Count == PercentMarks::kRoom) {
      Marks->Overflow = true;
      return;
    }
    Marks->At[Marks->Count++] = i;
  }
}

// "%name%" needs two %s.
bool AnyPair(const PercentMarks *Marks) { return Marks->Overflow || Marks->Count > 1; }

// FALSE when Pattern (no terminator inside its PatternLength characters)
// cannot occur in Text.
bool MayOccur(const CHAR16 *Text, const PercentMarks *Marks, const CHAR16 *Pattern, UINTN PatternLength) {
  if (Marks->Overflow || PatternLength == 0 || Pattern[0] != u'%') return true;
  for (UINTN m = 0; m < Marks->Count; ++m)
    if (MatchesAt(Text + Marks->At[m], Pattern, PatternLength)) return true;
  return false;
}

// FALSE when "%Name%" cannot occur in Text.
bool NameMayOccur(const CHAR16 *Text, const PercentMarks *Marks, const CHAR16 *Name) {
  if (Marks->Overflow) return true;
  for (UINTN m = 0; m < Marks->Count; ++m) {
    const CHAR16 *t = Text + Marks->At[m] + 1;
    UINTN k = 0;
    while (Name[k] && t[k] == Name[k]) ++k;
    if (!Name[k] && t[k] == u'%') return true;
  }
  return false;
}

// ReplaceUnescaped for a Pattern that begins with %: its matches can only
// start at the marks, so only they are tried (left to right, a match
// hiding the marks inside it, as the scan of every position does).
EFI_STATUS ReplaceAtMarks(CHAR16 **Line, const PercentMarks *Marks, const CHAR16 *Pattern, UINTN PatternLength,
                          const CHAR16 *Value, UINTN *Hits) {
  const CHAR16 *text = *Line;
  UINTN hitAt[PercentMarks::kRoom];
  UINTN &hits = *Hits;
  hits = 0;
  UINTN next = 0;
  for (UINTN m = 0; m < Marks->Count; ++m) {
    UINTN at = Marks->At[m];
    if (at < next) continue;
    UINTN k = 0;
    while (k < PatternLength && text[at + k] == Pattern[k]) ++k;
    if (k < PatternLength || IsEscaped(text, at)) continue;
    hitAt[hits++] = at;
    next = at + PatternLength;
  }
  if (!hits) return EFI_SUCCESS;
  UINTN length = StrLen(text);
  UINTN valueLength = StrLen(Value);
  UINTN newLength = length - hits * PatternLength + hits * valueLength;
  CHAR16 *out = TakeScratchText(newLength + 1);
  if (!out) {
    hits = 0;
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN o = 0, from = 0;
  for (UINTN h = 0; h < hits; ++h) {
    for (UINTN i = from; i < hitAt[h]; ++i) out[o++] = text[i];
    for (UINTN k = 0; k < valueLength; ++k) out[o++] = Value[k];
    from = hitAt[h] + PatternLength;
  }
  for (UINTN i = from; i < length; ++i) out[o++] = text[i];
  out[o] = 0;
  ReturnScratch(*Line);
  *Line = out;
  return EFI_SUCCESS;
}

// ReplaceUnescaped where Pattern may occur; Marks follow a changed line.
// *Changed is set when *Line was replaced (a later replacement may get the
// same scratch buffer back, so the pointer alone does not tell). *Hits
// (optional) is the number of occurrences replaced.
EFI_STATUS ReplaceWhereMarked(CHAR16 **Line, PercentMarks *Marks, const CHAR16 *Pattern, UINTN PatternLength,
                              const CHAR16 *Value, bool *Changed, UINTN *Hits = nullptr) {
  UINTN hits = 0;
  if (Hits) *Hits = 0;
  if (Marks->Stale) FindPercents(*Line, Marks);
  if (!MayOccur(*Line, Marks, Pattern, PatternLength)) return EFI_SUCCESS;
  const CHAR16 *before = *Line;
  EFI_STATUS status = !Marks->Overflow && PatternLength && Pattern[0] == u'%'
                          ? ReplaceAtMarks(Line, Marks, Pattern, PatternLength, Value, &hits)
                          : ReplaceUnescaped(Line, Pattern, PatternLength, Value, &hits);
  if (Hits) *Hits = hits;
  if (*Line != before) {
    Marks->Stale = true;
    *Changed = true;
  }
  return status;
}

// Both expansions: *Line holds a % (the caller knows).
EFI_STATUS ExpandStoreVariables(const ExpansionSource *Source, CHAR16 **Line, bool *Changed) {
  if (!Source->NextVariable) return EFI_SUCCESS;
  CHAR16 shortPattern[64];
  CHAR16 *pattern = shortPattern;
  UINTN patternRoom = sizeof(shortPattern) / sizeof(CHAR16);
  EFI_STATUS status = EFI_SUCCESS;
  VOID *cursor = nullptr;
  const CHAR16 *name = nullptr, *value = nullptr;
  PercentMarks marks;
  FindPercents(*Line, &marks);
  while (status == EFI_SUCCESS && Source->NextVariable(Source->Context, &cursor, &name, &value)) {
    // Only a line that still holds two %s can reference anything.
    if (marks.Stale) FindPercents(*Line, &marks);
    if (!AnyPair(&marks)) break;
    if (!name || !*name) continue;
    if (!NameMayOccur(*Line, &marks, name)) continue;
    UINTN nameLength = StrLen(name);
    if (nameLength + 3 > patternRoom) {
      if (pattern != shortPattern) rt::Free(pattern);
      patternRoom = nameLength + 3 + 32;
      pattern = static_cast<CHAR16 *>(rt::Allocate(patternRoom * sizeof(CHAR16)));
      if (!pattern) return EFI_OUT_OF_RESOURCES;
    }
    pattern[0] = u'%';
    for (UINTN i = 0; i < nameLength; ++i) pattern[1 + i] = name[i];
    pattern[nameLength + 1] = u'%';
    pattern[nameLength + 2] = 0;
    status = ReplaceWhereMarked(Line, &marks, pattern, nameLength + 2, value ? value : u"", Changed);
  }
  if (pattern != shortPattern) rt::Free(pattern);
  return status;
}

// FALSE for a value that can change what the walk finds after it: a %
// (later names are looked for in it) or a ^ (it would escape a % behind
// it). Otherwise *Length is its length and *Counts has the later stages'
// characters it brings in added (it holds no % and no ^).
bool IsInertValue(const CHAR16 *Value, UINTN *Length, TextCounts *Counts) {
  UINTN i = 0;
  for (; Value[i]; ++i) {
    switch (Value[i]) {
      case u'%':
      case u'^': return false;
      case u'?': Counts->Question = true; break;
      case u'|': Counts->Pipe = true; break;
      case u'<':
      case u'>': Counts->Redirect = true; break;
      default: break;
    }
  }
  *Length = i;
  return true;
}

// Index of the next % at or after From, or Length.
UINTN NextPercent(const CHAR16 *Text, UINTN Length, UINTN From) {
  while (From < Length && Text[From] != u'%') ++From;
  return From;
}

struct ReferenceHit {
  UINTN At;   // the opening %
  UINTN End;  // behind the closing %
  const CHAR16 *Value;
  UINTN ValueLength;
};

// The store variables in one pass over the line: each %name% is looked up
// where it stands, so the cost follows the line, not the store. This is what
// the walk of every variable in store order gives as long as no reference
// depends on that order; *Done stays FALSE (the line untouched) when one
// could: a value holding % or ^, a reference whose closing % also opens a
// defined name (%a%b%), or a lookup that cannot answer. *Counts, those of
// *Line, follow the change (a ^ counted before may be gone: a count that is
// too high only costs a stage a look); *Changed is set when *Line was
// replaced.
EFI_STATUS ExpandStoreVariablesOnce(const ExpansionSource *Source, CHAR16 **Line, TextCounts *Counts, bool *Done,
                                    bool *Changed) {
  *Done = false;
  const CHAR16 *text = *Line;
  const UINTN length = Counts->Length;
  auto *hits = static_cast<ReferenceHit *>(TakeScratch((Counts->Percents / 2 + 1) * sizeof(ReferenceHit)));
  if (!hits) return EFI_OUT_OF_RESOURCES;
  TextCounts brought = *Counts;
  UINTN count = 0, newLength = length;
  bool orderFree = true;
  // Between two %s the walk matches only the exact name, so each pair of
  // neighbouring %s is a candidate; a match consumes its closing %.
  for (UINTN p = NextPercent(text, length, 0); orderFree && p < length;) {
    UINTN q = NextPercent(text, length, p + 1);
    if (q >= length) break;
    if (q == p + 1 || IsEscaped(text, p)) {
      p = q;
      continue;
    }
    const CHAR16 *value = nullptr;
    UINTN valueLength = 0;
    if (!Source->LookUpVariable(Source->Context, text + p + 1, q - p - 1, &value)) {
      orderFree = false;
    } else if (!value) {
      p = q;
    } else if (!IsInertValue(value, &valueLength, &brought)) {
      orderFree = false;
    } else {
      UINTN r = NextPercent(text, length, q + 1);
      if (r < length && r > q + 1 && !IsEscaped(text, q)) {
        const CHAR16 *other = nullptr;
        if (!Source->LookUpVariable(Source->Context, text + q + 1, r - q - 1, &other) || other) {
          orderFree = false;
          break;
        }
      }
      hits[count++] = {p, q + 1, value, valueLength};
      newLength = newLength - (q + 1 - p) + valueLength;
      p = r;
    }
  }
  EFI_STATUS status = EFI_SUCCESS;
  if (orderFree && count) {
    CHAR16 *out = TakeScratchText(newLength + 1);
    if (!out) {
      status = EFI_OUT_OF_RESOURCES;
    } else {
      UINTN o = 0, from = 0;
      for (UINTN h = 0; h < count; ++h) {
        for (UINTN i = from; i < hits[h].At; ++i) out[o++] = text[i];
        for (UINTN k = 0; k < hits[h].ValueLength; ++k) out[o++] = hits[h].Value[k];
        from = hits[h].End;
      }
      for (UINTN i = from; i < length; ++i) out[o++] = text[i];
      out[o] = 0;
      ReturnScratch(*Line);
      *Line = out;
      *Changed = true;
      brought.Length = newLength;
      brought.Percents -= 2 * count;
      *Counts = brought;
    }
  }
  ReturnScratch(hits);
  *Done = orderFree && status == EFI_SUCCESS;
  return status;
}

// *Counts, those of *Line, follow each replacement: each occurrence takes
// away its pattern's characters and brings in its value's (a count that is
// too high only costs a stage a look; Length and Percents stay exact).
EFI_STATUS ExpandScriptVariables(const ExpansionSource *Source, CHAR16 **Line, TextCounts *Counts,
                                 bool *Changed) {
  if (!Source->GetScriptVariable) return EFI_SUCCESS;
  const CHAR16 *name = nullptr;
  const CHAR16 *value = nullptr;
  PercentMarks marks;
  FindPercents(*Line, &marks);
  for (UINTN i = 0; Source->GetScriptVariable(Source->Context, i, &name, &value); ++i) {
    if (!name) continue;
    if (!value) value = u"";
    UINTN hits = 0;
    EFI_STATUS status = ReplaceWhereMarked(Line, &marks, name, StrLen(name), value, Changed, &hits);
    if (status != EFI_SUCCESS) return status;
    if (!hits) continue;
    TextCounts taken, brought;
    CountCharacters(name, &taken);
    CountCharacters(value, &brought);
    Counts->Length = Counts->Length - hits * taken.Length + hits * brought.Length;
    Counts->Percents = Counts->Percents - hits * taken.Percents + hits * brought.Percents;
    Counts->Caret = Counts->Caret || brought.Caret;
    Counts->Question = Counts->Question || brought.Question;
    Counts->Pipe = Counts->Pipe || brought.Pipe;
    Counts->Redirect = Counts->Redirect || brought.Redirect;
  }
  return EFI_SUCCESS;
}

bool IsNameCharacter(CHAR16 c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
         c == u'_';
}

// Index of the next unescaped Wanted at or after From, or Length.
UINTN FindUnescaped(const CHAR16 *Text, UINTN Length, UINTN From, CHAR16 Wanted) {
  for (UINTN i = From; i < Length; ++i)
    if (Text[i] == Wanted && !IsEscaped(Text, i)) return i;
  return Length;
}

// The next unescaped Wanted at or after a position, remembered: a walk that
// only moves forward scans each stretch of the text once.
struct ForwardFinder {
  const CHAR16 *Text;
  UINTN Length;
  CHAR16 Wanted;
  UINTN From = 0, At = 0;
  bool Known = false;
  UINTN Next(UINTN Position) {
    if (!Known || Position < From || Position > At) At = FindUnescaped(Text, Length, Position, Wanted);
    From = Position;
    Known = true;
    return At;
  }
};

// In place: removes %name% references that were not replaced. The walk
// runs over the original positions (a removal changes no character's
// escape, the one behind it stays unescaped) and the text is closed up
// behind it as it goes.
UINTN RemoveUndefinedReferences(CHAR16 *Text, UINTN Length) {
  const UINTN length = Length;
  ForwardFinder quotes{Text, length, u'"'};
  UINTN pos = 0;
  UINTN out = 0, kept = 0;  // Text[0, out) is final; Text[kept, ...) not moved yet
  for (;;) {
    UINTN q = quotes.Next(pos);
    UINTN p1 = FindUnescaped(Text, length, pos, u'%');
    UINTN p2 = p1 < length ? FindUnescaped(Text, length, p1 + 1, u'%') : length;
    if (p1 >= length || p2 >= length) break;
    if (q < p1) {
      UINTN q2 = FindUnescaped(Text, length, q + 1, u'"');
      if (q2 >= length) break;  // quote never closed: nothing further is paired
      pos = p1 > q2 ? q2 + 1 : p1;
      continue;
    }
    if (q > p1 && q < p2) {
      pos = q;
      continue;
    }
    bool isName = p2 > p1 + 1 && !(Text[p1 + 1] >= u'0' && Text[p1 + 1] <= u'9');
    for (UINTN i = p1 + 1; i < p2 && isName; ++i) isName = IsNameCharacter(Text[i]);
    if (!isName) {
      pos = p2 + 1;
      continue;
    }
    for (UINTN i = kept; i < p1; ++i) Text[out++] = Text[i];
    kept = pos = p2 + 1;
  }
  if (kept == out) return length;
  for (UINTN i = kept; i <= length; ++i) Text[out++] = Text[i];
  return out - 1;
}

// The new length.
UINTN UnescapePercent(CHAR16 *Text) {
  UINTN o = 0;
  for (UINTN i = 0; Text[i]; ++i) {
    if (Text[i] == u'^' && Text[i + 1] == u'%') continue;
    Text[o++] = Text[i];
  }
  Text[o] = 0;
  return o;
}

// TrimLine for a text of Length characters; the new length.
UINTN TrimKnownLength(CHAR16 *Text, UINTN Length) {
  UINTN start = 0;
  while (start < Length && (Text[start] == u' ' || Text[start] == u'\t')) ++start;
  while (Length > start && (Text[Length - 1] == u' ' || Text[Length - 1] == u'\t')) --Length;
  if (start)
    for (UINTN i = start; i < Length; ++i) Text[i - start] = Text[i];
  Text[Length - start] = 0;
  return Length - start;
}

// "help " + line (a scratch text) when some argument begins with -?.
EFI_STATUS ApplyHelpRewrite(CHAR16 **Line) {
  bool hasQuestion = false;
  for (const CHAR16 *p = *Line; *p; ++p)
    if (*p == u'?') hasQuestion = true;
  if (!hasQuestion) return EFI_SUCCESS;
  UINTN size = (StrLen(*Line) + 1) * sizeof(CHAR16);
  CHAR16 *argument = static_cast<CHAR16 *>(TakeScratch(size));
  if (!argument) return EFI_OUT_OF_RESOURCES;
  bool rewrite = false;
  for (const CHAR16 *w = *Line; !rewrite && GetNextArgument(&w, argument, size, TRUE) == EFI_SUCCESS;)
    rewrite = argument[0] == u'-' && argument[1] == u'?';
  ReturnScratch(argument);
  if (!rewrite) return EFI_SUCCESS;
  CHAR16 *out = Concatenate(u"help ", 5, *Line);
  if (!out) return EFI_OUT_OF_RESOURCES;
  ReturnScratch(*Line);
  *Line = out;
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS ExpandCommandLineWith(const ExpansionSource *Source, CHAR16 **Line) {
  if (!Source || !Line || !*Line) return EFI_INVALID_PARAMETER;
  CHAR16 *expanded = nullptr;
  EFI_STATUS status = ExpandCommandLineCopy(Source, *Line, &expanded);
  if (status != EFI_SUCCESS) return status;
  rt::Free(*Line);
  *Line = expanded;
  return EFI_SUCCESS;
}

EFI_STATUS ExpandCommandLineCopy(const ExpansionSource *Source, const CHAR16 *Line, CHAR16 **Expanded) {
  if (!Expanded) return EFI_INVALID_PARAMETER;
  *Expanded = nullptr;
  CHAR16 *scratch = nullptr;
  if (!Line) return EFI_INVALID_PARAMETER;
  EFI_STATUS status = ExpandCommandLineRange(Source, Line, StrLen(Line), &scratch, nullptr);
  if (status != EFI_SUCCESS) return status;
  *Expanded = StrDup(scratch);
  ReturnScratch(scratch);
  return *Expanded ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

EFI_STATUS ExpandCommandLineRange(const ExpansionSource *Source, const CHAR16 *Line, UINTN Length,
                                  CHAR16 **Expanded, LineTraits *Traits) {
  if (!Source || !Line || !Expanded) return EFI_INVALID_PARAMETER;
  *Expanded = nullptr;
  // The copy takes the line without its leading and trailing blanks.
  UINTN start = 0;
  while (start < Length && (Line[start] == u' ' || Line[start] == u'\t')) ++start;
  UINTN end = Length;
  while (end > start && (Line[end - 1] == u' ' || Line[end - 1] == u'\t')) --end;
  CHAR16 *text = TakeScratchText(end - start + 1);
  if (!text) return EFI_OUT_OF_RESOURCES;
  TextCounts counts;
  CountCharacters(Line + start, &counts, text, end - start);
  // Stages whose character the text lacks are skipped; the counts follow
  // every change that can bring characters in.
  bool changed = false;

  // Alias of the first word: one level only.
  UINTN firstEnd = 0;
  while (text[firstEnd] && text[firstEnd] != u' ') ++firstEnd;
  if (firstEnd && Source->LookUpAlias) {
    // Short words (all real ones) need no allocation.
    CHAR16 shortWord[64];
    CHAR16 *word = shortWord;
    if (firstEnd < sizeof(shortWord) / sizeof(CHAR16)) {
      for (UINTN i = 0; i < firstEnd; ++i) shortWord[i] = text[i];
      shortWord[firstEnd] = 0;
    } else {
      word = StrnDup(text, firstEnd);
    }
    if (!word) {
      ReturnScratch(text);
      return EFI_OUT_OF_RESOURCES;
    }
    if (!(Source->IsCommand && Source->IsCommand(Source->Context, word))) {
      const CHAR16 *value = Source->LookUpAlias(Source->Context, word);
      if (value) {
        CHAR16 *aliased = Concatenate(value, StrLen(value), text + firstEnd);
        if (!aliased) {
          if (word != shortWord) rt::Free(word);
          ReturnScratch(text);
          return EFI_OUT_OF_RESOURCES;
        }
        ReturnScratch(text);
        text = aliased;
        TrimLine(text);
        CountCharacters(text, &counts);
        changed = true;
      }
    }
    if (word != shortWord) rt::Free(word);
  }

  // counts.Length follows every change; the other counts may only be too
  // high after one.
  EFI_STATUS status = EFI_SUCCESS;
  if (counts.Percents) {
    bool replaced = false;  // by the walk: count again
    // "%name%" needs two %s; else only script variables can match.
    bool done = counts.Percents < 2;
    if (!done && Source->LookUpVariable)
      status = ExpandStoreVariablesOnce(Source, &text, &counts, &done, &changed);
    if (status == EFI_SUCCESS && !done) status = ExpandStoreVariables(Source, &text, &replaced);
    if (replaced) {
      changed = true;
      CountCharacters(text, &counts);
    }
    // Script variables are written with their %: a line without one has none.
    if (status == EFI_SUCCESS && counts.Percents) status = ExpandScriptVariables(Source, &text, &counts, &changed);
    // Removal takes name characters only: the other counts stay true.
    if (status == EFI_SUCCESS && counts.Percents > 1) {
      counts.Length = RemoveUndefinedReferences(text, counts.Length);
      changed = true;
    }
  }
  if (status == EFI_SUCCESS && counts.Caret) {
    counts.Length = UnescapePercent(text);
    changed = true;
  }
  if (status == EFI_SUCCESS && counts.Question) {
    const CHAR16 *before = text;
    status = ApplyHelpRewrite(&text);
    if (text != before) {
      counts.Length += 5;  // "help "
      changed = true;
    }
  }
  if (status != EFI_SUCCESS) {
    ReturnScratch(text);
    return status;
  }
  if (changed) counts.Length = TrimKnownLength(text, counts.Length);
  if (Traits) {
    Traits->Length = counts.Length;
    Traits->Pipe = counts.Pipe;
    Traits->Redirect = counts.Redirect;
  }
  *Expanded = text;
  return EFI_SUCCESS;
}
