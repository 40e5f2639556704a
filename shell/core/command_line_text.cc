// The text rules of a command line: trimming, comments, argument splitting
// with quotes and ^ escapes, pipe detection.
#include "shell/core/command_line.h"
#include "shell/core/command_line_block.h"
#include "shell/core/line_scratch.h"
#include "firmware/runtime/image.h"
#include "shell/services/text_util.h"



void TrimLine(CHAR16 *Line) {
  if (!Line) return;
  UINTN len = StrLen(Line);
  UINTN start = 0;
  while (start < len && (Line[start] == u' ' || Line[start] == u'\t')) ++start;
  while (len > start && (Line[len - 1] == u' ' || Line[len - 1] == u'\t')) --len;
  if (start) {
    for (UINTN i = start; i < len; ++i) Line[i - start] = Line[i];
  }
  Line[len - start] = 0;
}

UINTN LineCommentStart(const CHAR16 *Line) {
  UINTN i = 0;
  for (; Line[i]; ++i) {
    if (Line[i] == u'^' && Line[i + 1] == u'#') {
      ++i;
      continue;
    }
    if (Line[i] == u'#') break;
  }
  return i;
}

void RemoveLineComment(CHAR16 *Line) {
  if (!Line) return;
  Line[LineCommentStart(Line)] = 0;
}

namespace {

// The next argument of Walker: [*Start, *End). EFI_INVALID_PARAMETER when
// nothing is left (*Start at the end), EFI_NOT_FOUND for a double quote that
// is not closed.
EFI_STATUS FindArgument(const CHAR16 *Walker, const CHAR16 **Start, const CHAR16 **End) {
  const CHAR16 *start = Walker;
  while (*start == u' ') ++start;
  *Start = start;
  if (!*start) return EFI_INVALID_PARAMETER;
  const CHAR16 *end = start;
  while (*end && *end != u' ') {
    if (*end == u'^') {
      end += end[1] ? 2 : 1;
      continue;
    }
    if (*end == u'"') {
      const CHAR16 *q = end + 1;
      while (*q && *q != u'"') q += (*q == u'^' && q[1]) ? 2 : 1;
      if (!*q) return EFI_NOT_FOUND;
      end = q + 1;
      continue;
    }
    ++end;
  }
  *End = end;
  return EFI_SUCCESS;
}

// Copies the Count characters at Start into Buffer (room for Count + 1),
// dropping each ^ (keeping what follows it) and, when asked, every double
// quote that is not escaped.
void CopyArgument(const CHAR16 *Start, UINTN Count, CHAR16 *Buffer, BOOLEAN StripQuotes) {
  UINTN out = 0;
  for (UINTN i = 0; i < Count; ++i) {
    CHAR16 c = Start[i];
    if (c == u'^') {
      if (i + 1 < Count) Buffer[out++] = Start[++i];
      continue;
    }
    if (c == u'"' && StripQuotes) continue;
    Buffer[out++] = c;
  }
  Buffer[out] = 0;
}

// FindArgument and CopyArgument in one pass: the next argument of Walker,
// copied into Out (room for the rest of the text and a terminator); *End
// is where it ended, *Written the characters copied.
EFI_STATUS TakeArgument(const CHAR16 *Walker, CHAR16 *Out, BOOLEAN StripQuotes, const CHAR16 **End,
                        UINTN *Written) {
  const CHAR16 *p = Walker;
  while (*p == u' ') ++p;
  if (!*p) return EFI_INVALID_PARAMETER;
  UINTN o = 0;
  while (*p && *p != u' ') {
    if (*p == u'^') {
      if (p[1]) Out[o++] = p[1];
      p += p[1] ? 2 : 1;
      continue;
    }
    if (*p != u'"') {
      Out[o++] = *p++;
      continue;
    }
    if (!StripQuotes) Out[o++] = u'"';
    const CHAR16 *q = p + 1;
    while (*q && *q != u'"') {
      if (*q == u'^' && q[1]) {
        Out[o++] = q[1];
        q += 2;
      } else {
        Out[o++] = *q++;
      }
    }
    if (!*q) return EFI_NOT_FOUND;
    if (!StripQuotes) Out[o++] = u'"';
    p = q + 1;
  }
  Out[o] = 0;
  *End = p;
  *Written = o;
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS GetNextArgument(const CHAR16 **Walker, CHAR16 *Buffer, UINTN BufferSize,
                           BOOLEAN StripQuotes) {
  if (!Walker || !*Walker || !Buffer || BufferSize < sizeof(CHAR16)) return EFI_INVALID_PARAMETER;
  const CHAR16 *start = nullptr, *end = nullptr;
  EFI_STATUS status = FindArgument(*Walker, &start, &end);
  if (status == EFI_INVALID_PARAMETER) *Walker = start;
  if (status != EFI_SUCCESS) return status;
  UINTN count = static_cast<UINTN>(end - start);
  UINTN room = BufferSize / sizeof(CHAR16) - 1;
  if (count > room) count = room;
  CopyArgument(start, count, Buffer, StripQuotes);
  *Walker = end;
  return EFI_SUCCESS;
}

void FreeArgv(CHAR16 **Argv, UINTN Argc) {
  if (!Argv) return;
  for (UINTN i = 0; i < Argc; ++i) rt::Free(Argv[i]);
  rt::Free(Argv);
}

namespace {

// Where a split puts its result.
enum class SplitInto { Strings, Block, Scratch };

// One pass into one block sized for the most arguments Text (Length
// characters) can hold: the array's room for (Length + 1) / 2 pointers,
// then the strings, each at most its text plus a terminator.
EFI_STATUS SplitIntoOneBlock(const CHAR16 *Text, UINTN Length, BOOLEAN StripQuotes, bool Scratch, CHAR16 ***Argv,
                             UINTN *Argc) {
  const UINTN room = (Length + 1) / 2;
  const UINTN size = room * sizeof(CHAR16 *) + (Length + room) * sizeof(CHAR16);
  auto **argv = static_cast<CHAR16 **>(Scratch ? TakeScratch(size) : rt::Allocate(size));
  if (!argv) return EFI_OUT_OF_RESOURCES;
  CHAR16 *next = reinterpret_cast<CHAR16 *>(argv + room);
  UINTN count = 0;
  EFI_STATUS status = EFI_SUCCESS;
  const CHAR16 *end = nullptr;
  UINTN written = 0;
  for (const CHAR16 *w = Text; (status = TakeArgument(w, next, StripQuotes, &end, &written)) == EFI_SUCCESS;
       w = end) {
    argv[count++] = next;
    next += written + 1;
  }
  // The end of the text ends the split; an unclosed quote fails it instead
  // of dropping what follows it.
  if (status == EFI_NOT_FOUND || count == 0) {
    if (Scratch) ReturnScratch(argv);
    else rt::Free(argv);
    return status == EFI_NOT_FOUND ? EFI_NOT_FOUND : EFI_SUCCESS;
  }
  *Argv = argv;
  *Argc = count;
  return EFI_SUCCESS;
}

// Splits Line into Count arguments: new strings in a new array (FreeArgv),
// or the array and the strings in a single block (one rt::Free, or one
// ReturnScratch for a scratch block).
EFI_STATUS SplitArguments(const CHAR16 *Line, BOOLEAN StripQuotes, SplitInto Into, CHAR16 ***Argv,
                          UINTN *Argc) {
  if (!Argv || !Argc) return EFI_INVALID_PARAMETER;
  *Argv = nullptr;
  *Argc = 0;
  if (!Line || !*Line) return EFI_SUCCESS;
  // A trimmed copy only when the line has blanks to trim (a tab at the end
  // would otherwise stay in the last argument).
  UINTN length = StrLen(Line);
  bool blankEnds = Line[0] == u' ' || Line[0] == u'\t' || Line[length - 1] == u' ' || Line[length - 1] == u'\t';
  CHAR16 *copy = blankEnds ? StrDup(Line) : nullptr;
  if (blankEnds && !copy) return EFI_OUT_OF_RESOURCES;
  if (copy) TrimLine(copy);
  const CHAR16 *text = copy ? copy : Line;
  if (Into != SplitInto::Strings) {
    EFI_STATUS status = SplitIntoOneBlock(text, length, StripQuotes, Into == SplitInto::Scratch, Argv, Argc);
    rt::Free(copy);
    return status;
  }
  // Separate strings: count first, then one allocation per argument.
  UINTN count = 0;
  EFI_STATUS status = EFI_SUCCESS;
  const CHAR16 *start = nullptr, *end = nullptr;
  for (const CHAR16 *w = text; (status = FindArgument(w, &start, &end)) == EFI_SUCCESS; w = end) ++count;
  // The end of the text ends the count; an unclosed quote fails the split
  // instead of dropping what follows it.
  status = status == EFI_NOT_FOUND ? EFI_NOT_FOUND : EFI_SUCCESS;
  CHAR16 **argv = nullptr;
  if (count && status == EFI_SUCCESS) {
    argv = static_cast<CHAR16 **>(rt::AllocateZero(count * sizeof(CHAR16 *)));
    if (!argv) status = EFI_OUT_OF_RESOURCES;
  }
  UINTN done = 0;
  for (const CHAR16 *w = text; status == EFI_SUCCESS && done < count; ++done, w = end) {
    if (FindArgument(w, &start, &end) != EFI_SUCCESS) {
      status = EFI_INVALID_PARAMETER;
      break;
    }
    UINTN n = static_cast<UINTN>(end - start);
    argv[done] = static_cast<CHAR16 *>(rt::Allocate((n + 1) * sizeof(CHAR16)));
    if (!argv[done]) status = EFI_OUT_OF_RESOURCES;
    else CopyArgument(start, n, argv[done], StripQuotes);
  }
  rt::Free(copy);
  if (status != EFI_SUCCESS) {
    FreeArgv(argv, count);
    return status;
  }
  *Argv = argv;
  *Argc = count;
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS SplitCommandLine(const CHAR16 *Line, BOOLEAN StripQuotes, CHAR16 ***Argv, UINTN *Argc) {
  return SplitArguments(Line, StripQuotes, SplitInto::Strings, Argv, Argc);
}

EFI_STATUS SplitCommandLineBlock(const CHAR16 *Line, BOOLEAN StripQuotes, CHAR16 ***Argv, UINTN *Argc) {
  return SplitArguments(Line, StripQuotes, SplitInto::Block, Argv, Argc);
}

EFI_STATUS SplitCommandLineScratch(const CHAR16 *Line, BOOLEAN StripQuotes, CHAR16 ***Argv, UINTN *Argc) {
  return SplitArguments(Line, StripQuotes, SplitInto::Scratch, Argv, Argc);
}

BOOLEAN LineHasPipe(const CHAR16 *Line) {
  if (!Line) return FALSE;
  BOOLEAN quoted = FALSE;
  for (const CHAR16 *p = Line; *p; ++p) {
    if (*p == u'^') {
      if (!p[1]) break;
      ++p;
      continue;
    }
    if (*p == u'"') quoted = !quoted;
    else if (*p == u'|' && !quoted) return TRUE;
  }
  return FALSE;
}
