/*
 * Hands out pool blocks with a small header in front and keeps returned ones on a linked list, so
 * a request searches that list before it allocates. Callers hold the address just behind the
 * header, and the header is found again from it on return. The list and its count are shared by
 * all three calls and change together.
 */
#include "shell/core/line_scratch.h"

#include "firmware/runtime/image.h"

namespace {

struct ScratchHeader {
  ScratchHeader *Next;
  UINTN Capacity;  // bytes behind the header
};
static_assert(sizeof(ScratchHeader) % 8 == 0);

// Lines nest (scripts, pipes), so a few buffers are in use at once; larger
// buffers than kKeepBytes go back to the pool at once.
constexpr UINTN kKeepCount = 16;
constexpr UINTN kKeepBytes = 16 * 1024;
constexpr UINTN kSmallest = 512;

ScratchHeader *Waiting;
UINTN WaitingCount;

ScratchHeader *HeaderOf(VOID *Buffer) { return static_cast<ScratchHeader *>(Buffer) - 1; }

}  // namespace

VOID *TakeScratch(UINTN Bytes, UINTN *CapacityBytes) {
  for (ScratchHeader **at = &Waiting; *at; at = &(*at)->Next) {
    ScratchHeader *h = *at;
    if (h->Capacity < Bytes) continue;
    *at = h->Next;
    --WaitingCount;
    if (CapacityBytes) *CapacityBytes = h->Capacity;
    return h + 1;
  }
  // A request of 513 bytes becomes 520. One near the top of the range wraps to a small value,
  // which the next test refuses.
  UINTN capacity = Bytes < kSmallest ? kSmallest : (Bytes + 7) & ~static_cast<UINTN>(7);
  if (capacity < Bytes || capacity > ~static_cast<UINTN>(0) - sizeof(ScratchHeader)) return nullptr;
  auto *h = static_cast<ScratchHeader *>(rt::Allocate(sizeof(ScratchHeader) + capacity));
  if (!h) return nullptr;
  h->Next = nullptr;
  h->Capacity = capacity;
  if (CapacityBytes) *CapacityBytes = capacity;
  return h + 1;
}

void ReturnScratch(VOID *Buffer) {
  if (!Buffer) return;
  ScratchHeader *h = HeaderOf(Buffer);
  if (WaitingCount >= kKeepCount || h->Capacity > kKeepBytes) {
    rt::Free(h);
    return;
  }
  h->Next = Waiting;
  Waiting = h;
  ++WaitingCount;
}

void FreeLineScratch() {
  while (Waiting) {
    ScratchHeader *next = Waiting->Next;
    rt::Free(Waiting);
    Waiting = next;
  }
  WaitingCount = 0;
}
