// The compressor's output side: codes buffered with their frequencies, and
// blocks (three code-length tables, then the codes) written as bits, most
// significant first.
#pragma once
#include "efi_compress_huffman.h"

namespace efi_compress {
constexpr UINT32 kCharSymbols = 510;     // bytes 0-255, match lengths 3-256 as 256-509
constexpr UINT32 kPositionSymbols = 14;  // significant bits of the distance value
constexpr UINT32 kExtraSymbols = 19;     // code lengths of the character tree
// Symbol of a match of length n: n + 253.
constexpr UINT32 kMatchSymbolOffset = 253;

// Bits go to Out while they fit in Capacity; Size counts every byte written,
// whether it fitted or not.
struct BitWriter {
  UINT8 *Out;
  UINT32 Capacity;
  UINT64 Size;
  UINT32 Bits;     // the low Pending bits are not yet written
  UINT32 Pending;
};

void PutBits(BitWriter *W, UINT32 Count, UINT32 Value);
// Completes the last byte with zero bits.
void FlushBits(BitWriter *W);

// Codes of the current block. Buffer is a pool block of Capacity bytes that
// the compressor owns.
struct BlockCoder {
  UINT8 *Buffer;
  UINT32 Capacity;
  UINT32 Used;
  UINT32 FlagAt;  // the flag byte of the current group of 8 codes
  UINT32 FlagBit; // the next code's flag bit; 0 when a new group is due
  UINT32 CharFreq[2 * kCharSymbols - 1];
  UINT32 PositionFreq[2 * kPositionSymbols - 1];
  UINT32 ExtraFreq[2 * kExtraSymbols - 1];
  UINT8 CharLength[kCharSymbols];
  UINT16 CharCode[kCharSymbols];
  UINT8 PositionLength[kPositionSymbols];
  UINT16 PositionCode[kPositionSymbols];
  UINT8 ExtraLength[kExtraSymbols];
  UINT16 ExtraCode[kExtraSymbols];
  HuffmanScratch Scratch;
};

// Buffers a literal, sending the block first when the buffer is nearly full.
void PutLiteral(BlockCoder *C, BitWriter *W, UINT8 Byte);
// Buffers a match of Length (3 to 256) with its distance value (0 to 8191).
void PutMatch(BlockCoder *C, BitWriter *W, UINT32 Length, UINT32 DistanceValue);
// Writes the buffered codes as one block (also when there are none) and
// empties the buffer.
void SendBlock(BlockCoder *C, BitWriter *W);
}  // namespace efi_compress
