// The window and its Patricia trie (see efi_compress_dictionary.h).
#include "efi_compress_dictionary.h"

namespace efi_compress {
namespace {
constexpr UINT32 kNone = 0;
constexpr UINT32 kRoots = kWindowSize;  // root of byte c: kRoots + c

bool IsLeaf(UINT32 Node) { return Node >= kWindowSize; }
bool IsBranch(UINT32 Node) { return Node < kWindowSize; }

// Offset in Text of the string at leaf Leaf.
UINT32 TextOffset(const Dictionary *D, UINT32 Leaf) {
  return Leaf <= D->Pos ? Leaf : Leaf - kWindowSize;
}

UINT32 ChainHead(UINT32 Node, UINT8 Byte) {
  return Node + (static_cast<UINT32>(Byte) << (kWindowBits - 9)) + 2 * kWindowSize;
}

UINT32 FindChild(const Dictionary *D, UINT32 Node, UINT8 Byte) {
  UINT32 r = D->Next[ChainHead(Node, Byte)];
  while (r != kNone && D->Parent[r] != Node) r = D->Next[r];
  return r;
}

void AddChild(Dictionary *D, UINT32 Node, UINT8 Byte, UINT32 Child) {
  const UINT32 head = ChainHead(Node, Byte);
  const UINT32 first = D->Next[head];
  D->Next[head] = static_cast<UINT16>(Child);
  D->Prev[Child] = static_cast<UINT16>(head);
  D->Next[Child] = static_cast<UINT16>(first);
  if (first != kNone) D->Prev[first] = static_cast<UINT16>(Child);
  D->Parent[Child] = static_cast<UINT16>(Node);
  ++D->ChildCount[Node];
}

void Unchain(Dictionary *D, UINT32 Node) {
  const UINT32 prev = D->Prev[Node], next = D->Next[Node];
  D->Next[prev] = static_cast<UINT16>(next);
  if (next != kNone) D->Prev[next] = static_cast<UINT16>(prev);
}

// New takes Old's place under Old's parent; Old leaves the trie.
void TakePlace(Dictionary *D, UINT32 Old, UINT32 New) {
  const UINT32 prev = D->Prev[Old], next = D->Next[Old];
  D->Next[prev] = static_cast<UINT16>(New);
  D->Prev[New] = static_cast<UINT16>(prev);
  D->Next[New] = static_cast<UINT16>(next);
  if (next != kNone) D->Prev[next] = static_cast<UINT16>(New);
  D->Parent[New] = D->Parent[Old];
  D->Parent[Old] = kNone;
}

// Puts a branch node at Level on the edge to Child (whose string is at
// ChildText) with the current position as its other child.
void SplitEdge(Dictionary *D, UINT32 Child, UINT32 Level, const UINT8 *ChildText) {
  const UINT32 node = D->FreeNodes;
  D->FreeNodes = D->Next[node];
  TakePlace(D, Child, node);
  D->Level[node] = static_cast<UINT8>(Level);
  D->Position[node] = static_cast<UINT16>(D->Pos);
  D->ChildCount[node] = 0;
  AddChild(D, node, ChildText[Level], Child);
  AddChild(D, node, D->Text[D->Pos + Level], D->Pos);
}

// Removes the leaf of the position one window back (the leaf numbered as the
// current position), if it is still in the trie. A branch node left with one
// child gives its place to that child.
void DeleteOldest(Dictionary *D) {
  const UINT32 leaf = D->Pos;
  const UINT32 q = D->Parent[leaf];
  if (q == kNone) return;
  Unchain(D, leaf);
  D->Parent[leaf] = kNone;
  if (--D->ChildCount[q] > 1 || !IsBranch(q)) return;
  // The node's most recent leaf is not the oldest one: it lies under the
  // remaining child.
  const UINT8 *text = D->Text + TextOffset(D, D->Position[q]);
  const UINT32 child = FindChild(D, q, text[D->Level[q]]);
  Unchain(D, child);
  TakePlace(D, q, child);
  D->Next[q] = D->FreeNodes;
  D->FreeNodes = static_cast<UINT16>(q);
}

// Inserts the current position, setting MatchLen and MatchPos. Every node
// passed is stamped with the position, so each node's Position stays its most
// recent leaf.
void InsertCurrent(Dictionary *D) {
  const UINT32 pos = D->Pos;
  const UINT8 *s = D->Text + pos;
  UINT32 q, known = 0;
  if (D->MatchLen >= 4) {
    // The previous position matched MatchLen bytes at MatchPos, so this one
    // matches MatchLen - 1 bytes of the next position's string: start from
    // the deepest node on that leaf's path above that length.
    known = D->MatchLen - 1;
    UINT32 r = D->MatchPos + 1 < 2 * kWindowSize ? D->MatchPos + 1 : kWindowSize;
    while (D->Parent[r] == kNone) r = D->Next[r];  // replaced by an equal string
    q = D->Parent[r];
    while (D->Level[q] > known) q = D->Parent[q];
    for (UINT32 t = q; IsBranch(t);) {
      t = D->Parent[t];
      D->Position[t] = static_cast<UINT16>(pos);
    }
  } else {
    q = kRoots + s[0];
    if (D->ChildCount[q] == 0) {
      D->Position[q] = static_cast<UINT16>(pos);
      AddChild(D, q, s[1], pos);
      D->MatchLen = 0;
      return;
    }
  }
  for (;;) {
    const UINT32 level = D->Level[q];
    const UINT32 r = FindChild(D, q, s[level]);
    const UINT32 latest = D->Position[q];
    D->Position[q] = static_cast<UINT16>(pos);
    if (r == kNone) {
      AddChild(D, q, s[level], pos);
      D->MatchLen = level;
      D->MatchPos = latest;
      return;
    }
    const UINT32 end = IsLeaf(r) ? kMaxMatch : D->Level[r];
    const UINT32 at = IsLeaf(r) ? r : D->Position[r];
    const UINT8 *t = D->Text + TextOffset(D, at);
    UINT32 k = level + 1 > known ? level + 1 : known;
    while (k < end && s[k] == t[k]) ++k;
    if (k < end) {
      SplitEdge(D, r, k, t);
      D->MatchLen = k;
      D->MatchPos = at;
      return;
    }
    if (IsLeaf(r)) {
      // 256 equal bytes: the new leaf replaces the old one, which points on
      // to it for a later start from its successor.
      TakePlace(D, r, pos);
      D->Next[r] = static_cast<UINT16>(pos);
      D->MatchLen = kMaxMatch;
      D->MatchPos = r;
      return;
    }
    q = r;
  }
}

void Fill(Dictionary *D, UINT32 At, UINT32 Count) {
  UINT32 n = D->SourceSize - D->SourceRead;
  if (n > Count) n = Count;
  __builtin_memcpy(D->Text + At, D->Source + D->SourceRead, n);
  D->SourceRead += n;
  D->Remainder += n;
}
}  // namespace

void StartDictionary(Dictionary *D, const UINT8 *Source, UINT32 SourceSize) {
  for (UINT32 c = 0; c < 256; ++c) D->Level[kRoots + c] = 1;
  for (UINT32 i = 1; i < kWindowSize - 1; ++i) D->Next[i] = static_cast<UINT16>(i + 1);
  D->FreeNodes = 1;
  D->Source = Source;
  D->SourceSize = SourceSize;
  D->Pos = kWindowSize;
  Fill(D, kWindowSize, kWindowSize + kMaxMatch);
  InsertCurrent(D);
}

void AdvanceDictionary(Dictionary *D) {
  --D->Remainder;
  if (++D->Pos == 2 * kWindowSize) {
    __builtin_memmove(D->Text, D->Text + kWindowSize, kWindowSize + kMaxMatch);
    Fill(D, kWindowSize + kMaxMatch, kWindowSize);
    D->Pos = kWindowSize;
  }
  DeleteOldest(D);
  InsertCurrent(D);
}
}  // namespace efi_compress
