// Huffman codes: a min-heap by frequency, leaf depths limited to 16 by moving
// codes between depths until the Kraft sum is exact, canonical code values.
#include "efi_compress_huffman.h"

namespace efi_compress {
namespace {
void SiftDown(UINT16 *Heap, UINT32 Size, const UINT32 *Freq, UINT32 At) {
  const UINT16 item = Heap[At];
  for (UINT32 j = 2 * At; j <= Size; j = 2 * At) {
    if (j < Size && Freq[Heap[j]] > Freq[Heap[j + 1]]) ++j;
    if (Freq[item] <= Freq[Heap[j]]) break;
    Heap[At] = Heap[j];
    At = j;
  }
  Heap[At] = item;
}

// Depth counts per length (depths past 16 counted at 16), repaired so that
// the lengths form a complete code; then the lengths, deepest to the leaves
// taken first.
void AssignLengths(UINT32 Count, UINT32 Root, UINT32 Leaves, UINT8 *Lengths, HuffmanScratch *S) {
  UINT32 perLength[kMaxCodeLength + 1] = {};
  S->Depth[Root] = 0;
  for (UINT32 k = Root; k >= Count; --k) {
    S->Depth[S->Left[k]] = S->Depth[S->Right[k]] = static_cast<UINT16>(S->Depth[k] + 1);
  }
  for (UINT32 i = 0; i < Leaves; ++i) {
    const UINT32 d = S->Depth[S->Order[i]];
    ++perLength[d < kMaxCodeLength ? d : kMaxCodeLength];
  }
  UINT32 kraft = 0;
  for (UINT32 d = 1; d <= kMaxCodeLength; ++d) kraft += perLength[d] << (kMaxCodeLength - d);
  for (; kraft != (1u << kMaxCodeLength); --kraft) {
    --perLength[kMaxCodeLength];
    for (UINT32 d = kMaxCodeLength - 1; d > 0; --d) {
      if (perLength[d] != 0) {
        --perLength[d];
        perLength[d + 1] += 2;
        break;
      }
    }
  }
  UINT32 next = 0;
  for (UINT32 d = kMaxCodeLength; d > 0; --d) {
    for (UINT32 n = perLength[d]; n > 0; --n) Lengths[S->Order[next++]] = static_cast<UINT8>(d);
  }
}

void AssignCodes(UINT32 Count, const UINT8 *Lengths, UINT16 *Codes) {
  UINT32 perLength[kMaxCodeLength + 1] = {};
  for (UINT32 i = 0; i < Count; ++i) ++perLength[Lengths[i]];
  UINT16 first[kMaxCodeLength + 2];
  first[1] = 0;
  for (UINT32 d = 1; d <= kMaxCodeLength; ++d)
    first[d + 1] = static_cast<UINT16>((first[d] + perLength[d]) << 1);
  for (UINT32 i = 0; i < Count; ++i) {
    if (Lengths[i] != 0) Codes[i] = first[Lengths[i]]++;
  }
}
}  // namespace

UINT32 BuildHuffmanCode(UINT32 Count, UINT32 *Freq, UINT8 *Lengths, UINT16 *Codes,
                        HuffmanScratch *S) {
  UINT32 size = 0;
  S->Heap[1] = 0;
  for (UINT32 i = 0; i < Count; ++i) {
    Lengths[i] = 0;
    if (Freq[i] != 0) S->Heap[++size] = static_cast<UINT16>(i);
  }
  if (size < 2) {
    Codes[S->Heap[1]] = 0;
    return S->Heap[1];
  }
  for (UINT32 i = size / 2; i >= 1; --i) SiftDown(S->Heap, size, Freq, i);
  UINT32 leaves = 0, node = Count;
  do {
    const UINT32 a = S->Heap[1];
    if (a < Count) S->Order[leaves++] = static_cast<UINT16>(a);
    S->Heap[1] = S->Heap[size--];
    SiftDown(S->Heap, size, Freq, 1);
    const UINT32 b = S->Heap[1];
    if (b < Count) S->Order[leaves++] = static_cast<UINT16>(b);
    Freq[node] = Freq[a] + Freq[b];
    S->Left[node] = static_cast<UINT16>(a);
    S->Right[node] = static_cast<UINT16>(b);
    S->Heap[1] = static_cast<UINT16>(node);
    SiftDown(S->Heap, size, Freq, 1);
    ++node;
  } while (size > 1);
  const UINT32 root = node - 1;
  AssignLengths(Count, root, leaves, Lengths, S);
  AssignCodes(Count, Lengths, Codes);
  return root;
}
}  // namespace efi_compress
