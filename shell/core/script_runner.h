// The script runner: running .nsh files line by line, the stack of running
// scripts, their positional arguments and local variables, and the block
// search the control-flow commands use.
//
// Contract for control-flow commands: a command that sets the current
// script's CurrentLine to another line makes the runner continue with that
// line; one that leaves it alone lets the runner advance.
#pragma once
#include "firmware/uefi_base.h"
#include "firmware/simple_file_system.h"
#include "firmware/shell_parameters.h"
#include "firmware/runtime/list.h"

struct ScriptLine {
  ListEntry Link;
  UINT64 LineNumber;       // 1-based physical line number
  CHAR16 *Text;            // without line end; in the script's line store
  // Text as it runs: cut to the longest line the runner takes, comment
  // removed. Text itself when that changes nothing, else a copy in the store.
  CHAR16 *RunText;
  VOID *BlockData;         // owned by the control-flow command (freed with the script)
  UINT8 KeywordMask;       // the block keywords Text's first word is, found once
  BOOLEAN HasPositional;   // RunText holds a %0-%9
  BOOLEAN ArrivedInOrder;  // reached by advancing, not by a jump
};

struct ScriptVariable {
  ListEntry Link;
  CHAR16 *Name;   // own copy, e.g. "%a" (case-sensitive)
  CHAR16 *Value;  // own copy
};

struct RunningScript {
  ListEntry Link;        // in the script stack
  CHAR16 *FileName;      // own copy
  CHAR16 **Argv;         // Argc slots; at most the first 10 are copies, the rest null
  UINTN Argc;
  ListEntry Lines;       // of ScriptLine
  ScriptLine *CurrentLine;
  ListEntry Variables;   // of ScriptVariable
  // The lines' records and texts, carved from a few large blocks so that a
  // loaded script costs little more than its text (script_line_store.cc).
  struct ScriptLineBlock *LineStore;
};

// Frees a line's BlockData (registered by the command that set it; may be null).
typedef void (*BlockDataFree)(VOID *BlockData);

// Name must name a file unless Handle is given. ArgumentLine begins with the
// script's name (empty for startup.nsh). Parameters' Argv/Argc are replaced
// for the run and put back.
EFI_STATUS RunScriptByName(const CHAR16 *Name, EFI_FILE_PROTOCOL *Handle,
                           const CHAR16 *ArgumentLine, EFI_SHELL_PARAMETERS_PROTOCOL *Parameters);
EFI_STATUS RunScriptFromHandle(EFI_FILE_PROTOCOL *Handle, const CHAR16 *Name);

// The innermost running script (the stack's) or null.
RunningScript *CurrentScript();
// TRUE while the stack is not empty.
BOOLEAN IsScriptRunning();
// The stack takes ownership; PopScript frees the innermost script.
void PushScript(RunningScript *Script);
void PopScript();

// Copies of both strings.
EFI_STATUS SetScriptVariable(const CHAR16 *Name, const CHAR16 *Value, RunningScript *Script);
BOOLEAN ScriptVariableExists(const CHAR16 *Name, RunningScript *Script);
BOOLEAN DeleteScriptVariable(const CHAR16 *Name, RunningScript *Script);
// Variable number Index of the current script (for expansion); FALSE past the
// end. Strings stay the script's.
BOOLEAN GetScriptVariableAt(UINTN Index, const CHAR16 **Name, const CHAR16 **Value);

enum BlockDirection : UINT32 { BlockForward = 0, BlockBackward = 1 };
BOOLEAN FindMatchingBlock(BlockDirection Direction, const CHAR16 *CloseName,
                          const CHAR16 *OpenName, const CHAR16 *AlternateName,
                          RunningScript *Script, BOOLEAN MovePastMatch, BOOLEAN DontMove,
                          BOOLEAN WrapAround);

// The line's first word (leading spaces and tabs skipped, cut at a space)
// equals Word ignoring case.
BOOLEAN LineFirstWordIs(const ScriptLine *Line, const CHAR16 *Word);

// The line's BlockData free routine; the for command sets it once.
void SetBlockDataFree(BlockDataFree Free);

// ---- Pure stages, exposed for tests and fuzzers ------------------------------
// Removes ^ before ':', keeps "^#", ends the text at any other '#'.
void StripScriptComment(CHAR16 *Line);
// %0-%9 replaced by Argv (null Argv: unchanged), remaining %1-%9 by "".
// New string (caller frees) or null when out of memory.
CHAR16 *ReplacePositionalArguments(const CHAR16 *Line, CHAR16 *const *Argv, UINTN Argc);
// Reads every line of File into Script->Lines (drops empty and '#' lines).
// EFI_OUT_OF_RESOURCES when a line cannot be read or kept; *LastLineNumber
// (optional) is the number of the last line read, the failing one on an
// error.
EFI_STATUS LoadScriptLines(EFI_FILE_PROTOCOL *File, RunningScript *Script,
                           UINT64 *LastLineNumber = nullptr);
// Appends a line with a copy of Text to Script->Lines, its RunText,
// HasPositional and KeywordMask filled in (what every run of the line would
// compute again). The record is the script's. Null when out of memory.
ScriptLine *AppendScriptLine(RunningScript *Script, UINT64 LineNumber, const CHAR16 *Text);
// A new empty script record (caller frees with FreeRunningScript) or null.
RunningScript *CreateRunningScript(const CHAR16 *Name, CHAR16 *const *Argv, UINTN Argc);
void FreeRunningScript(RunningScript *Script);
