// The console line editor: keys, redraw relative to the prompt's position,
// history and file-name completion.
#include "shell/core/line_input.h"
#include "firmware/runtime/image.h"
#include "firmware/shell.h"
#include "firmware/simple_file_system.h"
#include "firmware/simple_text.h"
#include "shell/core/console_logger.h"
#include "firmware/runtime/list.h"
#include "shell/core/shell_state.h"
#include "shell/services/file_list.h"
#include "shell/services/format.h"
#include "shell/services/mapping.h"
#include "shell/services/messages.h"
#include "shell/services/text_builder.h"
#include "shell/services/text_util.h"

namespace {

// Reads one line from the console keyboard and keeps the screen in step while it is edited.
// ReadCommandLine sets up a LineEditor on its stack and loops: HandleKey changes Text, Length and
// Cursor, then the loop puts the screen cursor where Cursor says. Edits go through Redraw, which
// prints from the changed place on and follows scrolling by lowering StartRow. Tab keeps a file
// list in Complete between keys, freed at the next key that is neither Tab nor a scroll key.
// Entered lines go to ShellState.LineHistory, which outlives the call, as does
// ShellState.InsertOn.
constexpr UINTN kHistoryLimit = 32;

// Entries are linked in order of entry: the oldest follows the list head, the newest precedes it.
struct HistoryEntry {
  ListEntry Link;
  CHAR16 *Text;  // owned
};

struct Completion {
  EFI_SHELL_FILE_INFO *List;     // owned; null when no completion runs
  EFI_SHELL_FILE_INFO *Current;  // entry shown last
  // Set once when the list is built, so each further Tab overwrites the name the previous one
  // inserted.
  UINTN ReplaceAt;               // where the entry's name goes
  bool DirectoriesOnly;          // the line is a cd command
};

struct LineEditor {
  CHAR16 *Text;      // the caller's buffer; Text[Length] is always 0
  // The smaller of the caller's buffer and the room on the screen; the last place is for the
  // terminator.
  UINTN MaxLength;   // the line holds at most MaxLength - 1 characters
  UINTN Length;
  UINTN Cursor;      // 0..Length
  UINTN StartColumn;
  INTN StartRow;     // moves up when the screen scrolls
  UINTN Columns;
  UINTN Rows;
  ListEntry *HistoryPosition;  // the history head: between newest and oldest
  Completion Complete;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out;
};

HistoryEntry *AsHistory(ListEntry *Link) { return LIST_RECORD(Link, HistoryEntry, Link); }

// The logger when installed (so echo reaches the screen even while a
// command's output is redirected), else the console.
EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *EditorOutput() {
  ScreenLogger *logger = ActiveScreenLogger();
  return logger ? &logger->Protocol : rt::gST->ConOut;
}

void Print(LineEditor *E, const CHAR16 *Text) {
  if (E->Out) E->Out->OutputString(E->Out, const_cast<CHAR16 *>(Text));
}

void PrintSpaces(LineEditor *E, UINTN Count) {
  CHAR16 spaces[65];
  // The terminator moves within the array: 70 blanks go out as 64 and then 6, and the space it
  // replaced is put back after each print.
  for (UINTN i = 0; i < 64; ++i) spaces[i] = u' ';
  while (Count) {
    UINTN n = Count < 64 ? Count : 64;
    spaces[n] = 0;
    Print(E, spaces);
    spaces[n] = u' ';
    Count -= n;
  }
}

// Wraps at Columns to turn a text index into a position: with StartColumn 5, StartRow 10 and 80
// columns, index 100 is linear 105, so row 11, column 25.
void MoveTo(LineEditor *E, UINTN Index) {
  if (!E->Out || !E->Columns) return;
  UINTN linear = E->StartColumn + Index;
  INTN row = E->StartRow + static_cast<INTN>(linear / E->Columns);
  if (row < 0) row = 0;
  if (row > static_cast<INTN>(E->Rows) - 1) row = static_cast<INTN>(E->Rows) - 1;
  UINTN column = linear % E->Columns;
  // Already there (typing at the end): nothing to send to a serial console.
  if (E->Out->Mode && E->Out->Mode->CursorColumn == static_cast<INT32>(column) && E->Out->Mode->CursorRow == row)
    return;
  E->Out->SetCursorPosition(E->Out, column, static_cast<UINTN>(row));
}

// Shows the text from From to its end, then Erased spaces over characters
// that went away; follows the screen when the printing scrolled it.
void Redraw(LineEditor *E, UINTN From, UINTN Erased) {
  MoveTo(E, From);
  Print(E, E->Text + From);
  PrintSpaces(E, Erased);
  if (!E->Columns) return;
  // Erased counts too, because the blanks can scroll the screen just as text does. On a screen of
  // 25 rows with StartRow 24 and StartColumn 5, 75 characters fill the last row, endRow is 25 and
  // StartRow drops to 23.
  INTN endRow = E->StartRow + static_cast<INTN>((E->StartColumn + E->Length + Erased) / E->Columns);
  INTN lastRow = static_cast<INTN>(E->Rows) - 1;
  if (endRow > lastRow) E->StartRow -= endRow - lastRow;
}

// Replaces the text from At to its end by Source (cut to the line's room);
// the cursor goes to the end.
void ReplaceTail(LineEditor *E, UINTN At, const CHAR16 *Source, UINTN SourceLength) {
  UINTN oldLength = E->Length;
  UINTN room = E->MaxLength - 1;
  UINTN length = At;
  // At must not exceed the old Length. A Source longer than the room loses its end without an
  // error.
  for (UINTN i = 0; i < SourceLength && length < room; ++i) E->Text[length++] = Source[i];
  for (UINTN i = length; i < oldLength; ++i) E->Text[i] = 0;
  E->Text[length] = 0;
  E->Length = length;
  E->Cursor = length;
  // The blanks cover what the old line had beyond the new one: going from 10 characters to 7
  // erases 3.
  Redraw(E, At, oldLength > length ? oldLength - length : 0);
}

// ---- History ------------------------------------------------------------------------

UINTN HistoryCount() {
  UINTN count = 0;
  LIST_FOR_EACH(link, &ShellState.LineHistory) ++count;
  return count;
}

void FreeHistoryEntry(ListEntry *Link) {
  RemoveEntry(Link);
  HistoryEntry *entry = AsHistory(Link);
  rt::Free(entry->Text);
  rt::Free(entry);
}

// Both allocations come before the oldest entry is dropped, so running out of memory costs only
// the new line. A repeated line is stored again.
void Remember(const CHAR16 *Text, UINTN Length) {
  if (!Length) return;
  InitListOnce(&ShellState.LineHistory);
  auto *entry = static_cast<HistoryEntry *>(rt::AllocateZero(sizeof(HistoryEntry)));
  CHAR16 *copy = StrnDup(Text, Length);
  if (!entry || !copy) {
    rt::Free(entry);
    rt::Free(copy);
    return;
  }
  // Dropping one entry before the insert keeps the list at no more than kHistoryLimit.
  if (HistoryCount() >= kHistoryLimit) FreeHistoryEntry(ShellState.LineHistory.Next);
  entry->Text = copy;
  InsertTail(&ShellState.LineHistory, &entry->Link);
}

// Stops at either end instead of going round. With a, b and c entered in that order, Up shows c,
// b, a and then changes nothing; a Down as the first key shows a. The text being edited is
// overwritten, not kept.
void ShowHistory(LineEditor *E, bool Older) {
  ListEntry *head = &ShellState.LineHistory;
  if (IsListEmpty(head)) return;
  ListEntry *next = Older ? E->HistoryPosition->Prev : E->HistoryPosition->Next;
  if (next == head) return;
  E->HistoryPosition = next;
  const CHAR16 *text = AsHistory(next)->Text;
  ReplaceTail(E, 0, text, StrLen(text));
}

// F7: every entry, oldest first, with the Enter prompt before a screen
// would overflow.
void ListHistory(LineEditor *E) {
  Print(E, u"\r\n");
  UINTN number = 0, rowsUsed = 0;
  LIST_FOR_EACH(link, &ShellState.LineHistory) {
    const CHAR16 *text = AsHistory(link)->Text;
    // Counts the number in front of the text as well and rounds up: at 80 columns a text of 74
    // characters counts as one row, one of 75 as two.
    UINTN rows = E->Columns ? (StrLen(text) + 5) / E->Columns + 1 : 1;
    // With 25 rows, 24 entries of one row each are shown before the prompt comes. An error from
    // the prompt ends the listing.
    if (rowsUsed + rows >= E->Rows) {
      if (EFI_ERROR(PromptMessageForResponse(PromptEnterContinue, ShellCoreMsg::STR_SHELL_HISTORY_PROMPT,
                                             MessagePackage::ShellCore, nullptr)))
        break;
      rowsUsed = 0;
    }
    CHAR16 *line = FormatTextNew(u"%2d. %s\n", static_cast<int>(++number), text);
    if (line) Print(E, line);
    rt::Free(line);
    rowsUsed += rows;
  }
}

// ---- Completion ---------------------------------------------------------------------

void EndCompletion(LineEditor *E) {
  if (E->Complete.List && ShellState.ShellProtocol) ShellState.ShellProtocol->FreeFileList(&E->Complete.List);
  // A null List is what makes the next Tab search again.
  E->Complete = {};
}

// Compares two letters in either case and asks for no space after them, so "cd\" and "cd.." count
// as well.
bool LineStartsWithCd(const LineEditor *E) {
  UINTN i = 0;
  while (i < E->Length && E->Text[i] == u' ') ++i;
  return i + 2 <= E->Length && CharToLower(E->Text[i]) == u'c' &&
         CharToLower(E->Text[i + 1]) == u'd';
}

// The pattern for the word before the cursor's line end; null when it
// cannot be built. *ReplaceAt: after the last unquoted space, ':' or '\'.
CHAR16 *CompletionPattern(const LineEditor *E, UINTN *ReplaceAt) {
  // A space inside quotes does not end the word, so a quoted name with spaces is completed as a
  // whole.
  UINTN wordStart = 0;
  bool quoted = false;
  for (UINTN i = 0; i < E->Length; ++i) {
    if (E->Text[i] == u'"') quoted = !quoted;
    else if (E->Text[i] == u' ' && !quoted) wordStart = i + 1;
  }
  // Only the last path component is replaced. In "copy fs0:\efi\bo" the word starts at 5 and the
  // name at 14, so the typed directory stays.
  UINTN replace = wordStart;
  bool hasColon = false;
  for (UINTN i = wordStart; i < E->Length; ++i) {
    if (E->Text[i] == u':') hasColon = true;
    if (E->Text[i] == u':' || E->Text[i] == u'\\') replace = i + 1;
  }
  *ReplaceAt = replace;
  TextBuilder pattern;
  const CHAR16 *cwd = ShellState.ShellProtocol ? ShellState.ShellProtocol->GetCurDir(nullptr) : nullptr;
  // A word without a colon is taken relative to the current directory. With FS0:\efi as that
  // directory, "bo" gives FS0:\efi\bo*, while "\bo" keeps only the volume and gives FS0:\bo*.
  if (!hasColon && cwd) {
    UINTN prefix = StrLen(cwd);
    if (wordStart < E->Length && E->Text[wordStart] == u'\\') {
      const CHAR16 *colon = StrChr(cwd, u':');
      prefix = colon ? static_cast<UINTN>(colon - cwd) + 1 : 0;
    }
    // A prefix of 0 (no colon in cwd) takes the whole of it.
    if (prefix) pattern.Append(cwd, prefix);
    else pattern.Append(cwd);
    bool needsSeparator = prefix && cwd[prefix - 1] != u'\\' &&
                          !(wordStart < E->Length && E->Text[wordStart] == u'\\');
    if (needsSeparator) pattern.AppendChar(u'\\');
  }
  // Quotes group the word; they are no part of the name.
  for (UINTN i = wordStart; i < E->Length; ++i)
    if (E->Text[i] != u'"') pattern.AppendChar(E->Text[i]);
  pattern.AppendChar(u'*');
  return pattern.Take();
}

// Whether a found entry is offered: never "." or "..", and after "cd"
// only directories.
bool IsOffered(const EFI_SHELL_FILE_INFO *Entry, bool DirectoriesOnly) {
  bool isDirectory = Entry->Info && (Entry->Info->Attribute & EFI_FILE_DIRECTORY);
  return !IsDotName(Entry->FileName) && (!DirectoriesOnly || isDirectory);
}

// The entry offered after After (from the start when After is null), going
// round; null when none is offered.
EFI_SHELL_FILE_INFO *NextOffered(EFI_SHELL_FILE_INFO *List, EFI_SHELL_FILE_INFO *After, bool DirectoriesOnly) {
  // List is the head node and stands for no file; meeting it again ends a pass.
  EFI_LIST_ENTRY *head = &List->Link;
  EFI_LIST_ENTRY *link = After ? After->Link.ForwardLink : head->ForwardLink;
  // The second pass starts from the front and may reach After itself, so a single offered entry is
  // offered again at each Tab.
  for (UINTN steps = 0; steps < 2; ++steps) {
    for (; link != head; link = link->ForwardLink)
      if (IsOffered(FileListEntry(link), DirectoriesOnly)) return FileListEntry(link);
    link = head->ForwardLink;
  }
  return nullptr;
}

// The first Tab: the names matching the word. False when none is offered.
bool StartCompletion(LineEditor *E) {
  EFI_SHELL_PROTOCOL *shell = ShellState.ShellProtocol;
  if (!shell || !shell->FindFiles || !shell->GetCurDir) return false;
  UINTN replaceAt = 0;
  CHAR16 *pattern = CompletionPattern(E, &replaceAt);
  if (!pattern) return false;
  EFI_SHELL_FILE_INFO *list = nullptr;
  EFI_STATUS status = shell->FindFiles(pattern, &list);
  rt::Free(pattern);
  if (EFI_ERROR(status) || !list) return false;
  E->Complete.DirectoriesOnly = LineStartsWithCd(E);
  // Checked before the list is stored, so a stored List has at least one entry to offer.
  if (!NextOffered(list, nullptr, E->Complete.DirectoriesOnly)) {
    shell->FreeFileList(&list);
    return false;
  }
  E->Complete.List = list;
  E->Complete.Current = nullptr;
  E->Complete.ReplaceAt = replaceAt;
  return true;
}

void CompleteNext(LineEditor *E) {
  if (!E->Complete.List && !StartCompletion(E)) return;
  E->Complete.Current = NextOffered(E->Complete.List, E->Complete.Current, E->Complete.DirectoriesOnly);
  if (!E->Complete.Current) return;
  const CHAR16 *name = E->Complete.Current->FileName ? E->Complete.Current->FileName : u"";
  // A name with a space is quoted, so that it stays one word on the command line.
  CHAR16 *text = StrChr(name, u' ') ? FormatTextNew(u"\"%s\"", name) : StrDup(name);
  if (!text) return;
  ReplaceTail(E, E->Complete.ReplaceAt, text, StrLen(text));
  rt::Free(text);
}

// ---- Keys ---------------------------------------------------------------------------

void InsertChar(LineEditor *E, CHAR16 C) {
  // A full line still accepts overwriting before its end, since that does not lengthen it.
  bool full = E->Length + 1 >= E->MaxLength;
  if (full && (ShellState.InsertOn || E->Cursor == E->Length)) return;
  if (ShellState.InsertOn || E->Cursor == E->Length) {
    // Runs from the end backwards so that no character is overwritten before it has moved: "ac"
    // with the cursor at 1 makes room for b and becomes "abc".
    for (UINTN i = E->Length; i > E->Cursor; --i) E->Text[i] = E->Text[i - 1];
    ++E->Length;
    E->Text[E->Length] = 0;
  }
  E->Text[E->Cursor] = C;
  Redraw(E, E->Cursor, 0);
  ++E->Cursor;
}

// Index must be below Length, or Length would wrap on an empty line. The one blank covers the last
// character's old place.
void RemoveAt(LineEditor *E, UINTN Index) {
  for (UINTN i = Index; i < E->Length; ++i) E->Text[i] = E->Text[i + 1];
  --E->Length;
  E->Text[E->Length] = 0;
  Redraw(E, Index, 1);
}

// The first key after scrolling back shows the live screen again.
void ReturnToLiveView() {
  ScreenLogger *logger = ActiveScreenLogger();
  if (!IsViewScrolledBack(logger)) return;
  logger->ViewTopRow = logger->ScreenTopRow;
  // Clears through the firmware's console directly, not through the logger's own protocol, before
  // the logger paints its live rows.
  logger->FirmwareConOut->ClearScreen(logger->FirmwareConOut);
  RedrawView(logger);
}

enum class KeyResult { Continue, LineEnded };

KeyResult HandleKey(LineEditor *E, const EFI_INPUT_KEY &Key) {
  CHAR16 c = Key.UnicodeChar;
  if (c != 0) {
    if (c == u'\r') {
      // Enter can come with the cursor in mid-line; without this move the following output would
      // land on the rest of the text.
      MoveTo(E, E->Length);
      Print(E, u"\r\n");
      return KeyResult::LineEnded;
    }
    if (c == u'\t') {
      CompleteNext(E);
    } else if (c == 8) {
      if (E->Cursor > 0) {
        --E->Cursor;
        RemoveAt(E, E->Cursor);
      }
    } else if (c >= 0x20 && c != 0x7F) {
      InsertChar(E, c);
    }
    return KeyResult::Continue;
  }
  switch (Key.ScanCode) {
    case SCAN_UP: ShowHistory(E, true); break;
    case SCAN_DOWN: ShowHistory(E, false); break;
    // The movement keys change only Cursor; ReadCommandLine moves the screen cursor after the key.
    case SCAN_RIGHT: if (E->Cursor < E->Length) ++E->Cursor; break;
    case SCAN_LEFT: if (E->Cursor > 0) --E->Cursor; break;
    case SCAN_HOME: E->Cursor = 0; break;
    case SCAN_END: E->Cursor = E->Length; break;
    case SCAN_INSERT: ShellState.InsertOn = !ShellState.InsertOn; break;
    case SCAN_DELETE:
      if (E->Cursor < E->Length) RemoveAt(E, E->Cursor);
      break;
    case SCAN_F7:
      // The listing has moved the screen away from StartRow, so the edit cannot go on in place.
      // The line ends empty, and the caller gets success with a size of 0.
      ListHistory(E);
      for (UINTN i = 0; i < E->Length; ++i) E->Text[i] = 0;
      E->Length = E->Cursor = 0;
      return KeyResult::LineEnded;
    case SCAN_ESC: {
      // Taken before Length is cleared, because Redraw needs the old length to blank the line.
      UINTN erased = E->Length;
      for (UINTN i = 0; i < E->Length; ++i) E->Text[i] = 0;
      E->Length = E->Cursor = 0;
      Redraw(E, 0, erased);
      break;
    }
    default: break;
  }
  return KeyResult::Continue;
}

}  // namespace

EFI_STATUS ReadCommandLine(UINTN *BufferSize, CHAR16 *Buffer) {
  if (!BufferSize) return EFI_INVALID_PARAMETER;
  // Tested before Buffer, so a caller may pass a null Buffer with size 0 to learn the minimum.
  if (*BufferSize < 4) {
    *BufferSize = 4;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (!Buffer) return EFI_INVALID_PARAMETER;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *in = rt::gST->ConIn;
  if (!in) return EFI_NOT_READY;
  InitListOnce(&ShellState.LineHistory);

  LineEditor E = {};
  E.Text = Buffer;
  E.Out = EditorOutput();
  UINTN columns = 80, rows = 25;
  if (E.Out && E.Out->Mode) {
    E.StartColumn = E.Out->Mode->CursorColumn > 0 ? static_cast<UINTN>(E.Out->Mode->CursorColumn) : 0;
    E.StartRow = E.Out->Mode->CursorRow > 0 ? E.Out->Mode->CursorRow : 0;
    if (EFI_ERROR(E.Out->QueryMode(E.Out, static_cast<UINTN>(E.Out->Mode->Mode), &columns, &rows)) || !columns ||
        !rows)
      columns = 80, rows = 25;
  }
  E.Columns = columns;
  E.Rows = rows;
  // Keeps the whole line on screen with a row to spare, so the start of the line never scrolls
  // off. At 80 by 25 with the prompt ending at column 7 this is 24 * 80 - 7 = 1913, which allows
  // 1912 characters.
  UINTN screenRoom = rows > 1 && (rows - 1) * columns > E.StartColumn ? (rows - 1) * columns - E.StartColumn : 1;
  E.MaxLength = *BufferSize / sizeof(CHAR16);
  if (screenRoom < E.MaxLength) E.MaxLength = screenRoom;
  for (UINTN i = 0; i < *BufferSize / sizeof(CHAR16); ++i) Buffer[i] = 0;
  E.HistoryPosition = &ShellState.LineHistory;

  for (;;) {
    EFI_INPUT_KEY key = {};
    EFI_STATUS status = in->ReadKeyStroke(in, &key);
    // Reading comes first so that keys already waiting are taken without a wait. After the event
    // the key is read anew; a failed wait falls into the error path below.
    if (status == EFI_NOT_READY) {
      UINTN index = 0;
      status = rt::gBS->WaitForEvent(1, &in->WaitForKey, &index);
      if (!EFI_ERROR(status)) continue;
    }
    if (EFI_ERROR(status)) {
      EndCompletion(&E);
      for (UINTN i = 0; i < E.Length; ++i) Buffer[i] = 0;
      *BufferSize = 0;
      return status;
    }
    // Scroll keys are handled before the view is reset and before completion ends, so paging keeps
    // both the scrolled view and a running Tab cycle.
    bool scrollKey = key.UnicodeChar == 0 && (key.ScanCode == SCAN_PAGE_UP || key.ScanCode == SCAN_PAGE_DOWN);
    if (scrollKey) {
      ScreenLogger *logger = ActiveScreenLogger();
      if (logger) ScrollLog(key.ScanCode == SCAN_PAGE_DOWN, logger);
      continue;
    }
    ReturnToLiveView();
    // Must precede HandleKey: once the key changes the text, ReplaceAt may no longer fit it.
    if (key.UnicodeChar != u'\t' && E.Complete.List) EndCompletion(&E);
    if (HandleKey(&E, key) == KeyResult::LineEnded) break;
    MoveTo(&E, E.Cursor);
  }
  EndCompletion(&E);
  Remember(Buffer, E.Length);
  *BufferSize = E.Length * sizeof(CHAR16);
  return EFI_SUCCESS;
}

void FreeLineHistory() {
  // A null Next means the list head was never set up, so there are no links to follow.
  if (ShellState.LineHistory.Next == nullptr) return;
  while (!IsListEmpty(&ShellState.LineHistory)) FreeHistoryEntry(ShellState.LineHistory.Next);
}
