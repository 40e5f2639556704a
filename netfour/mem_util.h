// Byte copies and fills; the compiler lowers these to the image runtime's (or
// the host C library's) memcpy/memset/memcmp.
#pragma once
#include "firmware/uefi_base.h"

inline void CopyBytes(void *Dest, const void *Src, UINTN Count) { __builtin_memcpy(Dest, Src, Count); }
inline void MoveBytes(void *Dest, const void *Src, UINTN Count) { __builtin_memmove(Dest, Src, Count); }
inline void ZeroBytes(void *Dest, UINTN Count) { __builtin_memset(Dest, 0, Count); }
inline bool SameBytes(const void *A, const void *B, UINTN Count) { return __builtin_memcmp(A, B, Count) == 0; }
