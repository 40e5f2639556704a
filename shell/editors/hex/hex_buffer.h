// The hex editor's buffer: the bytes being edited, where they came from,
// the cursor, the view, the selection and the status message, with the
// editing operations the keys call.
//
// The bytes are shown as lines of 16: line N (1-based) holds the bytes from
// 16 x (N - 1); the last line is never full (an empty one follows a count
// that is a multiple of 16), so there are Size / 16 + 1 lines. The cursor is
// a byte position from 0 to Size (Size: after the last byte) and a nibble.
//
// Operations tell the user what happened through the status message
// (StatusToken, a Debug1Messages token, with StatusNumber for its %d); they
// return EFI_SUCCESS when they did their work, EFI_NOT_FOUND or
// EFI_INVALID_PARAMETER after a refusal that set the message, and
// EFI_OUT_OF_RESOURCES (the buffer unchanged) when memory ran out.
#pragma once
#include "firmware/uefi_base.h"

constexpr UINTN kHexBytesPerLine = 16;

// Numbered as the source kinds of the hex editor's interface.
enum class HexSourceKind : UINT8 { None = 0, Disk = 3, Memory = 4, File = 5 };

// Where the bytes came from and go back to. Strings are owned.
struct HexSource {
  HexSourceKind Kind;
  CHAR16 *FileName;     // File: as given (relative names resolve against cwd)
  BOOLEAN ReadOnly;     // File: its read-only attribute when it was read
  CHAR16 *DeviceName;   // Disk: the mapping name
  UINT64 FirstBlock;    // Disk
  UINT64 BlockCount;    // Disk
  UINT32 BlockSize;     // Disk
  UINT64 MemoryOffset;  // Memory
  UINT64 MemorySize;    // Memory
};

// The bytes a cut took, owned by the editor.
struct HexClipboard {
  UINT8 *Bytes;  // owned, null when empty
  UINTN Size;
};

struct HexBuffer {
  UINT8 *Bytes;  // owned; Capacity bytes, Size of them used
  UINTN Size;
  UINTN Capacity;
  UINTN LoadedSize;  // Size when the disk or memory range was read
  HexSource Source;
  UINTN Cursor;         // byte position, 0 to Size
  BOOLEAN LowNibble;    // the cursor is on the byte's second digit
  UINTN TopLine;        // first line shown, 1-based
  BOOLEAN Modified;
  UINTN SelectStart;    // 1-based byte positions, 0 when unset
  UINTN SelectEnd;
  BOOLEAN LengthWarned;  // "Disk/Mem Buffer Length should not be changed" shown
  UINT16 StatusToken;    // Debug1Messages token for the status bar, 0 for none
  UINTN StatusNumber;    // the %d of the status message
  CHAR16 *StatusText;    // owned; a formatted message, shown instead of StatusToken
};

// ---- Life ---------------------------------------------------------------------------
// An empty buffer (one empty line) of no source.
void InitializeHexBuffer(HexBuffer *Buffer);
// Frees the bytes, the source's strings and the status text; Buffer is left
// empty (released twice is fine).
void ReleaseHexBuffer(HexBuffer *Buffer);
void ReleaseHexSource(HexSource *Source);
void ReleaseHexClipboard(HexClipboard *Clipboard);
// Buffer takes Bytes (Size used of Capacity, owned from now) and Source (its
// strings owned from now), replacing what it held; cursor, view, selection
// and Modified start afresh.
void TakeHexContents(HexBuffer *Buffer, UINT8 *Bytes, UINTN Size, UINTN Capacity, HexSource *Source);
void SetHexStatus(HexBuffer *Buffer, UINT16 Token, UINTN Number = 0);
// The status as a text already formatted (taken over; null clears it).
void SetHexStatusText(HexBuffer *Buffer, CHAR16 *Text);
// Sets the status message Token and returns Status.
EFI_STATUS RefuseHex(HexBuffer *Buffer, UINT16 Token, EFI_STATUS Status);

// ---- Lines and cursor ---------------------------------------------------------------
inline UINTN HexLineCount(const HexBuffer *Buffer) { return Buffer->Size / kHexBytesPerLine + 1; }
inline UINTN HexCursorLine(const HexBuffer *Buffer) { return Buffer->Cursor / kHexBytesPerLine + 1; }
inline UINTN HexCursorColumn(const HexBuffer *Buffer) { return Buffer->Cursor % kHexBytesPerLine + 1; }
void MoveHexCursorTo(HexBuffer *Buffer, UINTN Position);  // clamped to Size, high nibble
void MoveHexCursorUp(HexBuffer *Buffer);
void MoveHexCursorDown(HexBuffer *Buffer);  // the column clamped to the last line's end
void MoveHexCursorLeft(HexBuffer *Buffer);
void MoveHexCursorRight(HexBuffer *Buffer);  // stops after the last byte
void MoveHexCursorHome(HexBuffer *Buffer);
// After the last byte of the line; on a full line its last byte, low nibble.
void MoveHexCursorEnd(HexBuffer *Buffer);
// Up by min(Page, line - 1) lines; down by Page lines or to the last line.
void MoveHexCursorPageUp(HexBuffer *Buffer, UINTN Page);
void MoveHexCursorPageDown(HexBuffer *Buffer, UINTN Page);
// Moves TopLine so that the cursor's line is one of the Rows lines shown.
void ScrollHexToCursor(HexBuffer *Buffer, UINTN Rows);

// ---- Editing ------------------------------------------------------------------------
// A hexadecimal digit's value (0 to 15) typed at the cursor: after the last
// byte it appends a byte of that value; otherwise the byte becomes
// byte x 16 + Digit (mod 256). The high nibble moves to the low one, the low
// nibble to the next byte.
EFI_STATUS TypeHexDigit(HexBuffer *Buffer, UINT8 Digit);
// Backspace: the byte before the cursor (nothing at the first byte).
EFI_STATUS DeleteHexBeforeCursor(HexBuffer *Buffer);
// Delete: the byte at the cursor (nothing after the last byte).
EFI_STATUS DeleteHexAtCursor(HexBuffer *Buffer);
// Offset below Size moves the cursor there; otherwise "Invalid Offset".
EFI_STATUS GoToHexOffset(HexBuffer *Buffer, UINT64 Offset);
// The cursor's byte becomes the selection's start or end ("Invalid Block
// Start" / "Invalid Block End" after the last byte, or out of order).
EFI_STATUS SelectHexStart(HexBuffer *Buffer);
EFI_STATUS SelectHexEnd(HexBuffer *Buffer);
// The selected bytes move to Clipboard ("No Block is Selected" without both
// ends); the cursor goes to where they were.
EFI_STATUS CutHexSelection(HexBuffer *Buffer, HexClipboard *Clipboard);
// The clipboard's bytes go in before the cursor, which ends after them
// ("Nothing to Paste" when it is empty).
EFI_STATUS PasteHexClipboard(HexBuffer *Buffer, const HexClipboard *Clipboard);
// Disk and memory buffers: "Disk/Mem Buffer Length should not be changed"
// once each time the size stops matching the range read.
void CheckHexLength(HexBuffer *Buffer);
// TRUE when the 0-based byte Position lies in the selection.
BOOLEAN HexByteSelected(const HexBuffer *Buffer, UINTN Position);
