// The memory primitives the compiler emits calls to.
// Built with -fno-builtin so these loops are not turned back into calls to
// themselves.
#include "image.h"

extern "C" {
// Bulk copies go a word at a time where both ends share their alignment.
namespace {
// may_alias lets word loads and stores touch buffers of another type without breaking the strict
// aliasing rules.
typedef UINT64 __attribute__((may_alias)) Word;
constexpr UINTN kWord = sizeof(Word);

// XOR clears the low three bits only when both addresses sit at the same offset in a word: 0x1003
// and 0x200B both give 3.
bool SameAlignment(const void *A, const void *B) {
  return ((reinterpret_cast<UINTN>(A) ^ reinterpret_cast<UINTN>(B)) & (kWord - 1)) == 0;
}
bool Aligned(const void *P) { return (reinterpret_cast<UINTN>(P) & (kWord - 1)) == 0; }

void CopyForward(UINT8 *d, const UINT8 *s, UINTN Count) {
  // Aligning takes at most 7 of these 16 or more bytes, so Count cannot wrap and a whole word
  // remains.
  if (Count >= 2 * kWord && SameAlignment(d, s)) {
    while (!Aligned(d)) {
      *d++ = *s++;
      --Count;
    }
    for (; Count >= kWord; Count -= kWord, d += kWord, s += kWord)
      *reinterpret_cast<Word *>(d) = *reinterpret_cast<const Word *>(s);
  }
  while (Count--) *d++ = *s++;
}

// Runs from the end down, so a destination that overlaps above the source does not overwrite bytes
// still to be read.
void CopyBackward(UINT8 *d, const UINT8 *s, UINTN Count) {
  d += Count;
  s += Count;
  if (Count >= 2 * kWord && SameAlignment(d, s)) {
    while (!Aligned(d)) {
      *--d = *--s;
      --Count;
    }
    for (; Count >= kWord; Count -= kWord) {
      d -= kWord;
      s -= kWord;
      *reinterpret_cast<Word *>(d) = *reinterpret_cast<const Word *>(s);
    }
  }
  while (Count--) *--d = *--s;
}
}  // namespace

__attribute__((used)) void *memset(void *Dest, int Value, UINTN Count) {
  auto *d = static_cast<UINT8 *>(Dest);
  const UINT8 byte = static_cast<UINT8>(Value);
  if (Count >= 2 * kWord) {
    while (!Aligned(d)) {
      *d++ = byte;
      --Count;
    }
    // The multiplication repeats the byte in each lane: 0xAB becomes 0xABABABABABABABAB.
    const Word word = 0x0101010101010101ull * byte;
    for (; Count >= kWord; Count -= kWord, d += kWord) *reinterpret_cast<Word *>(d) = word;
  }
  while (Count--) *d++ = byte;
  return Dest;
}

__attribute__((used)) void *memcpy(void *Dest, const void *Src, UINTN Count) {
  CopyForward(static_cast<UINT8 *>(Dest), static_cast<const UINT8 *>(Src), Count);
  return Dest;
}

__attribute__((used)) void *memmove(void *Dest, const void *Src, UINTN Count) {
  auto *d = static_cast<UINT8 *>(Dest);
  auto *s = static_cast<const UINT8 *>(Src);
  // Overlap decides the direction; equal pointers need no copy.
  if (d < s) CopyForward(d, s, Count);
  else if (d > s) CopyBackward(d, s, Count);
  return Dest;
}

__attribute__((used)) int memcmp(const void *A, const void *B, UINTN Count) {
  auto *a = static_cast<const UINT8 *>(A);
  auto *b = static_cast<const UINT8 *>(B);
  // Bytes compare as unsigned, so 0x80 ranks above 0x7F; a zero Count yields 0.
  for (; Count; --Count, ++a, ++b)
    if (*a != *b) return *a < *b ? -1 : 1;
  return 0;
}
}
