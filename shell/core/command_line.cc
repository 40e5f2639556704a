// RunCommandLine: the road of one command line from its text to dispatch
// and back, with the pipe road.
#include "shell/core/command_line.h"
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "shell/core/command_registry.h"
#include "shell/core/dispatch.h"
#include "shell/core/environment.h"
#include "shell/core/line_scratch.h"
#include "shell/core/redirection.h"
#include "shell/core/script_runner.h"
#include "shell/core/shell_state.h"
#include "shell/services/file_handles.h"
#include "shell/services/messages.h"
#include "shell/services/text_util.h"

namespace {

const CHAR16 *ShellAlias(VOID *, const CHAR16 *Name) {
  EFI_SHELL_PROTOCOL *shell = ShellState.ShellProtocol;
  return shell && shell->GetAlias ? shell->GetAlias(Name, nullptr) : nullptr;
}
BOOLEAN ShellIsCommand(VOID *, const CHAR16 *Name) { return IsRegisteredCommand(Name); }
// The environment's in-memory mirror, read in place (no copies per line).
BOOLEAN ShellNextVariable(VOID *, VOID **Cursor, const CHAR16 **Name, const CHAR16 **Value) {
  ListEntry *head = GetEnvironmentCache();
  ListEntry *next = *Cursor ? static_cast<ListEntry *>(*Cursor)->Next : head->Next;
  if (!next || next == head) return FALSE;
  EnvironmentEntry *entry = LIST_RECORD(next, EnvironmentEntry, Link);
  *Cursor = next;
  *Name = entry->Name;
  *Value = entry->Value;
  return TRUE;
}
BOOLEAN ShellLookUpVariable(VOID *, const CHAR16 *Name, UINTN NameLength, const CHAR16 **Value) {
  const EnvironmentEntry *entry = nullptr;
  if (!LookUpCachedVariable(Name, NameLength, &entry)) return FALSE;
  *Value = entry ? entry->Value : nullptr;
  return TRUE;
}
BOOLEAN ShellScriptVariable(VOID *, UINTN Index, const CHAR16 **Name, const CHAR16 **Value) {
  return IsScriptRunning() && GetScriptVariableAt(Index, Name, Value);
}

// Room for a first word without an allocation (commands are short).
constexpr UINTN kShortWord = 64;

// The first argument of Line (quotes stripped) in Short (kShortWord
// characters) when it fits there, else as a new string (free it with
// FreeFirstArgument); null with *Status telling why.
CHAR16 *FirstArgument(const CHAR16 *Line, EFI_STATUS *Status, CHAR16 *Short) {
  UINTN end = 0;
  while (Line[end] == u' ') ++end;
  while (Line[end] && Line[end] != u' ') ++end;
  // Room for the whole line only when the first word may run on past its
  // first space (in quotes, or behind a ^).
  bool quoted = false;
  for (UINTN i = 0; i < end && !quoted; ++i) quoted = Line[i] == u'"' || Line[i] == u'^';
  UINTN size = ((quoted ? StrLen(Line) : end) + 1) * sizeof(CHAR16);
  CHAR16 *name = size <= kShortWord * sizeof(CHAR16) ? Short : static_cast<CHAR16 *>(rt::Allocate(size));
  if (!name) {
    *Status = EFI_OUT_OF_RESOURCES;
    return nullptr;
  }
  const CHAR16 *walker = Line;
  *Status = GetNextArgument(&walker, name, size, TRUE);
  if (EFI_ERROR(*Status)) {
    if (name != Short) rt::Free(name);
    return nullptr;
  }
  return name;
}

void FreeFirstArgument(CHAR16 *Name, CHAR16 *Short) {
  if (Name != Short) rt::Free(Name);
}

// The text up to the first space, for the message of a line whose first
// argument does not split.
void ReportUnsplittable(const CHAR16 *Line) {
  UINTN end = 0;
  while (Line[end] && Line[end] != u' ') ++end;
  CHAR16 *word = StrnDup(Line, end);
  ReportUnrecognizedCommand(word ? word : Line);
  rt::Free(word);
}

// Index behind the next unescaped | at or after From (outside quotes), and
// behind an "a" that follows it and ends a word; the length when there is
// none. *PipeAt is the | (or the length).
UINTN NextSegment(const CHAR16 *Line, UINTN From, UINTN *PipeAt) {
  bool quoted = false;
  UINTN i = From;
  for (; Line[i]; ++i) {
    if (Line[i] == u'^' && Line[i + 1]) {
      ++i;
      continue;
    }
    if (Line[i] == u'"') quoted = !quoted;
    else if (Line[i] == u'|' && !quoted) break;
  }
  *PipeAt = i;
  if (!Line[i]) return i;
  ++i;
  if (Line[i] == u'a' && (Line[i + 1] == u' ' || Line[i + 1] == 0)) ++i;
  return i;
}

// Pipe road: every segment before a | must name a known command.
EFI_STATUS RunPipeRoad(const CHAR16 *Line, EFI_STATUS *CommandStatus) {
  for (UINTN start = 0;;) {
    UINTN pipeAt = 0;
    UINTN next = NextSegment(Line, start, &pipeAt);
    if (!Line[pipeAt]) break;
    CHAR16 *segment = StrnDup(Line + start, pipeAt - start);
    if (!segment) return EFI_OUT_OF_RESOURCES;
    EFI_STATUS status = ExpandCommandLine(&segment);
    if (EFI_ERROR(status)) {
      rt::Free(segment);
      return status;
    }
    CHAR16 shortName[kShortWord];
    CHAR16 *name = FirstArgument(segment, &status, shortName);
    rt::Free(segment);
    if (name) {
      bool unknown = ClassifyCommandName(name) == CommandKindUnrecognized;
      if (unknown) ReportUnrecognizedCommand(name);
      FreeFirstArgument(name, shortName);
      if (unknown) return EFI_NOT_FOUND;
    }
    start = next;
  }
  PipeStage *stage = ActivePipeStage();
  EFI_STATUS status = RunPipedCommand(Line, stage ? stage->Input : nullptr);
  if (EFI_ERROR(status))
    Print(ShellCoreMsg::STR_SHELL_INVALID_PIPE);
  (void)CommandStatus;
  return status;
}

EFI_STATUS RunExpandedLine(CHAR16 *Line, const LineTraits *Traits, EFI_STATUS *CommandStatus) {
  if (Traits->Pipe && LineHasPipe(Line)) return RunPipeRoad(Line, CommandStatus);
  EFI_STATUS status = EFI_SUCCESS;
  CHAR16 shortName[kShortWord];
  CHAR16 *name = FirstArgument(Line, &status, shortName);
  if (!name) {
    if (status == EFI_OUT_OF_RESOURCES) return status;
    ReportUnsplittable(Line);
    return EFI_SUCCESS;
  }
  CommandKind kind = ClassifyCommandName(name);
  if (kind == CommandKindUnrecognized) {
    ReportUnrecognizedCommand(name);
    FreeFirstArgument(name, shortName);
    if (CommandStatus) *CommandStatus = EFI_NOT_FOUND;
    return EFI_SUCCESS;
  }
  if (kind == CommandKindMappingChange) {
    EFI_SHELL_PROTOCOL *shell = ShellState.ShellProtocol;
    status = shell && shell->SetCurDir ? shell->SetCurDir(nullptr, name) : EFI_NOT_READY;
    if (EFI_ERROR(status))
      Print(ShellCoreMsg::STR_SHELL_INVALID_MAPPING, name);
    FreeFirstArgument(name, shortName);
    return status;
  }
  AsciiInput = FALSE;
  if (!ShellState.ShellParameters) {
    FreeFirstArgument(name, shortName);
    return EFI_INVALID_PARAMETER;
  }
  RedirectionSaved saved;
  SaveStandardHandles(&saved);
  PipeStage *stage = ActivePipeStage();
  if (stage) {
    if (stage->Input) ShellState.ShellParameters->StdIn = stage->Input;
    if (stage->Output) ShellState.ShellParameters->StdOut = stage->Output;
  }
  RedirectionPlan plan;
  if (Traits->Redirect) {
    status = ParseRedirections(Line, &plan);
  } else {
    EmptyRedirectionPlan(&plan, Traits->Length);  // no operator can be there
    status = EFI_SUCCESS;
  }
  // Only the search reports an operator given twice; a target that fails to
  // open (a missing input file, say) is "unable to redirect".
  bool redundant = status == EFI_NOT_FOUND;
  if (!EFI_ERROR(status)) status = ApplyRedirections(&plan);
  if (!EFI_ERROR(status) && (!rt::gST->ConIn || !rt::gST->ConOut)) status = EFI_OUT_OF_RESOURCES;
  bool redirected = !EFI_ERROR(status);
  if (redirected) {
    if (plan.CommandEnd < Traits->Length) {
      Line[plan.CommandEnd] = 0;
      TrimLine(Line);
    }
    status = DispatchCommand(kind, name, Line, CommandStatus);
    // Output that did not reach its file or variable fails the line.
    EFI_STATUS lost = GetLostOutputStatus(&saved);
    if (EFI_ERROR(lost) && !EFI_ERROR(status)) {
      status = lost;
      if (CommandStatus && !EFI_ERROR(*CommandStatus)) *CommandStatus = lost;
    }
  }
  FreeRedirectionPlan(&plan);
  RestoreStandardHandles(&saved);
  // Shown where the line's error goes, not into a pipe stage's output that
  // nothing reads once this side failed.
  if (!redirected)
    Print(redundant ? ShellCoreMsg::STR_SHELL_REDUNDANT_REDIRECT : ShellCoreMsg::STR_SHELL_REDIRECT_FAILED);
  FreeFirstArgument(name, shortName);
  return status;
}

}  // namespace

EFI_STATUS ExpandCommandLine(CHAR16 **Line) {
  ExpansionSource source = {nullptr, ShellAlias, ShellIsCommand, ShellNextVariable, ShellScriptVariable,
                            ShellLookUpVariable};
  return ExpandCommandLineWith(&source, Line);
}

EFI_STATUS RunCommandLine(const CHAR16 *Line, EFI_STATUS *CommandStatus) {
  if (!Line || !*Line) return EFI_SUCCESS;
  InitListOnce(&ShellState.PipeStack);
  // The text before the comment, expanded without the blanks at its ends.
  UINTN end = LineCommentStart(Line);
  UINTN start = 0;
  while (start < end && (Line[start] == u' ' || Line[start] == u'\t')) ++start;
  while (end > start && (Line[end - 1] == u' ' || Line[end - 1] == u'\t')) --end;
  if (start == end) return EFI_SUCCESS;
  ExpansionSource source = {nullptr, ShellAlias, ShellIsCommand, ShellNextVariable, ShellScriptVariable,
                            ShellLookUpVariable};
  CHAR16 *expanded = nullptr;
  LineTraits traits;
  EFI_STATUS status = ExpandCommandLineRange(&source, Line + start, end - start, &expanded, &traits);
  if (!EFI_ERROR(status) && *expanded) status = RunExpandedLine(expanded, &traits, CommandStatus);
  if (EFI_ERROR(status)) ShowLineError(status);
  ReturnScratch(expanded);
  return status;
}

EFI_STATUS RunPipedCommand(const CHAR16 *Line, EFI_FILE_PROTOCOL *InputHandle) {
  if (!Line) return EFI_INVALID_PARAMETER;
  // The first | outside quotes and not escaped (a | in quoted text is an
  // ordinary character here too, as for LineHasPipe).
  UINTN pipeAt = 0;
  NextSegment(Line, 0, &pipeAt);
  if (!Line[pipeAt]) return EFI_INVALID_PARAMETER;
  const CHAR16 *bar = Line + pipeAt;
  OwnedPool<CHAR16> left(StrnDup(Line, static_cast<UINTN>(bar - Line)));
  if (!left) return EFI_OUT_OF_RESOURCES;
  TrimLine(left.get());
  const CHAR16 *right = bar + 1;
  BOOLEAN unicode = TRUE;
  if (right[0] == u'a' && (right[1] == u' ' || right[1] == 0)) {
    unicode = FALSE;
    ++right;
  }
  OwnedPool<CHAR16> rightText(StrDup(right));
  if (!rightText) return EFI_OUT_OF_RESOURCES;
  TrimLine(rightText.get());
  if (!*left || !*rightText) return EFI_INVALID_PARAMETER;
  OwnedPool<PipeStage> stage = AllocateOwnedZero<PipeStage>();
  if (!stage) return EFI_OUT_OF_RESOURCES;
  EFI_FILE_PROTOCOL *memory = CreateMemoryFile(unicode);
  if (!memory) return EFI_OUT_OF_RESOURCES;
  InitListOnce(&ShellState.PipeStack);
  stage->Input = InputHandle;
  stage->Output = memory;
  InsertHead(&ShellState.PipeStack, &stage->Link);

  EFI_STATUS status = RunCommandLine(left.get(), nullptr);
  // Turn the stage around: the right side reads what the left wrote.
  stage->Output = stage->Input == InputHandle ? nullptr : stage->Input;
  stage->Input = memory;
  memory->SetPosition(memory, 0);
  if (!EFI_ERROR(status)) status = RunCommandLine(rightText.get(), nullptr);

  RemoveEntry(&stage->Link);
  if (stage->Output) CloseFileHandle(stage->Output);
  memory->Close(memory);
  return status;
}
