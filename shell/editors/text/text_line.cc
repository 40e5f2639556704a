// Text editor lines: creation, copies and in-place text changes.
#include "shell/editors/text/text_line.h"

#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"

namespace {

// Creates, edits and frees the lines of the document, each a record with a separately allocated
// text block. Every change keeps a 0 at Text[Length], inside a block of Capacity + 1 characters.
// Insertion is a replacement of nothing, so both grow through ReserveText, which may move the
// text: pointers into Text do not survive them.
constexpr UINTN kGrowth = 8;
// Keeps (Capacity + 1) * sizeof(CHAR16) from wrapping around.
constexpr UINTN kMaxChars = (~static_cast<UINTN>(0) / sizeof(CHAR16)) - 1;

// A text block of Capacity + 1 characters, or null.
CHAR16 *AllocateText(UINTN Capacity) {
  if (Capacity > kMaxChars) return nullptr;
  return static_cast<CHAR16 *>(rt::Allocate((Capacity + 1) * sizeof(CHAR16)));
}

// Makes room for Needed characters; the line is unchanged on failure.
EFI_STATUS ReserveText(TextLine *Line, UINTN Needed) {
  if (Needed <= Line->Capacity) return EFI_SUCCESS;
  UINTN capacity = Line->Capacity + kGrowth;  // Capacity <= kMaxChars: no wrap
  // A full line of capacity 10 grows to 18 for one more character, but straight to 30 when 30 are
  // needed.
  if (capacity < Needed) capacity = Needed;
  CHAR16 *text = AllocateText(capacity);
  if (!text) return EFI_OUT_OF_RESOURCES;
  // Copies by Length plus the terminator, since the text may contain NULs.
  __builtin_memcpy(text, Line->Text, (Line->Length + 1) * sizeof(CHAR16));
  rt::Free(Line->Text);
  Line->Text = text;
  Line->Capacity = capacity;
  return EFI_SUCCESS;
}

}  // namespace

TextLine *CreateTextLine(const CHAR16 *Text, UINTN Length, UINTN Capacity, LineEnding Ending) {
  if (Capacity < Length) Capacity = Length;
  OwnedPool<TextLine> line = AllocateOwned<TextLine>();
  if (!line) return nullptr;
  line->Text = AllocateText(Capacity);
  // The owner frees the record on this return.
  if (!line->Text) return nullptr;
  if (Length) __builtin_memcpy(line->Text, Text, Length * sizeof(CHAR16));
  line->Text[Length] = 0;
  line->Tag = kTextLineTag;
  InitList(&line->Link);
  line->Length = Length;
  line->Capacity = Capacity;
  line->Ending = Ending;
  return line.release();
}

TextLine *CopyTextLine(const TextLine *Line) {
  // The copy has no spare room, so its first insertion reallocates.
  return CreateTextLine(Line->Text, Line->Length, Line->Length, Line->Ending);
}

void FreeTextLine(TextLine *Line) {
  if (!Line) return;
  rt::Free(Line->Text);
  rt::Free(Line);
}

void FreeTextLines(ListEntry *Head) {
  // The safe form fetches the next link before the body frees the current line.
  LIST_FOR_EACH_SAFE(link, next, Head) {
    RemoveEntry(link);
    FreeTextLine(TextLineOf(link));
  }
  InitList(Head);
}

void MoveTextLines(ListEntry *To, ListEntry *From) {
  // An empty list's head points to itself and would be spliced into To as if it were a line.
  if (IsListEmpty(From)) return;
  ListEntry *first = From->Next, *last = From->Prev;
  first->Prev = To->Prev;
  To->Prev->Next = first;
  last->Next = To;
  To->Prev = last;
  InitList(From);
}

EFI_STATUS InsertLineText(TextLine *Line, UINTN At, const CHAR16 *Chars, UINTN Count) {
  return ReplaceLineText(Line, At, 0, Chars, Count);
}

void DeleteLineText(TextLine *Line, UINTN At, UINTN Count) {
  if (At >= Line->Length) return;
  // Compared by subtraction, so a huge Count cannot wrap: length 10, At 7 and Count 5 remove 3.
  if (Count > Line->Length - At) Count = Line->Length - At;
  __builtin_memmove(Line->Text + At, Line->Text + At + Count,
                    (Line->Length - At - Count + 1) * sizeof(CHAR16));
  Line->Length -= Count;
}

EFI_STATUS ReplaceLineText(TextLine *Line, UINTN At, UINTN Count, const CHAR16 *Chars,
                           UINTN CharCount) {
  if (At > Line->Length || Count > Line->Length - At) return EFI_INVALID_PARAMETER;
  UINTN kept = Line->Length - Count;
  if (CharCount > kMaxChars - kept) return EFI_OUT_OF_RESOURCES;
  UINTN length = kept + CharCount;
  // Room is made before the text changes, so a failure leaves the line intact.
  EFI_STATUS status = ReserveText(Line, length);
  if (EFI_ERROR(status)) return status;
  // The tail moves first, terminator included: replacing 1 character at index 2 of "abcdef" by 3
  // moves "def" from index 3 to 5.
  __builtin_memmove(Line->Text + At + CharCount, Line->Text + At + Count,
                    (Line->Length - At - Count + 1) * sizeof(CHAR16));
  if (CharCount) __builtin_memcpy(Line->Text + At, Chars, CharCount * sizeof(CHAR16));
  Line->Length = length;
  return EFI_SUCCESS;
}

void TruncateLineText(TextLine *Line, UINTN At) {
  // Cutting at or past the end changes nothing; a real cut keeps the capacity.
  if (At >= Line->Length) return;
  Line->Length = At;
  Line->Text[At] = 0;
}
