// if, else, endif: conditional blocks inside scripts.
#include "firmware/runtime/image.h"
#include "shell/commands/script/condition.h"
#include "shell/commands/script/script_common.h"
#include "shell/services/messages.h"
#include "shell/core/command_registry.h"
#include "shell/core/environment.h"
#include "shell/services/file_handles.h"
#include "shell/core/script_runner.h"
#include "shell/core/shell_state.h"
#include "shell/services/mapping.h"
#include "shell/services/shell_protocol.h"
#include "shell/services/text_util.h"

namespace {

// Runs if, else and endif by checking that the block is well formed and moving the script's
// current line where needed. ShellCommandRunIf passes its arguments and five shell callbacks to
// EvaluateCondition. A true result leaves the current line alone, while a false one sends it
// through MoveToElseOrEndif. That move steps over the else line itself, so ShellCommandRunElse
// normally runs at the end of a true branch. All three commands refuse to work without a running
// script.
BOOLEAN ShellFileExists(VOID *, const CHAR16 *Name) {
  EFI_SHELL_FILE_INFO *List = nullptr;
  EFI_STATUS Status = OpenMatchingFiles(Name, EFI_FILE_MODE_READ, &List);
  BOOLEAN Opened = FALSE;
  if (!EFI_ERROR(Status) && List) {
    for (EFI_LIST_ENTRY *Entry = List->Link.ForwardLink; Entry != &List->Link;
         Entry = Entry->ForwardLink) {
      // An entry in the list is not enough: one of them must carry an open Handle. The cast relies
      // on Link being the first member of EFI_SHELL_FILE_INFO.
      if (reinterpret_cast<EFI_SHELL_FILE_INFO *>(Entry)->Handle) Opened = TRUE;
    }
  }
  if (List) FreeFileList(&List);
  return Opened;
}

// The name is tried as it stands, and the search path is used just when that fails. FindFileInPath
// returns a string that has to be freed here; only whether it was null matters for the answer.
BOOLEAN ShellFileAvailable(VOID *, const CHAR16 *Name) {
  if (IsFilePath(Name) == EFI_SUCCESS) return TRUE;
  CHAR16 *Found = FindFileInPath(Name);
  BOOLEAN Available = Found != nullptr;
  rt::Free(Found);
  return Available;
}

const CHAR16 *ShellProfiles(VOID *) { return GetEnv(u"profiles"); }

INTN ShellCompareIgnoringCase(VOID *, const CHAR16 *A, const CHAR16 *B) { return StriCmp(A, B); }

void ShellReportCondition(VOID *, ConditionMessage Message, const CHAR16 *Argument) {
  switch (Message) {
    case ConditionThenFollowed:
      Print(Level1Msg::STR_SYNTAX_THEN_FOLLOWED, u"if");
      break;
    case ConditionNoMatchingThen:
      ReportNoMatch(u"Then", u"If");
      break;
    case ConditionSyntaxAnalyzing:
      Print(Level1Msg::STR_SYNTAX_IN, Argument);
      break;
    case ConditionSyntaxAfter:
      Print(Level1Msg::STR_SYNTAX_STARTING, Argument);
      break;
    case ConditionOperatorNotFound:
      Print(Level1Msg::STR_IF_INVALID_BINOP, Argument);
      break;
  }
}

}  // namespace

// Depth counts the blocks still open, starting at 1 for the if on the current line. With the
// following lines `if`, `else`, `endif`, `else` it goes 1 to 2, stays 2 at the inner else, drops
// to 1 at the inner endif and reaches 0 at the outer else, which is the match. The function
// returns as soon as Depth is 0, so the unsigned count cannot wrap.
BOOLEAN MoveToElseOrEndif(RunningScript *Script) {
  if (!Script || !Script->CurrentLine) return FALSE;
  UINTN Depth = 1;
  for (ListEntry *Entry = Script->CurrentLine->Link.Next; Entry != &Script->Lines;
       Entry = Entry->Next) {
    ScriptLine *Line = LIST_RECORD(Entry, ScriptLine, Link);
    if (LineFirstWordIs(Line, u"if")) {
      ++Depth;
    } else if (LineFirstWordIs(Line, u"else")) {
      if (Depth == 1) Depth = 0;
    } else if (LineFirstWordIs(Line, u"endif")) {
      --Depth;
    }
    if (Depth == 0) {
      ListEntry *After = Entry->Next;
      Script->CurrentLine = After == &Script->Lines ? nullptr : LIST_RECORD(After, ScriptLine, Link);
      // The runner must not advance past the line after the block: a move to
      // the end of the script is kept by leaving no current line.
      return TRUE;
    }
  }
  return FALSE;
}

SHELL_STATUS ShellCommandRunIf(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  RunningScript *Script = CurrentScript();
  if (!Script) return ReportOutsideScript(u"if");
  CHAR16 **Argv = CommandArgv();
  UINTN Argc = CommandArgc();
  if (Argc < 3) {
    Print(Level1Msg::STR_GEN_TOO_FEW, u"if");
    return SHELL_INVALID_PARAMETER;
  }
  if (!FindMatchingBlock(BlockForward, u"endif", u"if", nullptr, Script, TRUE, TRUE, FALSE)) {
    ReportNoMatch(u"EndIf", u"If");
    return SHELL_DEVICE_ERROR;
  }
  const ConditionEnvironment Env = {nullptr,       ShellFileExists,          ShellFileAvailable,
                                    ShellProfiles, ShellCompareIgnoringCase, ShellReportCondition};
  ConditionResult Result;
  SHELL_STATUS Status = EvaluateCondition(Argv, Argc, &Env, &Result);
  if (Status != SHELL_SUCCESS) return Status;
  if (!Result.Value && !MoveToElseOrEndif(Script)) {
    Print(Level1Msg::STR_SYNTAX_AFTER_BAD, u"if", Result.DecidingWord);
    return SHELL_INVALID_PARAMETER;
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS ShellCommandRunElse(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  if (CommandArgc() >= 2) return ReportTooManyArguments(u"if");
  RunningScript *Script = CurrentScript();
  if (!Script) return ReportOutsideScript(u"Else");
  // Two backward searches for the if must succeed, one paired with endif and one with else. If
  // either fails, the same message is printed once and the forward search is not started.
  if (!FindMatchingBlock(BlockBackward, u"if", u"endif", nullptr, Script, FALSE, TRUE, FALSE) ||
      !FindMatchingBlock(BlockBackward, u"if", u"else", nullptr, Script, FALSE, TRUE, FALSE)) {
    ReportNoMatch(u"If", u"Else");
    return SHELL_DEVICE_ERROR;
  }
  if (!FindMatchingBlock(BlockForward, u"endif", u"if", nullptr, Script, FALSE, FALSE, FALSE)) {
    ReportNoMatch(u"EndIf", u"Else");
    return SHELL_DEVICE_ERROR;
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS ShellCommandRunEndif(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  if (CommandArgc() >= 2) return ReportTooManyArguments(u"if");
  RunningScript *Script = CurrentScript();
  if (!Script) return ReportOutsideScript(u"Endif");
  if (!FindMatchingBlock(BlockBackward, u"if", u"endif", nullptr, Script, FALSE, TRUE, FALSE)) {
    ReportNoMatch(u"If", u"EndIf");
    return SHELL_DEVICE_ERROR;
  }
  return SHELL_SUCCESS;
}
