// Mouse movement to screen cells.
#include "shell/editors/screen/pointer.h"

#include "firmware/runtime/image.h"
#include "shell/services/guids.h"

namespace {

constexpr INT64 kCountsPerScreen = 50;
// Far more than any screen needs; keeps the products below in range.
constexpr INT64 kAccumulatedLimit = INT64{1} << 48;
constexpr UINTN kMostCells = 1u << 20;  // a screen's rows or columns, far more than any has

// Adds Counts to *Accumulated, which holds counts times Cells (so that
// what is less than a cell is kept exactly), and takes the whole cells out:
// floor(counts x Cells / (Resolution x 50)).
INT64 TakeCells(INT64 *Accumulated, INT32 Counts, UINT64 Resolution, UINTN Cells) {
  if (Resolution == 0 || Resolution > static_cast<UINT64>(kAccumulatedLimit) || Cells == 0 ||
      Cells > kMostCells) {
    *Accumulated = 0;
    return 0;
  }
  *Accumulated += static_cast<INT64>(Counts) * static_cast<INT64>(Cells);
  if (*Accumulated > kAccumulatedLimit) *Accumulated = kAccumulatedLimit;
  if (*Accumulated < -kAccumulatedLimit) *Accumulated = -kAccumulatedLimit;
  const INT64 divisor = static_cast<INT64>(Resolution) * kCountsPerScreen;
  INT64 cells = *Accumulated / divisor;
  if (*Accumulated % divisor != 0 && *Accumulated < 0) --cells;
  *Accumulated -= cells * divisor;
  return cells;
}

UINTN Clamp(INT64 Value, UINTN Low, UINTN High) {
  if (Value < static_cast<INT64>(Low)) return Low;
  if (Value > static_cast<INT64>(High)) return High;
  return static_cast<UINTN>(Value);
}

}  // namespace

void FindEditorPointer(EditorPointer *Pointer, UINTN Row, UINTN Column) {
  *Pointer = EditorPointer{};
  Pointer->Row = Row;
  Pointer->Column = Column;
  VOID *found = nullptr;
  if (rt::gST->ConsoleInHandle &&
      rt::gBS->HandleProtocol(rt::gST->ConsoleInHandle, &gSimplePointerGuid, &found) == EFI_SUCCESS && found) {
    Pointer->Protocol = static_cast<EFI_SIMPLE_POINTER_PROTOCOL *>(found);
    return;
  }
  found = nullptr;
  if (rt::gBS->LocateProtocol(&gSimplePointerGuid, nullptr, &found) == EFI_SUCCESS && found)
    Pointer->Protocol = static_cast<EFI_SIMPLE_POINTER_PROTOCOL *>(found);
}

void MovePointer(EditorPointer *Pointer, const EFI_SIMPLE_POINTER_STATE &State, UINT64 ResolutionX,
                 UINT64 ResolutionY, UINTN Rows, UINTN Columns) {
  const INT64 columns = TakeCells(&Pointer->AccumulatedX, State.RelativeMovementX, ResolutionX, Columns);
  const INT64 rows = TakeCells(&Pointer->AccumulatedY, State.RelativeMovementY, ResolutionY, Rows);
  Pointer->Column = Clamp(static_cast<INT64>(Pointer->Column) + columns, 1, Columns);
  Pointer->Row = Clamp(static_cast<INT64>(Pointer->Row) + rows, 2, Rows > 2 ? Rows - 1 : 2);
}

BOOLEAN ReadPointerState(EditorPointer *Pointer, EFI_SIMPLE_POINTER_STATE *State) {
  if (!Pointer->Protocol) return FALSE;
  *State = EFI_SIMPLE_POINTER_STATE{};
  return Pointer->Protocol->GetState(Pointer->Protocol, State) == EFI_SUCCESS;
}
