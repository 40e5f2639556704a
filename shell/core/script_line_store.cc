// The line store: blocks that grow from a small first one (most scripts are
// short) to a fixed size, and a block of its own for a line that fits none.
#include "shell/core/script_line_store.h"

#include "firmware/runtime/image.h"

struct ScriptLineBlock {
  ScriptLineBlock *Previous;  // the block filled before this one
  UINTN Size;                 // bytes of Data
  UINTN Used;
  alignas(8) UINT8 Data[];
};

namespace {

constexpr UINTN kFirstBlockBytes = 2048;
constexpr UINTN kLargestBlockBytes = 64 * 1024;

UINTN RoundUp8(UINTN Bytes) { return (Bytes + 7) & ~static_cast<UINTN>(7); }

}  // namespace

VOID *CarveFromLineStore(RunningScript *Script, UINTN Bytes) {
  if (!Script || Bytes > ~static_cast<UINTN>(0) / 2) return nullptr;
  Bytes = RoundUp8(Bytes);
  ScriptLineBlock *block = Script->LineStore;
  if (!block || block->Size - block->Used < Bytes) {
    UINTN size = block ? block->Size * 2 : kFirstBlockBytes;
    if (size > kLargestBlockBytes) size = kLargestBlockBytes;
    if (size < Bytes) size = Bytes;
    auto *fresh = static_cast<ScriptLineBlock *>(rt::Allocate(sizeof(ScriptLineBlock) + size));
    if (!fresh) return nullptr;
    fresh->Previous = block;
    fresh->Size = size;
    fresh->Used = 0;
    Script->LineStore = block = fresh;
  }
  UINT8 *at = block->Data + block->Used;
  block->Used += Bytes;
  // Carvings start and end 8-aligned: zeroed a word at a time.
  auto *words = reinterpret_cast<UINT64 *>(at);
  for (UINTN i = 0; i < Bytes / 8; ++i) words[i] = 0;
  return at;
}

void FreeLineStore(RunningScript *Script) {
  if (!Script) return;
  for (ScriptLineBlock *block = Script->LineStore; block;) {
    ScriptLineBlock *previous = block->Previous;
    rt::Free(block);
    block = previous;
  }
  Script->LineStore = nullptr;
}
