// The console logger: the shell's text output standing in front of the
// firmware console. Every operation is passed on; the logger keeps a copy of
// the screen and of the screens before it (text and attribute of every cell)
// for scrolling back, pages output for commands that ask for page breaks,
// holds output while Ctrl-S pauses it and drops it with -noconsoleout.
#pragma once
#include "firmware/simple_text.h"
#include "firmware/uefi_base.h"

constexpr UINT64 kScreenLoggerSignature = 0x44506F63;

struct ScreenLogger {
  UINT64 Signature;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL Protocol;  // Mode: the firmware console's mode record
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *FirmwareConOut;
  EFI_HANDLE FirmwareConOutHandle;
  UINT64 ScreensKept;
  CHAR16 *Text;  // ScreensKept * Rows log rows of Columns + 2 characters
  UINTN TextSize;
  UINT64 FirstRow;  // where log row 0 is in Text and Attributes (a ring: a full log turns)
  UINT64 ScreenTopRow;  // log row shown at the top of the screen
  UINT64 ViewTopRow;    // log row at the top of the view (below ScreenTopRow: scrolled back)
  UINT64 Rows;
  UINT64 Columns;
  UINT32 *Attributes;  // one per cell, ScreensKept * Rows * Columns
  UINTN AttributesSize;
  SIMPLE_TEXT_OUTPUT_MODE ModeCopy;  // CursorRow is a log row
  BOOLEAN Enabled;                   // cleared by a quit at the page prompt
  UINT64 PageRowCount;               // rows written since the last page prompt
};

// Creates the logger in front of the System Table's ConOut, installs it as
// EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL on ImageHandle and switches the table's
// ConOut and ConsoleOutHandle to it (CRC recomputed). The logger is kept in
// ShellState.Logger and owned by the shell until RemoveScreenLogger.
// EFI_OUT_OF_RESOURCES when its buffers cannot be allocated.
EFI_STATUS InstallScreenLogger(EFI_HANDLE ImageHandle);
// Gives the System Table its former ConOut and ConsoleOutHandle back,
// uninstalls the interface and frees the logger. Nothing without a logger.
void RemoveScreenLogger(EFI_HANDLE ImageHandle);

// The installed logger, or null.
ScreenLogger *ActiveScreenLogger();

// Output enabled again and the page row counter at 0 (before each prompt).
void ResetPaging();

// Moves the view back (Down FALSE) or forward by half a screen and redraws.
EFI_STATUS ScrollLog(BOOLEAN Down, ScreenLogger *Logger);
// Draws the view's log rows on the screen.
EFI_STATUS RedrawView(ScreenLogger *Logger);
// TRUE while the view shows older output than the live screen.
BOOLEAN IsViewScrolledBack(const ScreenLogger *Logger);
