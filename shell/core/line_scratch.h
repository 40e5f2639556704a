// Working buffers for the stages of one command line (the trimmed text, its
// expansion, the argument block): taken when a stage starts and given back
// when it ends, so that a script loop allocates nothing for them. Given-back
// buffers wait on a short list for the next line; FreeLineScratch frees
// them (shell exit).
#pragma once
#include "firmware/uefi_base.h"

// A buffer of at least Bytes bytes (8-byte aligned), or null when out of
// memory. *CapacityBytes (optional) is its real size. The caller owns it
// until it hands it to ReturnScratch; it must not go to rt::Free.
VOID *TakeScratch(UINTN Bytes, UINTN *CapacityBytes = nullptr);
// Gives Buffer (from TakeScratch; null is ignored) back.
void ReturnScratch(VOID *Buffer);
// Frees every waiting buffer.
void FreeLineScratch();

// A character buffer of room for Characters characters (terminator
// included), from TakeScratch.
inline CHAR16 *TakeScratchText(UINTN Characters) {
  return static_cast<CHAR16 *>(TakeScratch(Characters * sizeof(CHAR16)));
}
