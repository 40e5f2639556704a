// The shell's global state: the one ShellState record, the exit request and
// the echo flag. Every image load has its own copy (a nested shell is a fresh
// load), so these globals are per shell instance.
#pragma once
#include "firmware/uefi_base.h"
#include "firmware/system_table.h"
#include "firmware/simple_file_system.h"
#include "firmware/hii.h"
#include "firmware/shell_parameters.h"
#include "firmware/runtime/list.h"

struct EFI_DEVICE_PATH_PROTOCOL;
struct EFI_UNICODE_COLLATION_PROTOCOL;

// The shell's own command-line options.
struct ShellStartupFlags {
  BOOLEAN ForceStartup;   // -startup
  BOOLEAN SkipStartup;    // -nostartup, or a start-up file name given
  BOOLEAN ConsoleOutOff;  // -noconsoleout
  BOOLEAN ConsoleInOff;   // -noconsolein
  BOOLEAN BreakKeysOff;   // -nointerrupt
  BOOLEAN SkipMap;        // -nomap
  BOOLEAN SkipBanner;     // -noversion
  BOOLEAN DelayGiven;     // -delay
  BOOLEAN ExitAfterRun;   // -_exit
  BOOLEAN NestingOff;     // -nonest
};

// A handle on which an older EFI_SHELL_PROTOCOL was replaced by ours.
struct ProtocolSwapEntry {
  ListEntry Link;
  EFI_HANDLE Handle;
  VOID *PreviousInterface;
};

// One active pipe stage (PipeStack, newest first). Output is what the left
// command writes to, Input what the running command reads from; either may
// be null. The stage owns neither handle: the pipe road closes them.
struct PipeStage {
  ListEntry Link;
  EFI_FILE_PROTOCOL *Output;
  EFI_FILE_PROTOCOL *Input;
};

struct ShellStateRecord {
  EFI_SHELL_PARAMETERS_PROTOCOL *ShellParameters;
  EFI_SHELL_PROTOCOL *ShellProtocol;
  BOOLEAN PageBreakOn;
  BOOLEAN IsRootShell;
  ShellStartupFlags StartupFlags;
  UINT64 DelaySeconds;
  CHAR16 *StartupFileName;
  CHAR16 *StartupFileOptions;
  ListEntry FreeLaterList;  // of FreeLaterEntry (shell_state.cc)
  ListEntry LineHistory;    // owned by the line editor
  BOOLEAN InsertOn;
  EFI_HII_HANDLE Messages;  // the registered ShellCoreMessages package
  UINT64 ScreenLogDepth;
  EFI_DEVICE_PATH_PROTOCOL *ShellImageDevicePath;  // owned copy
  EFI_DEVICE_PATH_PROTOCOL *ShellImageFilePath;    // owned copy
  VOID *Logger;
  EFI_SHELL_PARAMETERS_PROTOCOL *PreviousParameters;
  ListEntry ProtocolSwapList;  // of ProtocolSwapEntry
  ListEntry PipeStack;         // of PipeStage, newest first
  VOID *BreakKeyHandles[8];
  BOOLEAN OutputPauseRequested;
  // The Unicode collation protocol located at start-up (null before).
  EFI_UNICODE_COLLATION_PROTOCOL *Collation;
};
extern ShellStateRecord ShellState;

struct ExitRequestRecord {
  BOOLEAN ExitPending;
  BOOLEAN ScriptOnly;  // only the running script ends
  UINT64 RequestedCode;
};
extern ExitRequestRecord ExitRequest;

// ScriptOnly is taken when no exit was pending and cleared when one was;
// ExitPending is inverted; RequestedCode becomes Code. A second call
// withdraws the request.
void ToggleExitRequest(BOOLEAN ScriptOnly, UINT64 Code);

// Whether script lines are echoed (start value TRUE).
extern BOOLEAN EchoEnabled;

// FreeLaterList: strings the shell hands to callers (environment and alias
// getters) stay the shell's until the running command ends. FreeLater takes
// ownership of Buffer (pool memory); when it cannot record it, it returns
// EFI_OUT_OF_RESOURCES and Buffer stays the caller's.
EFI_STATUS FreeLater(VOID *Buffer);
// Hands Text (pool string) out through FreeLaterList: returns Text, which
// the shell then owns and frees after the running command (callers never
// free it). Null for a null Text or when it cannot be recorded (Text is
// freed then).
CHAR16 *HandOutFreeLater(CHAR16 *Text);
// The newest pipe stage, or null when no pipe is running.
PipeStage *ActivePipeStage();

// Frees every buffer recorded in List and empties it.
void FreeLaterRelease(ListEntry *List);
