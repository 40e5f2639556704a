// The mouse for the editors, through the simple pointer protocol: relative
// movement accumulated per axis and turned into screen cells, 50 counts per
// millimetre of resolution moving the pointer by one screen's width or
// height. An axis whose resolution is 0 has no movement.
#pragma once
#include "firmware/simple_pointer.h"
#include "firmware/uefi_base.h"

struct EditorPointer {
  EFI_SIMPLE_POINTER_PROTOCOL *Protocol;  // the firmware's; null: no mouse
  INT64 AccumulatedX;  // movement not yet a whole cell, in counts times the
  INT64 AccumulatedY;  // screen's columns (rows)
  UINTN Row;     // the mouse cell, 1-based
  UINTN Column;
};

// The pointer on the console input handle, else the first handle that has
// one; Pointer->Protocol stays null without any. The cell starts at (Row,
// Column).
void FindEditorPointer(EditorPointer *Pointer, UINTN Row, UINTN Column);

// Moves the cell by State's movement on a screen of Rows by Columns (rows
// limited to 2 to Rows - 1, the text area); what is less than a cell stays
// accumulated.
void MovePointer(EditorPointer *Pointer, const EFI_SIMPLE_POINTER_STATE &State, UINT64 ResolutionX,
                 UINT64 ResolutionY, UINTN Rows, UINTN Columns);

// Reads the pointer's state if it has news: TRUE with *State then.
BOOLEAN ReadPointerState(EditorPointer *Pointer, EFI_SIMPLE_POINTER_STATE *State);
