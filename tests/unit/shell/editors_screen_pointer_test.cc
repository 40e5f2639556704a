// Mouse movement to screen cells: 50 counts per millimetre of resolution
// cross the screen once, whole cells only with the rest kept, floor division
// for movement up and left, the cell held inside the text area, and an axis
// of resolution 0 (absent) that moves nothing instead of dividing by it.
#include <gtest/gtest.h>

#include "shell/editors/screen/pointer.h"

namespace {

constexpr UINTN kRows = 25, kColumns = 80;

EFI_SIMPLE_POINTER_STATE Moved(INT32 X, INT32 Y) {
  EFI_SIMPLE_POINTER_STATE state = {};
  state.RelativeMovementX = X;
  state.RelativeMovementY = Y;
  return state;
}

EditorPointer At(UINTN Row, UINTN Column) {
  EditorPointer pointer = {};
  pointer.Row = Row;
  pointer.Column = Column;
  return pointer;
}

TEST(EditorPointer, MovesByWholeCellsAndKeepsTheRest) {
  struct Case {
    const char *Name;
    INT32 X, Y;       // each applied twice
    UINT64 Resolution;
    UINTN Row, Column;  // after both
  } cases[] = {
      // 2 counts/mm: 100 counts are the screen; 80 columns: 1.25 counts a column.
      {"right by 1.6 columns twice is 3", 2, 0, 2, 10, 43},
      {"a count less than a cell moves once two add up", 1, 0, 2, 10, 41},
      {"left rounds down: -1 count is a column back", -1, 0, 2, 10, 38},
      {"down, 25 rows: 4 counts a row", 0, 6, 2, 13, 40},
      {"up", 0, -4, 2, 8, 40},
      {"far right stops at the last column", 100000, 0, 2, 10, 80},
      {"far left stops at column 1", -100000, 0, 2, 10, 1},
      {"far down stops above the status bar", 0, 100000, 2, 24, 40},
      {"far up stops below the title bar", 0, -100000, 2, 2, 40},
      {"the largest movements do not overflow", 0x7FFFFFFF, -0x7FFFFFFF - 1, 1, 2, 80},
  };
  for (const Case &c : cases) {
    EditorPointer pointer = At(10, 40);
    MovePointer(&pointer, Moved(c.X, c.Y), c.Resolution, c.Resolution, kRows, kColumns);
    MovePointer(&pointer, Moved(c.X, c.Y), c.Resolution, c.Resolution, kRows, kColumns);
    EXPECT_EQ(pointer.Row, c.Row) << c.Name;
    EXPECT_EQ(pointer.Column, c.Column) << c.Name;
  }
}

TEST(EditorPointer, AnAxisOfResolutionZeroDoesNotMove) {
  EditorPointer pointer = At(10, 40);
  MovePointer(&pointer, Moved(500, 500), 0, 2, kRows, kColumns);
  EXPECT_EQ(pointer.Column, 40u);
  EXPECT_EQ(pointer.Row, 24u);
  MovePointer(&pointer, Moved(500, -500), 2, 0, kRows, kColumns);
  EXPECT_EQ(pointer.Column, 80u);
  EXPECT_EQ(pointer.Row, 24u);
  EXPECT_EQ(pointer.AccumulatedY, 0);
}

}  // namespace
