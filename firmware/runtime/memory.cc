// The memory primitives the compiler emits calls to.
// Built with -fno-builtin so these loops are not turned back into calls to
// themselves.
#include "image.h"

extern "C" {
__attribute__((used)) void *memset(void *Dest, int Value, UINTN Count) {
  auto *d = static_cast<UINT8 *>(Dest);
  while (Count--) *d++ = static_cast<UINT8>(Value);
  return Dest;
}

__attribute__((used)) void *memcpy(void *Dest, const void *Src, UINTN Count) {
  auto *d = static_cast<UINT8 *>(Dest);
  auto *s = static_cast<const UINT8 *>(Src);
  while (Count--) *d++ = *s++;
  return Dest;
}

__attribute__((used)) void *memmove(void *Dest, const void *Src, UINTN Count) {
  auto *d = static_cast<UINT8 *>(Dest);
  auto *s = static_cast<const UINT8 *>(Src);
  if (d < s) {
    while (Count--) *d++ = *s++;
  } else if (d > s) {
    d += Count;
    s += Count;
    while (Count--) *--d = *--s;
  }
  return Dest;
}

__attribute__((used)) int memcmp(const void *A, const void *B, UINTN Count) {
  auto *a = static_cast<const UINT8 *>(A);
  auto *b = static_cast<const UINT8 *>(B);
  for (; Count; --Count, ++a, ++b)
    if (*a != *b) return *a < *b ? -1 : 1;
  return 0;
}
}
