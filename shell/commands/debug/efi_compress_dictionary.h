// The compressor's window and its dictionary.
//
// The window holds 2 x 8192 + 256 bytes of input; the current position runs
// from 8192 to 16383 and the input is read 256 bytes ahead of it. The
// dictionary is a Patricia trie over the 256-byte strings that start at the
// last 8191 positions: inserting the current position yields the longest of
// those strings' common prefixes with the current one (at most 256 bytes),
// from the most recent position on a tie.
//
// Nodes are numbered: 0 none; 1 to 8191 branch nodes (taken from a free
// list); 8192 + c the root of the strings that start with byte c; a leaf is
// its position, 8192 to 16383 (positions of the window before the last slide
// keep their numbers: those above the current position lie 8192 lower in
// the text). The child of node q for byte c is found on the chain that
// starts at Next[q + 16 c + 16384], as the entry whose parent is q.
#pragma once
#include "firmware/uefi_base.h"

namespace efi_compress {
constexpr UINT32 kWindowBits = 13;
constexpr UINT32 kWindowSize = 1u << kWindowBits;
constexpr UINT32 kMaxMatch = 256;
constexpr UINT32 kMinMatch = 3;
constexpr UINT32 kTextSize = 2 * kWindowSize + kMaxMatch;
constexpr UINT32 kChainHeads = 3 * kWindowSize + (kWindowSize / 512 + 1) * 255 + 1;

// Lives in zero-filled pool; StartDictionary sets it up.
struct Dictionary {
  UINT8 Text[kTextSize];
  // Per branch node and root: its string length, children, most recent leaf.
  UINT8 Level[kWindowSize + 256];
  UINT16 ChildCount[kWindowSize + 256];
  UINT16 Position[kWindowSize + 256];
  // Per branch node and leaf: parent (0 when out of the trie) and the
  // neighbours on its chain (Prev of a chain's first entry is the chain's
  // head; Next of a leaf that a newer equal string replaced is that leaf).
  UINT16 Parent[2 * kWindowSize];
  UINT16 Prev[2 * kWindowSize];
  UINT16 Next[kChainHeads];
  UINT16 FreeNodes;  // first free branch node, linked through Next
  const UINT8 *Source;
  UINT32 SourceSize;
  UINT32 SourceRead;  // bytes of Source read into the window
  UINT32 Pos;         // current position in Text
  UINT32 Remainder;   // input bytes from Pos on
  // The current position's match, not clamped to Remainder: its length and
  // the leaf it ends at.
  UINT32 MatchLen;
  UINT32 MatchPos;
};

// Reads the first 8192 + 256 bytes of Source at 8192 and inserts that
// position. D is zero-filled.
void StartDictionary(Dictionary *D, const UINT8 *Source, UINT32 SourceSize);
// Moves to the next position (sliding the window at its end), deletes the
// position one window back and inserts the new one.
void AdvanceDictionary(Dictionary *D);
// Distance value of a match from leaf MatchPos for the text one position
// before D->Pos: (Pos - MatchPos - 2) modulo the window.
inline UINT32 MatchDistanceValue(const Dictionary *D, UINT32 MatchPos) {
  return (D->Pos - MatchPos - 2) & (kWindowSize - 1);
}
}  // namespace efi_compress
