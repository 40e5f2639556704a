// The console logger: creation and removal, the nine text-output operations,
// the log of kept screens, paging and the output pause.
#include "shell/core/console_logger.h"
#include "firmware/runtime/image.h"
#include "firmware/shell.h"
#include "shell/core/redirection.h"
#include "shell/core/shell_state.h"
#include "shell/services/format.h"
#include "shell/services/guids.h"
#include "shell/services/messages.h"
#include "shell/services/text_util.h"

namespace {
// Callers hold a pointer to the Protocol member, so stepping back by its offset gives the logger
// around it. A wrong signature yields null, which the operations below answer with
// EFI_INVALID_PARAMETER.
ScreenLogger *FromProtocol(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) {
  if (!This) return nullptr;
  auto *logger = reinterpret_cast<ScreenLogger *>(reinterpret_cast<UINT8 *>(This) -
                                                  __builtin_offsetof(ScreenLogger, Protocol));
  return logger->Signature == kScreenLoggerSignature ? logger : nullptr;
}

bool OutputOff() { return ShellState.StartupFlags.ConsoleOutOff; }

UINT64 LogRows(const ScreenLogger *L) { return L->Rows * L->ScreensKept; }
// In characters, not bytes. The two extra characters of a row stay zero, since the writers stop at
// Columns.
UINTN TextStride(const ScreenLogger *L) { return static_cast<UINTN>(L->Columns + 2); }
// Where log row Row is kept: the buffers are a ring of LogRows rows.
UINT64 StoredRow(const ScreenLogger *L, UINT64 Row) {
  // One subtraction is enough as long as Row and FirstRow are both below LogRows. With 75 log rows
  // and FirstRow 70, log row 10 gives 80 and is stored at 5.
  UINT64 at = Row + L->FirstRow;
  return at < LogRows(L) ? at : at - LogRows(L);
}
CHAR16 *TextCell(ScreenLogger *L, UINT64 Row, UINT64 Column) {
  return L->Text + StoredRow(L, Row) * TextStride(L) + Column;
}
UINT32 *AttributeCell(ScreenLogger *L, UINT64 Row, UINT64 Column) {
  return L->Attributes + StoredRow(L, Row) * L->Columns + Column;
}

void FreeLogBuffers(ScreenLogger *L) {
  rt::Free(L->Text);
  rt::Free(L->Attributes);
  L->Text = nullptr;
  L->Attributes = nullptr;
  // Without buffers the console still works: AppendToLog returns at once, and ScrollLog and
  // RedrawView answer EFI_NOT_READY.
  L->TextSize = L->AttributesSize = 0;
  L->FirstRow = 0;
}

// Buffers sized for the current text mode, zeroed; the mode record copied.
EFI_STATUS InitLogBuffers(ScreenLogger *L) {
  // The old log is dropped even if a later step fails. Callers that want the screen back at log
  // row 0 must clear ScreenTopRow first, because the cursor row below is computed from it.
  FreeLogBuffers(L);
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = L->FirmwareConOut;
  UINTN columns = 0, rows = 0;
  EFI_STATUS status = out->QueryMode(out, out->Mode ? static_cast<UINTN>(out->Mode->Mode) : 0, &columns, &rows);
  if (EFI_ERROR(status)) return status;
  // The upper bounds also keep the size products below small; a zero dimension would leave no cell
  // to address.
  if (columns == 0 || rows == 0 || columns > 4096 || rows > 4096) return EFI_UNSUPPORTED;
  L->Columns = columns;
  L->Rows = rows;
  L->TextSize = (columns + 2) * sizeof(CHAR16) * rows * L->ScreensKept;
  L->AttributesSize = L->ScreensKept * sizeof(UINT32) * columns * rows;
  L->Text = static_cast<CHAR16 *>(rt::AllocateZero(L->TextSize));
  L->Attributes = static_cast<UINT32 *>(rt::AllocateZero(L->AttributesSize));
  if (!L->Text || !L->Attributes) {
    FreeLogBuffers(L);
    return EFI_OUT_OF_RESOURCES;
  }
  if (out->Mode) L->ModeCopy = *out->Mode;
  // Turns the firmware's screen row into a log row; this must follow the structure copy, which
  // would overwrite it.
  L->ModeCopy.CursorRow = static_cast<INT32>(L->ScreenTopRow) + (out->Mode ? out->Mode->CursorRow : 0);
  return EFI_SUCCESS;
}

// Fills log rows From..end with spaces in Attribute.
void BlankRows(ScreenLogger *L, UINT64 From, UINT32 Attribute) {
  for (UINT64 row = From; row < LogRows(L); ++row)
    for (UINT64 column = 0; column < L->Columns; ++column) {
      *TextCell(L, row, column) = u' ';
      *AttributeCell(L, row, column) = Attribute;
    }
}

// Moves the cursor down one row and leaves its column alone, so a return to column 0 is up to the
// caller or a carriage return in the text.
void LogLineFeed(ScreenLogger *L) {
  UINT64 row = static_cast<UINT64>(L->ModeCopy.CursorRow);
  if (row + 1 < LogRows(L)) {
    // The cursor is on the bottom screen row, so the console scrolls. A view that shows the live
    // screen follows it, while a scrolled-back view stays where it is.
    if (row == L->ScreenTopRow + L->Rows - 1) {
      if (L->ViewTopRow == L->ScreenTopRow) ++L->ViewTopRow;
      ++L->ScreenTopRow;
    }
    L->ModeCopy.CursorRow = static_cast<INT32>(row + 1);
    return;
  }
  // The log is full: every row moves up by one (the ring turns) and the
  // oldest row becomes the new last one.
  UINT64 last = LogRows(L) - 1;
  // With 25 rows and 3 screens kept, this point is reached from log row 74. The turn has to come
  // before the blanking: after it, row 74 names the storage that held row 0. The cursor row does
  // not change.
  L->FirstRow = StoredRow(L, 1);
  BlankRows(L, last, static_cast<UINT32>(L->ModeCopy.Attribute));
  // The rows have moved up by one, so the view moves with them to keep showing the same text; at 0
  // its oldest row is lost.
  if (L->ViewTopRow < L->ScreenTopRow && L->ViewTopRow > 0) --L->ViewTopRow;
}

// Mirrors what the firmware console did with Text: the cursor and the cells
// it wrote, wrapping at the last column as the console does.
void AppendToLog(ScreenLogger *L, const CHAR16 *Text) {
  if (!L->Text || !L->Attributes) return;
  for (; *Text; ++Text) {
    CHAR16 c = *Text;
    if (c == u'\n') {
      LogLineFeed(L);
    } else if (c == u'\r') {
      L->ModeCopy.CursorColumn = 0;
    } else if (c == 8) {
      if (L->ModeCopy.CursorColumn > 0) --L->ModeCopy.CursorColumn;
    } else {
      // Attributes come from ModeCopy, which LoggerSetAttribute keeps current. A position outside
      // the log stores nothing, but the cursor still advances.
      UINT64 row = static_cast<UINT64>(L->ModeCopy.CursorRow);
      UINT64 column = static_cast<UINT64>(L->ModeCopy.CursorColumn);
      if (row < LogRows(L) && column < L->Columns) {
        *TextCell(L, row, column) = c;
        *AttributeCell(L, row, column) = static_cast<UINT32>(L->ModeCopy.Attribute);
      }
      // With 80 columns, a character written at column 79 puts the cursor at column 0 of the next
      // row.
      if (column + 1 >= L->Columns) {
        L->ModeCopy.CursorColumn = 0;
        LogLineFeed(L);
      } else {
        L->ModeCopy.CursorColumn = static_cast<INT32>(column + 1);
      }
    }
  }
}

EFI_STATUS WriteAndLog(ScreenLogger *L, CHAR16 *Text) {
  EFI_STATUS status = L->FirmwareConOut->OutputString(L->FirmwareConOut, Text);
  // Text the firmware refused is not logged, so that the log matches the screen. Warnings do not
  // count as errors here, and such text is logged.
  if (!EFI_ERROR(status)) AppendToLog(L, Text);
  return status;
}

// Accepts both forms a keyboard driver may report: the letter s with exactly one Ctrl key held, or
// the control character 0x13 with whatever shift state. Ctrl together with Shift fails the exact
// comparison.
bool IsCtrlS(const EFI_KEY_DATA &Data) {
  UINT32 state = Data.KeyState.KeyShiftState;
  bool ctrl = state == (EFI_SHIFT_STATE_VALID | EFI_LEFT_CONTROL_PRESSED) ||
              state == (EFI_SHIFT_STATE_VALID | EFI_RIGHT_CONTROL_PRESSED);
  return (Data.Key.UnicodeChar == u's' && ctrl) || Data.Key.UnicodeChar == 0x13;
}

// Ctrl-S: output waits for the next key (another Ctrl-S keeps waiting).
void WaitWhilePaused() {
  while (ShellState.OutputPauseRequested) {
    // Cleared before waiting, so each early return below lets output go on instead of pausing
    // again at the next write.
    ShellState.OutputPauseRequested = FALSE;
    EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *input = nullptr;
    if (!rt::gST->ConsoleInHandle ||
        EFI_ERROR(rt::gBS->OpenProtocol(rt::gST->ConsoleInHandle, &gTextInputExGuid,
                                        reinterpret_cast<VOID **>(&input), rt::gImageHandle, nullptr,
                                        EFI_OPEN_PROTOCOL_GET_PROTOCOL)) ||
        !input)
      return;
    EFI_KEY_DATA data = {};
    EFI_STATUS status;
    for (;;) {
      status = input->ReadKeyStrokeEx(input, &data);
      // No key is waiting yet: sleep on the key event, then read again. The key that ends the
      // pause is consumed.
      if (status != EFI_NOT_READY) break;
      UINTN index = 0;
      status = rt::gBS->WaitForEvent(1, &input->WaitForKeyEx, &index);
      if (EFI_ERROR(status)) break;
    }
    if (EFI_ERROR(status)) return;
    if (IsCtrlS(data)) ShellState.OutputPauseRequested = TRUE;
  }
}

// The page prompt; TRUE when the user wants more.
bool AskToContinue(ScreenLogger *L) {
  // Paging is off while the prompt is shown, so prompt text that comes back through
  // LoggerOutputString is written directly and cannot raise another prompt.
  ShellState.PageBreakOn = FALSE;
  void *response = nullptr;
  EFI_STATUS status = PromptMessageForResponse(PromptQuitContinue, ShellCoreMsg::STR_SHELL_PAGE_PROMPT,
                                               MessagePackage::ShellCore, &response);
  ShellState.PageBreakOn = TRUE;
  ShellPromptResponse answer = response ? *static_cast<ShellPromptResponse *>(response) : ResponseNone;
  rt::Free(response);
  if (!EFI_ERROR(status) && answer == ResponseContinue) {
    L->PageRowCount = 0;
    return true;
  }
  if (!EFI_ERROR(status) && answer == ResponseQuit) {
    // Quit blocks further output with EFI_DEVICE_ERROR until ResetPaging, and the break event
    // tells the running command to stop.
    L->Enabled = FALSE;
    EFI_SHELL_PROTOCOL *shell = ShellState.ShellProtocol;
    if (shell && shell->ExecutionBreak) rt::gBS->SignalEvent(shell->ExecutionBreak);
  }
  return false;
}

// Writes Text in pieces that end at each screen row, with the page prompt
// after every Rows - 1 rows.
EFI_STATUS WritePaged(ScreenLogger *L, const CHAR16 *Text) {
  // A private copy is needed because the loop puts temporary terminators into the text.
  CHAR16 *copy = StrDup(Text);
  if (!copy) return EFI_OUT_OF_RESOURCES;
  UINT64 column = L->FirmwareConOut->Mode && L->FirmwareConOut->Mode->CursorColumn > 0
                      ? static_cast<UINT64>(L->FirmwareConOut->Mode->CursorColumn)
                      : 0;
  // One row is left for the prompt: a 25-row screen pages after 24 rows. A single-row screen still
  // counts one row per page.
  UINT64 pageRows = L->Rows > 1 ? L->Rows - 1 : 1;
  EFI_STATUS status = EFI_SUCCESS;
  UINTN start = 0;
  for (UINTN i = 0; copy[i]; ++i) {
    CHAR16 c = copy[i];
    bool rowEnded = false;
    if (c == u'\n') {
      rowEnded = true;
    } else if (c == u'\r') {
      column = 0;
    } else if (c == 8) {
      // Columns are counted from the firmware's present cursor position, so a row begun by an
      // earlier string ends at the right character.
      if (column > 0) --column;
    } else if (++column >= L->Columns) {
      rowEnded = true;
    }
    if (!rowEnded) continue;
    column = 0;
    // Cuts the string after the character that ended the row, writes that piece and puts the
    // character back. At the last character the saved value is the terminator itself, and the loop
    // then ends.
    CHAR16 saved = copy[i + 1];
    copy[i + 1] = 0;
    status = WriteAndLog(L, copy + start);
    copy[i + 1] = saved;
    start = i + 1;
    if (EFI_ERROR(status)) break;
    // PageRowCount lives in the logger and carries over from one string to the next. If the user
    // does not continue, the rest of this text is dropped.
    if (++L->PageRowCount >= pageRows && !AskToContinue(L)) {
      status = EFI_DEVICE_ERROR;
      break;
    }
  }
  // The tail that did not fill a row is written without being counted.
  if (!EFI_ERROR(status) && copy[start]) status = WriteAndLog(L, copy + start);
  rt::Free(copy);
  return status;
}

// ---- The text-output operations ----------------------------------------------

EFI_STATUS EFIAPI LoggerReset(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN Extended) {
  ScreenLogger *L = FromProtocol(This);
  if (!L) return EFI_INVALID_PARAMETER;
  EFI_STATUS status = L->FirmwareConOut->Reset(L->FirmwareConOut, Extended);
  if (EFI_ERROR(status)) return status;
  // Both kinds of reset empty the log; the extended one also moves the live screen and the view
  // back to log row 0.
  if (Extended) L->ScreenTopRow = L->ViewTopRow = 0;
  return InitLogBuffers(L);
}

EFI_STATUS EFIAPI LoggerOutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *Text) {
  ScreenLogger *L = FromProtocol(This);
  if (!L || !Text) return EFI_INVALID_PARAMETER;
  // Tested before the pause, so switched-off output does not wait for a key. The Enabled test
  // follows it.
  if (OutputOff()) return EFI_UNSUPPORTED;
  WaitWhilePaused();
  if (!L->Enabled) return EFI_DEVICE_ERROR;
  if (!ShellState.PageBreakOn) return WriteAndLog(L, Text);
  return WritePaged(L, Text);
}

EFI_STATUS EFIAPI LoggerTestString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *Text) {
  ScreenLogger *L = FromProtocol(This);
  if (!L) return EFI_INVALID_PARAMETER;
  return L->FirmwareConOut->TestString(L->FirmwareConOut, Text);
}

EFI_STATUS EFIAPI LoggerQueryMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Mode, UINTN *Columns, UINTN *Rows) {
  ScreenLogger *L = FromProtocol(This);
  if (!L) return EFI_INVALID_PARAMETER;
  return L->FirmwareConOut->QueryMode(L->FirmwareConOut, Mode, Columns, Rows);
}

EFI_STATUS EFIAPI LoggerClearScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This);

EFI_STATUS EFIAPI LoggerSetMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Mode) {
  ScreenLogger *L = FromProtocol(This);
  if (!L) return EFI_INVALID_PARAMETER;
  EFI_STATUS status = L->FirmwareConOut->SetMode(L->FirmwareConOut, Mode);
  if (EFI_ERROR(status)) return status;
  // The caller-visible Mode pointer is taken again from the firmware after the change.
  L->Protocol.Mode = L->FirmwareConOut->Mode;
  L->ScreenTopRow = L->ViewTopRow = 0;
  status = InitLogBuffers(L);
  if (EFI_ERROR(status)) return status;
  // Comes after the new buffers exist, because clearing blanks rows by the new Rows and Columns.
  // The earlier log is gone.
  return LoggerClearScreen(This);
}

EFI_STATUS EFIAPI LoggerSetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Attribute) {
  ScreenLogger *L = FromProtocol(This);
  if (!L) return EFI_INVALID_PARAMETER;
  EFI_STATUS status = L->FirmwareConOut->SetAttribute(L->FirmwareConOut, Attribute);
  if (!EFI_ERROR(status)) L->ModeCopy.Attribute = static_cast<INT32>(Attribute);
  return status;
}

EFI_STATUS EFIAPI LoggerClearScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) {
  ScreenLogger *L = FromProtocol(This);
  if (!L) return EFI_INVALID_PARAMETER;
  if (OutputOff()) return EFI_UNSUPPORTED;
  EFI_STATUS status = L->FirmwareConOut->ClearScreen(L->FirmwareConOut);
  if (EFI_ERROR(status)) return status;
  if (L->Text && L->Attributes) {
    UINT32 attribute = L->FirmwareConOut->Mode ? static_cast<UINT32>(L->FirmwareConOut->Mode->Attribute) : 0x07;
    // Blanks from the live screen to the end of the log; the rows above it stay available for
    // scrolling back.
    BlankRows(L, L->ScreenTopRow, attribute);
  }
  L->ViewTopRow = L->ScreenTopRow;
  L->ModeCopy.CursorColumn = 0;
  L->ModeCopy.CursorRow = static_cast<INT32>(L->ScreenTopRow);
  return status;
}

EFI_STATUS EFIAPI LoggerSetCursorPosition(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Column, UINTN Row) {
  ScreenLogger *L = FromProtocol(This);
  if (!L) return EFI_INVALID_PARAMETER;
  if (OutputOff()) return EFI_UNSUPPORTED;
  EFI_STATUS status = L->FirmwareConOut->SetCursorPosition(L->FirmwareConOut, Column, Row);
  if (EFI_ERROR(status)) return status;
  L->ModeCopy.CursorColumn = static_cast<INT32>(Column);
  // With ScreenTopRow 50, screen row 3 becomes log row 53.
  L->ModeCopy.CursorRow = static_cast<INT32>(L->ScreenTopRow + Row);
  return status;
}

EFI_STATUS EFIAPI LoggerEnableCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN Visible) {
  ScreenLogger *L = FromProtocol(This);
  if (!L) return EFI_INVALID_PARAMETER;
  EFI_STATUS status = L->FirmwareConOut->EnableCursor(L->FirmwareConOut, Visible);
  if (!EFI_ERROR(status)) L->ModeCopy.CursorVisible = Visible;
  return status;
}

}  // namespace

ScreenLogger *ActiveScreenLogger() { return static_cast<ScreenLogger *>(ShellState.Logger); }

EFI_STATUS InstallScreenLogger(EFI_HANDLE ImageHandle) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *firmware = rt::gST->ConOut;
  if (!firmware) return EFI_UNSUPPORTED;
  auto *L = static_cast<ScreenLogger *>(rt::AllocateZero(sizeof(ScreenLogger)));
  if (!L) return EFI_OUT_OF_RESOURCES;
  L->Signature = kScreenLoggerSignature;
  L->FirmwareConOut = firmware;
  L->FirmwareConOutHandle = rt::gST->ConsoleOutHandle;
  L->ScreensKept = ShellState.ScreenLogDepth ? ShellState.ScreenLogDepth : 1;
  L->ModeCopy.MaxMode = 1;
  L->Enabled = TRUE;
  L->Protocol.Reset = LoggerReset;
  L->Protocol.OutputString = LoggerOutputString;
  L->Protocol.TestString = LoggerTestString;
  L->Protocol.QueryMode = LoggerQueryMode;
  L->Protocol.SetMode = LoggerSetMode;
  L->Protocol.SetAttribute = LoggerSetAttribute;
  L->Protocol.ClearScreen = LoggerClearScreen;
  L->Protocol.SetCursorPosition = LoggerSetCursorPosition;
  L->Protocol.EnableCursor = LoggerEnableCursor;
  L->Protocol.Mode = firmware->Mode;
  EFI_STATUS status = InitLogBuffers(L);
  if (EFI_ERROR(status)) {
    rt::Free(L);
    return status == EFI_OUT_OF_RESOURCES ? status : EFI_OUT_OF_RESOURCES;
  }
  EFI_HANDLE handle = ImageHandle;
  status = rt::gBS->InstallProtocolInterface(&handle, &gTextOutputGuid, EFI_NATIVE_INTERFACE, &L->Protocol);
  if (EFI_ERROR(status)) {
    FreeLogBuffers(L);
    rt::Free(L);
    return status;
  }
  rt::gST->ConOut = &L->Protocol;
  rt::gST->ConsoleOutHandle = ImageHandle;
  UpdateSystemTableCrc();
  ShellState.Logger = L;
  return EFI_SUCCESS;
}

void RemoveScreenLogger(EFI_HANDLE ImageHandle) {
  ScreenLogger *L = ActiveScreenLogger();
  if (!L) return;
  FreeLogBuffers(L);
  rt::gST->ConOut = L->FirmwareConOut;
  rt::gST->ConsoleOutHandle = L->FirmwareConOutHandle;
  UpdateSystemTableCrc();
  rt::gBS->UninstallProtocolInterface(ImageHandle, &gTextOutputGuid, &L->Protocol);
  L->Signature = 0;
  rt::Free(L);
  ShellState.Logger = nullptr;
}

void ResetPaging() {
  ScreenLogger *L = ActiveScreenLogger();
  if (!L) return;
  L->Enabled = TRUE;
  L->PageRowCount = 0;
}

BOOLEAN IsViewScrolledBack(const ScreenLogger *Logger) {
  return Logger && Logger->ViewTopRow != Logger->ScreenTopRow;
}

EFI_STATUS ScrollLog(BOOLEAN Down, ScreenLogger *L) {
  if (!L || !L->Text || !L->Attributes) return EFI_NOT_READY;
  UINT64 step = L->Rows / 2;
  // The step is cut to what is left: with 25 rows it is 12, but from view row 45 down to screen
  // row 50 it is 5. At either end it becomes 0 and nothing is redrawn.
  UINT64 limit = Down ? L->ScreenTopRow - L->ViewTopRow : L->ViewTopRow;
  if (step > limit) step = limit;
  if (step == 0) return EFI_SUCCESS;
  L->FirmwareConOut->ClearScreen(L->FirmwareConOut);
  if (Down) L->ViewTopRow += step;
  else L->ViewTopRow -= step;
  return RedrawView(L);
}

// Does not clear the screen itself, and cells holding 0 are skipped, so older characters remain
// there unless the caller cleared first, as ScrollLog does.
EFI_STATUS RedrawView(ScreenLogger *L) {
  if (!L || !L->Text || !L->Attributes) return EFI_NOT_READY;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = L->FirmwareConOut;
  INT32 remembered = out->Mode ? out->Mode->Attribute : 0x07;
  out->EnableCursor(out, FALSE);
  // Room for a full row in one attribute plus its terminator.
  CHAR16 *run = static_cast<CHAR16 *>(rt::Allocate((L->Columns + 1) * sizeof(CHAR16)));
  if (!run) return EFI_OUT_OF_RESOURCES;
  EFI_STATUS result = EFI_SUCCESS;
  for (UINT64 r = 0; r < L->Rows && L->ViewTopRow + r < LogRows(L); ++r) {
    UINT64 row = L->ViewTopRow + r;
    // The last screen row stops one column short, because writing its final cell would make the
    // console wrap and scroll the picture.
    UINT64 end = r + 1 == L->Rows ? L->Columns - 1 : L->Columns;
    UINT64 column = 0;
    while (column < end) {
      if (*TextCell(L, row, column) == 0) {
        ++column;
        continue;
      }
      UINT64 start = column;
      // Neighbouring cells with the same attribute go out as one string, which saves a firmware
      // call per character.
      UINT32 attribute = *AttributeCell(L, row, column);
      UINTN n = 0;
      while (column < end && *TextCell(L, row, column) != 0 && *AttributeCell(L, row, column) == attribute)
        run[n++] = *TextCell(L, row, column++);
      run[n] = 0;
      out->SetAttribute(out, attribute);
      out->SetCursorPosition(out, start, r);
      EFI_STATUS status = out->OutputString(out, run);
      // Drawing carries on after an error, and the last error is returned.
      if (EFI_ERROR(status)) result = status;
    }
  }
  rt::Free(run);
  // Back on the live screen, the cursor and colours are set to where output will resume; log row
  // 53 with ScreenTopRow 50 is screen row 3. A scrolled-back view leaves the cursor hidden.
  if (L->ViewTopRow == L->ScreenTopRow) {
    out->SetAttribute(out, static_cast<UINTN>(L->ModeCopy.Attribute));
    out->SetCursorPosition(out, static_cast<UINTN>(L->ModeCopy.CursorColumn),
                           static_cast<UINTN>(L->ModeCopy.CursorRow - static_cast<INT32>(L->ScreenTopRow)));
    out->EnableCursor(out, L->ModeCopy.CursorVisible);
  } else {
    out->SetAttribute(out, static_cast<UINTN>(remembered));
  }
  return result;
}
