// Length-limited Huffman codes for the compressor's three alphabets.
#pragma once
#include "firmware/uefi_base.h"

namespace efi_compress {
constexpr UINT32 kMaxSymbols = 510;
constexpr UINT32 kMaxCodeLength = 16;

struct HuffmanScratch {
  UINT16 Heap[kMaxSymbols + 1];  // 1-based
  UINT16 Left[2 * kMaxSymbols], Right[2 * kMaxSymbols];
  UINT16 Depth[2 * kMaxSymbols];
  UINT16 Order[kMaxSymbols];  // leaves in the order the heap gave them up
};

// Builds the code of Count symbols (at most kMaxSymbols) from their
// frequencies: Freq has 2 x Count - 1 entries, those past Count are
// overwritten. With fewer than two used symbols, returns that symbol (or 0)
// and every length is 0; otherwise returns a number >= Count, and Lengths
// (at most 16) and Codes hold a complete canonical code.
UINT32 BuildHuffmanCode(UINT32 Count, UINT32 *Freq, UINT8 *Lengths, UINT16 *Codes,
                        HuffmanScratch *Scratch);
}  // namespace efi_compress
