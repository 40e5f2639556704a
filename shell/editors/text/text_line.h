// One line of the text editor's document: 16-bit characters with the line
// ending it was read with. Lines live in a FileBuffer's list (the list owns
// them) or, cut, in the editor's clipboard.
#pragma once
#include "firmware/uefi_base.h"
#include "firmware/runtime/list.h"

// The bytes 'e' 'e' 'l' 'l' in memory order.
constexpr UINT32 kTextLineTag = 0x6C6C6565u;

// How a line ended in the file. Default: no terminator of its own (the last
// line, or a line made by the editor); saving gives it the one before it.
enum class LineEnding : UINT8 { Default = 0, Lf = 1, Cr = 2, CrLf = 3, LfCr = 4 };

struct TextLine {
  UINT32 Tag;         // kTextLineTag
  ListEntry Link;
  CHAR16 *Text;       // Capacity + 1 characters; Text[Length] is 0. May hold
                      // NULs of its own: Length, not the terminator, counts.
  UINTN Length;
  UINTN Capacity;
  LineEnding Ending;
};

inline TextLine *TextLineOf(ListEntry *Link) { return LIST_RECORD(Link, TextLine, Link); }
inline const TextLine *TextLineOf(const ListEntry *Link) {
  return LIST_RECORD(const_cast<ListEntry *>(Link), TextLine, Link);
}

// A new unlinked line holding Length characters of Text (Text may be null
// when Length is 0) with room for Capacity (at least Length). The caller
// owns it (FreeTextLine) until it links it into a list. Null when out of
// memory or when the sizes overflow.
TextLine *CreateTextLine(const CHAR16 *Text, UINTN Length, UINTN Capacity, LineEnding Ending);
// A copy of Line, unlinked and the caller's; null when out of memory.
TextLine *CopyTextLine(const TextLine *Line);
// Frees an unlinked line (null is fine).
void FreeTextLine(TextLine *Line);
// Unlinks and frees every line of the list; the head is left empty.
void FreeTextLines(ListEntry *Head);
// Moves every line of From to the end of To; From is left empty.
void MoveTextLines(ListEntry *To, ListEntry *From);

// Inserts Count characters of Chars at index At (0 to Length), growing the
// buffer to at least 8 characters more than it had when it is full.
// EFI_OUT_OF_RESOURCES leaves the line unchanged. Chars must not point into
// the line itself.
EFI_STATUS InsertLineText(TextLine *Line, UINTN At, const CHAR16 *Chars, UINTN Count);
// Removes Count characters from index At (clipped to the line).
void DeleteLineText(TextLine *Line, UINTN At, UINTN Count);
// Replaces Count characters at At (At + Count <= Length, else
// EFI_INVALID_PARAMETER) by CharCount characters of Chars, growing as
// InsertLineText. Chars must not point into the line itself.
EFI_STATUS ReplaceLineText(TextLine *Line, UINTN At, UINTN Count, const CHAR16 *Chars,
                           UINTN CharCount);
// Cuts the line at index At (0 to Length): Length becomes At.
void TruncateLineText(TextLine *Line, UINTN At);
