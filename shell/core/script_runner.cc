// The script runner: loading a script's lines, running them one by one
// through RunCommandLine, and the script stack.
#include "shell/core/script_runner.h"

#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "shell/core/command_line.h"
#include "shell/core/environment.h"
#include "shell/core/script_line_store.h"
#include "shell/core/shell_state.h"
#include "shell/services/file_handles.h"
#include "shell/services/mapping.h"
#include "shell/services/format.h"
#include "shell/services/messages.h"
#include "shell/services/text_builder.h"
#include "shell/services/text_util.h"
#include "shell/services/shell_protocol.h"


namespace {

// Innermost first. Zero until the first push.
ListEntry ScriptStack;
// One routine releases the BlockData of every line in every script. While it is null,
// FreeRunningScript leaves BlockData alone.
BlockDataFree LineBlockDataFree;

// Scripts nest through the C stack (runner, command line, dispatch, runner):
// beyond this depth a script that calls itself would overflow a firmware
// stack, so the next one is refused with EFI_OUT_OF_RESOURCES.
constexpr UINTN kMaxScriptNesting = 64;
// Kept in step with ScriptStack by PushScript and PopScript, so the nesting limit is tested
// without walking the list.
UINTN ScriptDepth;

// Gives echo its remembered value back only when no script is left on the stack. An echo change
// made by a nested script therefore lasts into its caller, and the runner must pop its own script
// before calling this.
void ResetEcho(BOOLEAN Remembered) {
  if (IsListEmpty(&ScriptStack)) EchoEnabled = Remembered;
}

// The prompt the interactive loop prints, then the line.
void EchoScriptLine(const CHAR16 *Line) {
  const CHAR16 *Cwd = GetCurDir(nullptr);
  if (Cwd)
    PrintFormatAt(-1, -1, u"%E%s\\> %N", Cwd);
  else
    PrintFormatAt(-1, -1, u"%EShell> %N");
  PrintFormatAt(-1, -1, u"%s\r\n", Line);
}

BOOLEAN ExactlyEquals(const CHAR16 *A, const CHAR16 *B) { return StrCmp(A, B) == 0; }

// First word of a line: leading spaces and tabs skipped, cut at a space.
// Compares it case-insensitively with Word.
BOOLEAN FirstWordIs(const CHAR16 *Text, const CHAR16 *Word) {
  while (*Text == u' ' || *Text == u'\t') ++Text;
  UINTN n = 0;
  while (Text[n] && Text[n] != u' ') ++n;
  UINTN WordLength = StrLen(Word);
  // The lengths must agree before any text is compared: StrniCmp looks at n characters, so without
  // this test the word "fo" (n = 2) would match "for".
  if (n != WordLength || n == 0) return FALSE;
  // Keywords are ASCII: a first letter that differs in ASCII case decides
  // without the collation.
  CHAR16 a = Text[0], b = Word[0];
  if (a < 0x80 && b < 0x80 && CharToUpper(a) != CharToUpper(b)) return FALSE;
  return StrniCmp(Text, Word, n) == 0;
}

// The keywords block searches look for: a loaded line records which of them
// its first word is, so a search tests a bit per line.
const CHAR16 *const kBlockKeywords[] = {u"for", u"endfor", u"if", u"else", u"endif"};

UINT8 KeywordMaskOf(const CHAR16 *Text) {
  // Only a first word of a keyword's length can be one.
  const CHAR16 *word = Text;
  while (*word == u' ' || *word == u'\t') ++word;
  UINTN n = 0;
  while (word[n] && word[n] != u' ' && n < 7) ++n;
  if (n < 2 || n > 6) return 0;
  UINT8 mask = 0;
  for (UINTN k = 0; k < sizeof(kBlockKeywords) / sizeof(kBlockKeywords[0]); ++k)
    if (StrLen(kBlockKeywords[k]) == n && FirstWordIs(Text, kBlockKeywords[k]))
      mask = static_cast<UINT8>(mask | (1u << k));
  return mask;
}

// The bit of Word among the block keywords (as written there), 0 for another word.
UINT8 KeywordBit(const CHAR16 *Word) {
  // Case matters here, unlike in FirstWordIs. A caller that passes "FOR" gets 0, and
  // LineStartsWith then compares the text itself and still finds the line.
  for (UINTN k = 0; k < sizeof(kBlockKeywords) / sizeof(kBlockKeywords[0]); ++k)
    if (StrCmp(Word, kBlockKeywords[k]) == 0) return static_cast<UINT8>(1u << k);
  return 0;
}

// FirstWordIs for a loaded line, from its mask when Word is a block keyword.
BOOLEAN LineStartsWith(const ScriptLine *Line, const CHAR16 *Word, UINT8 Bit) {
  return Bit ? (Line->KeywordMask & Bit) != 0 : FirstWordIs(Line->Text, Word);
}

ScriptLine *NextLine(RunningScript *Script, ScriptLine *Line) {
  // The list is a ring closed by the head inside RunningScript. That head belongs to no
  // ScriptLine, so it must be recognised before LIST_RECORD turns a link into a record.
  ListEntry *Next = Line->Link.Next;
  return Next == &Script->Lines ? nullptr : LIST_RECORD(Next, ScriptLine, Link);
}
ScriptLine *PreviousLine(RunningScript *Script, ScriptLine *Line) {
  ListEntry *Prev = Line->Link.Prev;
  return Prev == &Script->Lines ? nullptr : LIST_RECORD(Prev, ScriptLine, Link);
}

// CurrentLine must not be null here. After the last line it becomes null, which ends the runner's
// loop. The mark goes on the line arrived at, not on the one left.
void AdvanceInOrder(RunningScript *Script) {
  ScriptLine *Next = NextLine(Script, Script->CurrentLine);
  Script->CurrentLine = Next;
  if (Next) Next->ArrivedInOrder = TRUE;
}

}  // namespace

// ---- Stack and variables -----------------------------------------------------

RunningScript *CurrentScript() {
  if (IsListEmpty(&ScriptStack)) return nullptr;
  return LIST_RECORD(ScriptStack.Next, RunningScript, Link);
}

BOOLEAN IsScriptRunning() { return !IsListEmpty(&ScriptStack); }

void PushScript(RunningScript *Script) {
  // A nested push must not initialise the head again, as that would drop the outer scripts from
  // the stack.
  InitListOnce(&ScriptStack);
  InsertHead(&ScriptStack, &Script->Link);
  ++ScriptDepth;
}

void PopScript() {
  RunningScript *Script = CurrentScript();
  if (!Script) return;
  RemoveEntry(&Script->Link);
  --ScriptDepth;
  FreeRunningScript(Script);
}

BOOLEAN LineFirstWordIs(const ScriptLine *Line, const CHAR16 *Word) {
  return Line && Line->Text && Word && LineStartsWith(Line, Word, KeywordBit(Word));
}

void SetBlockDataFree(BlockDataFree Free) { LineBlockDataFree = Free; }

RunningScript *CreateRunningScript(const CHAR16 *Name, CHAR16 *const *Argv, UINTN Argc) {
  auto *Script = static_cast<RunningScript *>(rt::AllocateZero(sizeof(RunningScript)));
  if (!Script) return nullptr;
  InitList(&Script->Link);
  InitList(&Script->Lines);
  InitList(&Script->Variables);
  Script->FileName = StrDup(Name ? Name : u"");
  if (!Script->FileName) goto fail;
  if (Argv && Argc) {
    Script->Argv = static_cast<CHAR16 **>(rt::AllocateZero(Argc * sizeof(CHAR16 *)));
    if (!Script->Argv) goto fail;
    Script->Argc = Argc;
    for (UINTN i = 0; i < Argc && i < 10; ++i) {
      Script->Argv[i] = StrDup(Argv[i] ? Argv[i] : u"");
      if (!Script->Argv[i]) goto fail;
    }
  }
  return Script;
fail:
  FreeRunningScript(Script);
  return nullptr;
}

void FreeRunningScript(RunningScript *Script) {
  if (!Script) return;
  LIST_FOR_EACH(Entry, &Script->Lines) {
    ScriptLine *Line = LIST_RECORD(Entry, ScriptLine, Link);
    if (Line->BlockData && LineBlockDataFree) LineBlockDataFree(Line->BlockData);
  }
  FreeLineStore(Script);
  LIST_FOR_EACH_SAFE(Entry, Next, &Script->Variables) {
    ScriptVariable *Variable = LIST_RECORD(Entry, ScriptVariable, Link);
    rt::Free(Variable->Name);
    rt::Free(Variable->Value);
    rt::Free(Variable);
  }
  FreeArgv(Script->Argv, Script->Argc);
  rt::Free(Script->FileName);
  rt::Free(Script);
}

static ScriptVariable *FindScriptVariable(const CHAR16 *Name, RunningScript *Script) {
  if (!Script || !Name) return nullptr;
  LIST_FOR_EACH(Entry, &Script->Variables) {
    ScriptVariable *Variable = LIST_RECORD(Entry, ScriptVariable, Link);
    if (StrCmp(Variable->Name, Name) == 0) return Variable;
  }
  return nullptr;
}

EFI_STATUS SetScriptVariable(const CHAR16 *Name, const CHAR16 *Value, RunningScript *Script) {
  if (!Name || !Value || !Script) return EFI_INVALID_PARAMETER;
  ScriptVariable *Variable = FindScriptVariable(Name, Script);
  // The current length is the only size known for the buffer, so it is the limit. "10" to "9" is
  // written in place, but going back to "10" allocates, because the stored length is then 1.
  if (Variable && StrLen(Value) <= StrLen(Variable->Value)) {
    // A loop counter rarely grows: the old buffer takes the new value.
    StrCopy(Variable->Value, StrLen(Variable->Value) + 1, Value);
    return EFI_SUCCESS;
  }
  // The copy is made before the old value is touched, so running out of memory leaves the variable
  // as it was.
  CHAR16 *NewValue = StrDup(Value);
  if (!NewValue) return EFI_OUT_OF_RESOURCES;
  if (Variable) {
    rt::Free(Variable->Value);
    Variable->Value = NewValue;
    return EFI_SUCCESS;
  }
  Variable = static_cast<ScriptVariable *>(rt::AllocateZero(sizeof(ScriptVariable)));
  CHAR16 *NewName = StrDup(Name);
  if (!Variable || !NewName) {
    rt::Free(Variable);
    rt::Free(NewName);
    rt::Free(NewValue);
    return EFI_OUT_OF_RESOURCES;
  }
  Variable->Name = NewName;
  Variable->Value = NewValue;
  // Adding at the tail keeps creation order, which is the order GetScriptVariableAt counts in.
  InsertTail(&Script->Variables, &Variable->Link);
  return EFI_SUCCESS;
}

BOOLEAN ScriptVariableExists(const CHAR16 *Name, RunningScript *Script) {
  return FindScriptVariable(Name, Script) != nullptr;
}

BOOLEAN DeleteScriptVariable(const CHAR16 *Name, RunningScript *Script) {
  ScriptVariable *Variable = FindScriptVariable(Name, Script);
  if (!Variable) return FALSE;
  RemoveEntry(&Variable->Link);
  rt::Free(Variable->Name);
  rt::Free(Variable->Value);
  rt::Free(Variable);
  return TRUE;
}

// Walks from the head on each call, with Index starting at 0. Deleting a variable moves the later
// ones down by one, and a pointer handed out goes stale once its variable is deleted or given a
// longer value.
BOOLEAN GetScriptVariableAt(UINTN Index, const CHAR16 **Name, const CHAR16 **Value) {
  RunningScript *Script = CurrentScript();
  if (!Script) return FALSE;
  UINTN i = 0;
  LIST_FOR_EACH(Entry, &Script->Variables) {
    if (i++ == Index) {
      ScriptVariable *Variable = LIST_RECORD(Entry, ScriptVariable, Link);
      if (Name) *Name = Variable->Name;
      if (Value) *Value = Variable->Value;
      return TRUE;
    }
  }
  return FALSE;
}

// ---- Block search ----------------------------------------------------------------

BOOLEAN FindMatchingBlock(BlockDirection Direction, const CHAR16 *CloseName,
                          const CHAR16 *OpenName, const CHAR16 *AlternateName,
                          RunningScript *Script, BOOLEAN MovePastMatch, BOOLEAN DontMove,
                          BOOLEAN WrapAround) {
  if (!Script || !Script->CurrentLine || !CloseName || !OpenName) return FALSE;
  // Without an alternate, the block being left counts as open: from an "if", a nested "if" raises
  // Depth to 2, its "endif" lowers it to 1, and the next "endif" reaches 0 and matches. With an
  // alternate the count starts at 0, so "else" matches only outside nested blocks.
  UINTN Depth = AlternateName ? 0 : 1;
  const BOOLEAN Forward = Direction == BlockForward;
  // For a backward search the roles swap: the caller names as OpenName the word that deepens the
  // nesting when read upwards, such as "endfor", and as CloseName the one that ends it, "for".
  auto Step = [&](ScriptLine *Line) {
    return Forward ? NextLine(Script, Line) : PreviousLine(Script, Line);
  };
  const UINT8 OpenBit = KeywordBit(OpenName), CloseBit = KeywordBit(CloseName);
  const UINT8 AlternateBit = AlternateName ? KeywordBit(AlternateName) : 0;
  auto Matches = [&](ScriptLine *Line) -> BOOLEAN {
    if (LineStartsWith(Line, OpenName, OpenBit)) {
      ++Depth;
      return FALSE;
    }
    if (LineStartsWith(Line, CloseName, CloseBit)) {
      if (Depth != 0) {
        --Depth;
        return AlternateName == nullptr && Depth == 0;
      }
      return AlternateName == nullptr;
    }
    return AlternateName && Depth == 0 && LineStartsWith(Line, AlternateName, AlternateBit);
  };
  ScriptLine *Found = nullptr;
  for (ScriptLine *Line = Step(Script->CurrentLine); Line; Line = Step(Line)) {
    if (Matches(Line)) {
      Found = Line;
      break;
    }
  }
  // The second pass enters at the far end and stops before the current line, so no line is tested
  // twice. Depth carries over from the first pass, since Matches holds it by reference.
  if (!Found && WrapAround) {
    ListEntry *First = Forward ? Script->Lines.Next : Script->Lines.Prev;
    for (ListEntry *Entry = First; Entry != &Script->Lines && Entry != &Script->CurrentLine->Link;
         Entry = Forward ? Entry->Next : Entry->Prev) {
      ScriptLine *Line = LIST_RECORD(Entry, ScriptLine, Link);
      if (Matches(Line)) {
        Found = Line;
        break;
      }
    }
  }
  if (!Found) return FALSE;
  // Past the match means one more step in the direction of the search. If the match is the last
  // line that way, CurrentLine becomes null and the runner stops after the present command.
  if (!DontMove) Script->CurrentLine = MovePastMatch ? Step(Found) : Found;
  return TRUE;
}

// ---- Line stages -------------------------------------------------------------------

void StripScriptComment(CHAR16 *Line) {
  // Works in place: Out never gets ahead of In, because no step writes more than it reads. For
  // example "a^:b^#c#d" becomes "a:b^#c".
  CHAR16 *Out = Line;
  for (CHAR16 *In = Line; *In;) {
    if (In[0] == u'^' && In[1] == u':') {
      ++In;
      *Out++ = *In++;
    } else if (In[0] == u'^' && In[1] == u'#') {
      *Out++ = *In++;
      *Out++ = *In++;
    } else if (In[0] == u'#') {
      break;
    } else {
      *Out++ = *In++;
    }
  }
  *Out = 0;
}

// Replaces every "%<Digit>" of Source by Replacement into a new string.
static CHAR16 *ReplaceDigit(const CHAR16 *Source, CHAR16 Digit, const CHAR16 *Replacement) {
  TextBuilder Out;
  const CHAR16 *Run = Source;  // start of the characters not yet copied
  for (const CHAR16 *p = Source;; ++p) {
    const BOOLEAN Marker = p[0] == u'%' && p[1] == Digit;
    if (!Marker && *p != 0) continue;
    Out.Append(Run, static_cast<UINTN>(p - Run));
    if (*p == 0) return Out.Take();
    Out.Append(Replacement);
    Run = ++p + 1;  // past "%<Digit>"
  }
}

static BOOLEAN HasPositionalArgument(const CHAR16 *Text) {
  for (const CHAR16 *p = Text; *p; ++p)
    if (p[0] == u'%' && p[1] >= u'0' && p[1] <= u'9') return TRUE;
  return FALSE;
}

CHAR16 *ReplacePositionalArguments(const CHAR16 *Line, CHAR16 *const *Argv, UINTN Argc) {
  OwnedPool<CHAR16> Text(StrDup(Line));
  if (!Text) return nullptr;
  if (!HasPositionalArgument(Text.get())) return Text.release();
  auto Replace = [&](CHAR16 Digit, const CHAR16 *With) -> BOOLEAN {
    CHAR16 *Next = ReplaceDigit(Text.get(), Digit, With);
    if (Next) Text.reset(Next);
    return Next != nullptr;
  };
  if (Argv && Argc) {
    UINTN Top = Argc < 10 ? Argc : 10;
    for (UINTN k = Top; k-- > 0;) {
      // A slot past the tenth argument that shift brought down stays null:
      // that digit is left as written.
      if (!Argv[k]) continue;
      if (!Replace(static_cast<CHAR16>(u'0' + k), Argv[k])) return nullptr;
    }
  }
  for (CHAR16 Digit = u'1'; Digit <= u'9'; ++Digit)
    if (!Replace(Digit, u"\"\"")) return nullptr;
  return Text.release();
}

// The runner takes at most 7999 characters of a line.
constexpr UINTN kMaxLineCharacters = 7999;

ScriptLine *AppendScriptLine(RunningScript *Script, UINT64 LineNumber, const CHAR16 *Text) {
  if (!Script || !Text) return nullptr;
  UINTN length = StrLen(Text);
  UINTN n = length < kMaxLineCharacters ? length : kMaxLineCharacters;
  // Stripping changes only lines with a # or a ^ (before ':' it goes).
  bool changes = false;
  for (UINTN i = 0; i < n && !changes; ++i) changes = Text[i] == u'#' || Text[i] == u'^';
  const bool ownRunText = n < length || changes;
  auto *Line = static_cast<ScriptLine *>(CarveFromLineStore(Script, sizeof(ScriptLine)));
  CHAR16 *Copy = static_cast<CHAR16 *>(CarveFromLineStore(Script, (length + 1) * sizeof(CHAR16)));
  CHAR16 *RunText = ownRunText ? static_cast<CHAR16 *>(CarveFromLineStore(Script, (n + 1) * sizeof(CHAR16)))
                               : Copy;
  // What was carved stays in the store until the script is freed.
  if (!Line || !Copy || !RunText) return nullptr;
  for (UINTN i = 0; i <= length; ++i) Copy[i] = Text[i];
  if (ownRunText) {
    for (UINTN i = 0; i < n; ++i) RunText[i] = Text[i];
    RunText[n] = 0;
    StripScriptComment(RunText);
  }
  Line->LineNumber = LineNumber;
  Line->Text = Copy;
  Line->RunText = RunText;
  Line->HasPositional = HasPositionalArgument(RunText);
  Line->KeywordMask = KeywordMaskOf(Copy);
  InsertTail(&Script->Lines, &Line->Link);
  return Line;
}

EFI_STATUS LoadScriptLines(EFI_FILE_PROTOCOL *File, RunningScript *Script, UINT64 *LastLineNumber) {
  auto keep = [](void *Context, UINT64 LineNumber, const CHAR16 *Text) -> EFI_STATUS {
    if (Text[0] == 0 || Text[0] == u'#') return EFI_SUCCESS;
    return AppendScriptLine(static_cast<RunningScript *>(Context), LineNumber, Text) ? EFI_SUCCESS
                                                                                   : EFI_OUT_OF_RESOURCES;
  };
  UINT64 LineNumber = 0;
  EFI_STATUS Status = ReadFileLines(File, keep, Script, &LineNumber);
  if (LastLineNumber) *LastLineNumber = LineNumber;
  return Status;
}

// ---- The runner --------------------------------------------------------------------

EFI_STATUS RunScriptFromHandle(EFI_FILE_PROTOCOL *Handle, const CHAR16 *Name) {
  if (!Handle) return EFI_INVALID_PARAMETER;
  if (ScriptDepth >= kMaxScriptNesting) return EFI_OUT_OF_RESOURCES;
  const BOOLEAN RememberedEcho = EchoEnabled;
  EFI_SHELL_PARAMETERS_PROTOCOL *Parameters = ShellState.ShellParameters;
  RunningScript *Script = CreateRunningScript(Name, Parameters ? Parameters->Argv : nullptr,
                                              Parameters ? Parameters->Argc : 0);
  if (!Script) return EFI_OUT_OF_RESOURCES;
  UINT64 LastLineNumber = 0;
  EFI_STATUS Status = LoadScriptLines(Handle, Script, &LastLineNumber);
  if (EFI_ERROR(Status)) {
    // Nothing of a script that did not load whole runs; the line it stopped
    // at is told as a failing line's would be.
    FreeRunningScript(Script);
    Print(ShellCoreMsg::STR_SHELL_SCRIPT_ERROR, Status, static_cast<int>(LastLineNumber));
    return Status;
  }
  PushScript(Script);
  Script->CurrentLine =
      IsListEmpty(&Script->Lines) ? nullptr : LIST_RECORD(Script->Lines.Next, ScriptLine, Link);

  while (Script->CurrentLine) {
    ScriptLine *Running = Script->CurrentLine;
    ListEntry SavedFreeLater = ShellState.FreeLaterList;
    BOOLEAN FreeLaterSaved = !IsListEmpty(&ShellState.FreeLaterList);
    if (FreeLaterSaved) {
      SavedFreeLater.Next->Prev = &SavedFreeLater;
      SavedFreeLater.Prev->Next = &SavedFreeLater;
    }
    InitList(&ShellState.FreeLaterList);
    auto RestoreFreeLater = [&]() {
      FreeLaterRelease(&ShellState.FreeLaterList);
      if (FreeLaterSaved) {
        ShellState.FreeLaterList = SavedFreeLater;
        SavedFreeLater.Next->Prev = &ShellState.FreeLaterList;
        SavedFreeLater.Prev->Next = &ShellState.FreeLaterList;
      }
    };

    if (Running->RunText[0] == 0) {
      RestoreFreeLater();
      AdvanceInOrder(Script);
      continue;
    }
    // Most lines hold no %0-%9: they run as they were prepared.
    CHAR16 *Line = Running->HasPositional
                       ? ReplacePositionalArguments(Running->RunText, Script->Argv, Script->Argc)
                       : Running->RunText;
    if (!Line) {
      // Out of memory for this line: it is skipped.
      RestoreFreeLater();
      if (Script->CurrentLine == Running) AdvanceInOrder(Script);
      continue;
    }
    const CHAR16 *Text = Line;
    while (*Text == u' ') ++Text;

    EFI_STATUS LineStatus = EFI_SUCCESS;
    if (*Text == u':') {
      // A label: neither run nor echoed.
    } else if (*Text == u'@') {
      const BOOLEAN EchoBefore = EchoEnabled;
      EchoEnabled = FALSE;
      LineStatus = RunCommandLine(Text + 1, nullptr);
      if (!ExactlyEquals(Text, u"@echo -off") && !ExactlyEquals(Text, u"@echo -on"))
        EchoEnabled = EchoBefore;
    } else {
      if (EchoEnabled) EchoScriptLine(Text);
      LineStatus = RunCommandLine(Text, nullptr);
    }
    if (Line != Running->RunText) rt::Free(Line);

    if (ExitRequest.ExitPending && ExitRequest.ScriptOnly) {
      CHAR16 Code[24];
      FormatText(Code, sizeof(Code), u"0x%Lx", ExitRequest.RequestedCode);
      SetEnvVariable(u"lasterror", Code, TRUE);
      ToggleExitRequest(FALSE, 0);
      RestoreFreeLater();
      break;
    }
    // The break is looked at without being consumed, so that every script of
    // the stack ends, not only the innermost.
    if (IsExecutionBreakPending() || EFI_ERROR(LineStatus) || ExitRequest.ExitPending) {
      RestoreFreeLater();
      break;
    }
    RestoreFreeLater();
    if (Script->CurrentLine == Running) AdvanceInOrder(Script);
  }

  PopScript();
  ResetEcho(RememberedEcho);
  return EFI_SUCCESS;
}

EFI_STATUS RunScriptByName(const CHAR16 *Name, EFI_FILE_PROTOCOL *Handle,
                           const CHAR16 *ArgumentLine, EFI_SHELL_PARAMETERS_PROTOCOL *Parameters) {
  if (!Name) return EFI_INVALID_PARAMETER;
  // Set only for a handle opened here, which is then closed on every way out. A Handle passed in
  // stays open for the caller.
  EFI_FILE_PROTOCOL *Opened = nullptr;
  if (!Handle) {
    SHELL_FILE_HANDLE File = nullptr;
    if (EFI_ERROR(OpenFileByName(Name, &File, EFI_FILE_MODE_READ))) return EFI_INVALID_PARAMETER;
    Opened = static_cast<EFI_FILE_PROTOCOL *>(File);
    // EFI_NOT_FOUND is the answer for a plain file. Any other status, a failure included, refuses
    // the name.
    if (IsDirectoryHandle(Opened) != EFI_NOT_FOUND) {
      CloseFile(Opened);
      return EFI_INVALID_PARAMETER;
    }
  }
  CHAR16 **SavedArgv = Parameters ? Parameters->Argv : nullptr;
  UINTN SavedArgc = Parameters ? Parameters->Argc : 0;
  CHAR16 **Argv = nullptr;
  UINTN Argc = 0;
  EFI_STATUS Status = SplitCommandLine(ArgumentLine, FALSE, &Argv, &Argc);
  if (EFI_ERROR(Status)) {
    if (Opened) CloseFile(Opened);
    return Status;
  }
  // Swapped in before the run, because RunScriptFromHandle takes its arguments from the shell's
  // parameters and not from its caller.
  if (Parameters) {
    Parameters->Argv = Argv;
    Parameters->Argc = Argc;
  }
  Status = RunScriptFromHandle(Handle ? Handle : Opened, Name);
  if (Opened) CloseFile(Opened);
  // The running script had its own copies, so these can go. This and the restore below also follow
  // a failed run.
  FreeArgv(Argv, Argc);
  if (Parameters) {
    Parameters->Argv = SavedArgv;
    Parameters->Argc = SavedArgc;
  }
  return Status;
}
