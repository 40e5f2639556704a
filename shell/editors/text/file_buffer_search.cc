// Search and replace in the text editor's document. Line texts may hold NULs
// of their own, so matching goes by length, never by terminator.
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "shell/editors/text/file_buffer.h"
#include "shell/messages/message_tokens.h"
#include "shell/services/text_util.h"

namespace {

// Index of the first match of Pattern (Count characters, at least 1) in
// Line at or after From; Line->Length when there is none.
UINTN FindInLine(const TextLine *Line, UINTN From, const CHAR16 *Pattern, UINTN Count) {
  // Without this check, Length - Count below would wrap for a pattern longer than the line.
  if (Count > Line->Length) return Line->Length;
  // Last index where a whole match still fits: Length 5 and Count 2 give 3, so a From of 4 skips
  // the loop and returns 5, the "none" value.
  const UINTN last = Line->Length - Count;
  for (UINTN i = From; i <= last; ++i) {
    if (Line->Text[i] != Pattern[0]) continue;
    UINTN k = 1;
    while (k < Count && Line->Text[i + k] == Pattern[k]) ++k;
    if (k == Count) return i;
  }
  return Line->Length;
}

// Sets the status message and returns the code together, so a caller can end with one return.
EFI_STATUS NotFound(FileBuffer *Buffer) {
  SetBufferStatus(Buffer, Debug1Msg::STR_EDIT_SEARCH_NOT_FOUND);
  return EFI_NOT_FOUND;
}

// Replaces every match at or after From in Line, scanning the original text
// only. *Count gets the matches; the line is unchanged on failure.
EFI_STATUS ReplaceAllInLine(TextLine *Line, UINTN From, const CHAR16 *Pattern, UINTN PatternLength,
                            const CHAR16 *Replacement, UINTN ReplacementLength, UINTN *Count) {
  *Count = 0;
  // The first pass only counts, so that the new block can be sized exactly. Each scan resumes
  // behind the previous match, so matches never overlap: "aa" in "aaa" counts once.
  UINTN matches = 0;
  for (UINTN at = FindInLine(Line, From, Pattern, PatternLength); at < Line->Length;
       at = FindInLine(Line, at + PatternLength, Pattern, PatternLength))
    ++matches;
  if (matches == 0) return EFI_SUCCESS;
  // Length - matches * PatternLength + matches * ReplacementLength, checked.
  UINTN kept = Line->Length - matches * PatternLength;
  UINTN added = 0;
  if (__builtin_mul_overflow(matches, ReplacementLength, &added)) return EFI_OUT_OF_RESOURCES;
  UINTN length = 0;
  // The upper bound keeps length + 1 characters, the NUL included, from overflowing when turned
  // into bytes.
  if (__builtin_add_overflow(kept, added, &length) || length >= ~static_cast<UINTN>(0) / sizeof(CHAR16))
    return EFI_OUT_OF_RESOURCES;
  OwnedPool<CHAR16> text = AllocateOwned<CHAR16>(length + 1);
  if (!text) return EFI_OUT_OF_RESOURCES;
  // out is the write index in the new text, copied the first index of the old text not yet carried
  // over. Replacing "-" by "+=" in "a-b-c" gives length 3 + 4 = 7: after the match at 1, out is 3
  // and copied 2; after the match at 3, out is 6 and copied 4; the tail "c" brings out to 7.
  UINTN out = 0, copied = 0;
  for (UINTN at = FindInLine(Line, From, Pattern, PatternLength); at < Line->Length;
       at = FindInLine(Line, at + PatternLength, Pattern, PatternLength)) {
    __builtin_memcpy(text.get() + out, Line->Text + copied, (at - copied) * sizeof(CHAR16));
    out += at - copied;
    __builtin_memcpy(text.get() + out, Replacement, ReplacementLength * sizeof(CHAR16));
    out += ReplacementLength;
    copied = at + PatternLength;
  }
  __builtin_memcpy(text.get() + out, Line->Text + copied, (Line->Length - copied) * sizeof(CHAR16));
  out += Line->Length - copied;
  text[out] = 0;
  // Every failure has returned by now, and the old text has been read for the last time, so it can
  // be freed.
  rt::Free(Line->Text);
  Line->Text = text.release();
  // Capacity leaves out the terminator, for which the block has one more character.
  Line->Length = Line->Capacity = length;
  *Count = matches;
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS SearchFromCursor(FileBuffer *Buffer, const CHAR16 *Pattern, UINTN Offset) {
  UINTN count = StrLen(Pattern);
  if (count == 0) return EFI_INVALID_PARAMETER;
  TextLine *line = Buffer->ActiveLine;
  UINTN row = Buffer->CursorPos.Row;
  UINTN from = Buffer->CursorPos.Column - 1;
  // Columns count from 1, indexes from 0. Offset is compared with what is left of the line, so the
  // sum cannot wrap: in a line of 10 at column 4, an Offset of 8 exceeds the remaining 7 and the
  // search goes on with the next line.
  from = Offset > line->Length - from ? line->Length : from + Offset;
  // Only the first line starts at the cursor, later ones at index 0. The search stops at the end
  // of the document without wrapping round, and a match never spans two lines.
  for (; line; line = NextLine(Buffer, line), ++row, from = 0) {
    UINTN at = FindInLine(line, from, Pattern, count);
    if (at < line->Length) {
      Buffer->ActiveLine = line;
      Buffer->CursorPos = {row, at + 1};
      return EFI_SUCCESS;
    }
  }
  return NotFound(Buffer);
}

EFI_STATUS ReplaceAtCursor(FileBuffer *Buffer, const CHAR16 *Pattern, const CHAR16 *Replacement) {
  UINTN count = StrLen(Pattern);
  if (count == 0 || !Replacement) return EFI_INVALID_PARAMETER;
  TextLine *line = Buffer->ActiveLine;
  UINTN at = Buffer->CursorPos.Column - 1;
  if (FindInLine(line, at, Pattern, count) != at) return NotFound(Buffer);
  if (RefusedReadOnly(Buffer)) return EFI_WRITE_PROTECTED;
  UINTN length = StrLen(Replacement);
  EFI_STATUS status = ReplaceLineText(line, at, count, Replacement, length);
  if (EFI_ERROR(status)) return status;
  // The cursor goes behind the inserted text, so a search from there does not find the pattern
  // inside the replacement.
  Buffer->CursorPos.Column += length;
  Buffer->Modified = TRUE;
  Buffer->RefreshLine = TRUE;
  return EFI_SUCCESS;
}

EFI_STATUS ReplaceAllFromCursor(FileBuffer *Buffer, const CHAR16 *Pattern,
                                const CHAR16 *Replacement, UINTN *Count) {
  if (Count) *Count = 0;
  UINTN patternLength = StrLen(Pattern);
  if (patternLength == 0 || !Replacement) return EFI_INVALID_PARAMETER;
  if (RefusedReadOnly(Buffer)) return EFI_WRITE_PROTECTED;
  UINTN replacementLength = StrLen(Replacement);
  UINTN total = 0;
  UINTN from = Buffer->CursorPos.Column - 1;
  // The cursor is not moved. Text before it stays as it is, so its column remains within the line
  // even when the rest shrinks.
  for (TextLine *line = Buffer->ActiveLine; line; line = NextLine(Buffer, line), from = 0) {
    UINTN replaced = 0;
    EFI_STATUS status =
        ReplaceAllInLine(line, from, Pattern, patternLength, Replacement, replacementLength, &replaced);
    total += replaced;
    // Set line by line, before the status is looked at: when a later line runs out of memory, the
    // lines already replaced stay replaced and the document has changed.
    if (replaced) Buffer->Modified = TRUE;
    if (EFI_ERROR(status)) {
      if (Count) *Count = total;
      Buffer->RefreshAll = TRUE;
      return status;
    }
  }
  if (Count) *Count = total;
  if (total == 0) return NotFound(Buffer);
  Buffer->RefreshAll = TRUE;
  return EFI_SUCCESS;
}
