// Mouse movement to screen cells.
#include "shell/editors/screen/pointer.h"

#include "firmware/runtime/image.h"
#include "shell/services/guids.h"

namespace {

constexpr INT64 kCountsPerScreen = 50;
// Far more than any screen needs; keeps the products below in range.
constexpr INT64 kAccumulatedLimit = INT64{1} << 40;

// Cells moved for Accumulated counts on an axis of Cells cells, floor
// division; the counts used up leave *Accumulated.
INT64 TakeCells(INT64 *Accumulated, UINT64 Resolution, UINTN Cells) {
  if (Resolution == 0 || Resolution > static_cast<UINT64>(kAccumulatedLimit) || Cells == 0) {
    *Accumulated = 0;
    return 0;
  }
  if (*Accumulated > kAccumulatedLimit) *Accumulated = kAccumulatedLimit;
  if (*Accumulated < -kAccumulatedLimit) *Accumulated = -kAccumulatedLimit;
  const INT64 divisor = static_cast<INT64>(Resolution) * kCountsPerScreen;
  const INT64 scaled = *Accumulated * static_cast<INT64>(Cells);
  INT64 cells = scaled / divisor;
  if (scaled % divisor != 0 && scaled < 0) --cells;
  // What did not make a whole cell stays, in counts (0 to divisor - 1
  // scaled, so it keeps the direction floor division gave it).
  *Accumulated = (scaled - cells * divisor) / static_cast<INT64>(Cells);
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
  Pointer->AccumulatedX += State.RelativeMovementX;
  Pointer->AccumulatedY += State.RelativeMovementY;
  const INT64 columns = TakeCells(&Pointer->AccumulatedX, ResolutionX, Columns);
  const INT64 rows = TakeCells(&Pointer->AccumulatedY, ResolutionY, Rows);
  Pointer->Column = Clamp(static_cast<INT64>(Pointer->Column) + columns, 1, Columns);
  Pointer->Row = Clamp(static_cast<INT64>(Pointer->Row) + rows, 2, Rows > 2 ? Rows - 1 : 2);
}

BOOLEAN ReadPointerState(EditorPointer *Pointer, EFI_SIMPLE_POINTER_STATE *State) {
  if (!Pointer->Protocol) return FALSE;
  *State = EFI_SIMPLE_POINTER_STATE{};
  return Pointer->Protocol->GetState(Pointer->Protocol, State) == EFI_SUCCESS;
}
