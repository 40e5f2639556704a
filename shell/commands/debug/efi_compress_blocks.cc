// Buffered codes and the block writer (see efi_compress_blocks.h).
#include "efi_compress_blocks.h"

namespace efi_compress {
namespace {
constexpr UINT32 kCharCountBits = 9;
constexpr UINT32 kExtraCountBits = 5;
constexpr UINT32 kPositionCountBits = 4;
// A group of 8 codes takes at most its flag byte and 8 x 3 bytes.
constexpr UINT32 kGroupBytes = 1 + 8 * 3;

UINT32 SignificantBits(UINT32 Value) {
  UINT32 n = 0;
  for (; Value != 0; Value >>= 1) ++n;
  return n;
}

void StartCode(BlockCoder *C, BitWriter *W) {
  if (C->FlagBit != 0) return;
  if (C->Capacity - C->Used < kGroupBytes) SendBlock(C, W);
  C->FlagAt = C->Used++;
  C->Buffer[C->FlagAt] = 0;
  C->FlagBit = 0x80;
}

// The lengths of a position or extra tree: their count, then each as 3 bits
// up to 6, longer ones as 7 in 3 bits and one 1 bit per step past 7 ending in
// a 0 bit. With ZeroRunAfter, the lengths after that many that are zero
// (at most up to the sixth) are skipped and their number written in 2 bits.
void WriteTreeLengths(BitWriter *W, const UINT8 *Lengths, UINT32 Count, UINT32 CountBits,
                      UINT32 ZeroRunAfter) {
  UINT32 n = Count;
  while (n > 0 && Lengths[n - 1] == 0) --n;
  PutBits(W, CountBits, n);
  for (UINT32 i = 0; i < n;) {
    const UINT32 k = Lengths[i++];
    if (k <= 6) PutBits(W, 3, k);
    else PutBits(W, k - 3, (1u << (k - 3)) - 2);
    if (i == ZeroRunAfter) {
      UINT32 j = i;
      while (j < 6 && j < n && Lengths[j] == 0) ++j;
      PutBits(W, 2, j - i);
      i = j;
    }
  }
}

UINT32 UsedCharLengths(const BlockCoder *C) {
  UINT32 n = kCharSymbols;
  while (n > 0 && C->CharLength[n - 1] == 0) --n;
  return n;
}

// Frequencies of the extra alphabet over the character code lengths: a
// length k is symbol k + 2; runs of zeros are symbols 0 (one zero), 1 (3 to
// 18 zeros) and 2 (20 or more).
void CountExtraFrequencies(BlockCoder *C) {
  for (UINT32 &f : C->ExtraFreq) f = 0;
  const UINT32 n = UsedCharLengths(C);
  for (UINT32 i = 0; i < n;) {
    const UINT32 k = C->CharLength[i++];
    if (k != 0) {
      ++C->ExtraFreq[k + 2];
      continue;
    }
    UINT32 run = 1;
    for (; i < n && C->CharLength[i] == 0; ++i) ++run;
    if (run <= 2) C->ExtraFreq[0] += run;
    else if (run <= 18) ++C->ExtraFreq[1];
    else if (run == 19) ++C->ExtraFreq[0], ++C->ExtraFreq[1];
    else ++C->ExtraFreq[2];
  }
}

void PutExtra(const BlockCoder *C, BitWriter *W, UINT32 Symbol) {
  PutBits(W, C->ExtraLength[Symbol], C->ExtraCode[Symbol]);
}

void WriteCharLengths(const BlockCoder *C, BitWriter *W) {
  const UINT32 n = UsedCharLengths(C);
  PutBits(W, kCharCountBits, n);
  for (UINT32 i = 0; i < n;) {
    const UINT32 k = C->CharLength[i++];
    if (k != 0) {
      PutExtra(C, W, k + 2);
      continue;
    }
    UINT32 run = 1;
    for (; i < n && C->CharLength[i] == 0; ++i) ++run;
    if (run <= 2) {
      for (UINT32 r = 0; r < run; ++r) PutExtra(C, W, 0);
    } else if (run <= 18) {
      PutExtra(C, W, 1);
      PutBits(W, 4, run - 3);
    } else if (run == 19) {
      PutExtra(C, W, 0);
      PutExtra(C, W, 1);
      PutBits(W, 4, 15);
    } else {
      PutExtra(C, W, 2);
      PutBits(W, kCharCountBits, run - 20);
    }
  }
}

void PutDistance(const BlockCoder *C, BitWriter *W, UINT32 Value) {
  const UINT32 bits = SignificantBits(Value);
  PutBits(W, C->PositionLength[bits], C->PositionCode[bits]);
  if (bits > 1) PutBits(W, bits - 1, Value & ((1u << (bits - 1)) - 1));
}
}  // namespace

void PutBits(BitWriter *W, UINT32 Count, UINT32 Value) {
  W->Bits = (W->Bits << Count) | Value;
  W->Pending += Count;
  while (W->Pending >= 8) {
    W->Pending -= 8;
    if (W->Size < W->Capacity) W->Out[W->Size] = static_cast<UINT8>(W->Bits >> W->Pending);
    ++W->Size;
  }
  W->Bits &= (1u << W->Pending) - 1;
}

void FlushBits(BitWriter *W) {
  if (W->Pending != 0) PutBits(W, 8 - W->Pending, 0);
}

void PutLiteral(BlockCoder *C, BitWriter *W, UINT8 Byte) {
  StartCode(C, W);
  C->Buffer[C->Used++] = Byte;
  ++C->CharFreq[Byte];
  C->FlagBit >>= 1;
}

void PutMatch(BlockCoder *C, BitWriter *W, UINT32 Length, UINT32 DistanceValue) {
  StartCode(C, W);
  C->Buffer[C->FlagAt] |= static_cast<UINT8>(C->FlagBit);
  C->Buffer[C->Used++] = static_cast<UINT8>(Length + kMatchSymbolOffset - 256);
  C->Buffer[C->Used++] = static_cast<UINT8>(DistanceValue >> 8);
  C->Buffer[C->Used++] = static_cast<UINT8>(DistanceValue);
  ++C->CharFreq[Length + kMatchSymbolOffset];
  ++C->PositionFreq[SignificantBits(DistanceValue)];
  C->FlagBit >>= 1;
}

void SendBlock(BlockCoder *C, BitWriter *W) {
  const UINT32 root = BuildHuffmanCode(kCharSymbols, C->CharFreq, C->CharLength, C->CharCode, &C->Scratch);
  const UINT32 codes = C->CharFreq[root];  // a tree's root holds the sum
  PutBits(W, 16, codes);
  if (root >= kCharSymbols) {
    CountExtraFrequencies(C);
    const UINT32 extra = BuildHuffmanCode(kExtraSymbols, C->ExtraFreq, C->ExtraLength, C->ExtraCode, &C->Scratch);
    if (extra >= kExtraSymbols) {
      WriteTreeLengths(W, C->ExtraLength, kExtraSymbols, kExtraCountBits, 3);
    } else {
      PutBits(W, kExtraCountBits, 0);
      PutBits(W, kExtraCountBits, extra);
    }
    WriteCharLengths(C, W);
  } else {
    PutBits(W, kExtraCountBits, 0);
    PutBits(W, kExtraCountBits, 0);
    PutBits(W, kCharCountBits, 0);
    PutBits(W, kCharCountBits, root);
  }
  const UINT32 position =
      BuildHuffmanCode(kPositionSymbols, C->PositionFreq, C->PositionLength, C->PositionCode, &C->Scratch);
  if (position >= kPositionSymbols) {
    WriteTreeLengths(W, C->PositionLength, kPositionSymbols, kPositionCountBits, 0);
  } else {
    PutBits(W, kPositionCountBits, 0);
    PutBits(W, kPositionCountBits, position);
  }
  UINT32 at = 0, flags = 0;
  for (UINT32 i = 0; i < codes; ++i) {
    flags = (i % 8 == 0) ? C->Buffer[at++] : flags << 1;
    if (flags & 0x80) {
      const UINT32 symbol = C->Buffer[at] + 256u;
      PutBits(W, C->CharLength[symbol], C->CharCode[symbol]);
      PutDistance(C, W, (static_cast<UINT32>(C->Buffer[at + 1]) << 8) | C->Buffer[at + 2]);
      at += 3;
    } else {
      const UINT32 symbol = C->Buffer[at++];
      PutBits(W, C->CharLength[symbol], C->CharCode[symbol]);
    }
  }
  for (UINT32 i = 0; i < kCharSymbols; ++i) C->CharFreq[i] = 0;
  for (UINT32 i = 0; i < kPositionSymbols; ++i) C->PositionFreq[i] = 0;
  C->Used = 0;
  C->FlagBit = 0;
}
}  // namespace efi_compress
