// Pages, pool and the memory map, all inside one arena mapped at start-up.
// Every pool block and page range is charged to an owner (an image handle or
// the firmware) so what an image leaves allocated can be reported.
#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>

#include "emulator/core/core_state.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define EMU_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define EMU_ASAN 1
#endif
#ifdef EMU_ASAN
#include <sanitizer/asan_interface.h>
// ASan tracks bytes handed out versus bytes free: allocation unpoisons what the caller may touch
// and freeing poisons it again, so a stray access to freed arena memory is reported at once.
#define POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define POISON(p, n) ((void)(p), (void)(n))
#define UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace emu::core {
namespace {

constexpr uint64_t kPage = EFI_PAGE_SIZE;
constexpr uint32_t kPoolMagic = 0x6c6f6f70;  // "pool"
constexpr uint32_t kPoolFreedMagic = 0x65657266;
constexpr size_t kChunkPages = 16;
// The sizes count the 48-byte header, so the 64-byte class serves requests of up to 16 bytes and
// the 4096-byte class up to 4048. Larger requests get whole pages of their own.
constexpr size_t kClasses[] = {64, 128, 256, 512, 1024, 2048, 4096};
constexpr size_t kClassCount = sizeof(kClasses) / sizeof(kClasses[0]);
constexpr size_t kMaxTypes = EfiMaxMemoryType;
// Every pool block starts on a multiple of this in the arena (chunks are
// page-aligned, class sizes multiples of it; large blocks whole pages).
constexpr size_t kBlockAlign = 64;
// LiveIndex turns down a block that does not start on a multiple of kBlockAlign, so a smaller
// first class or an odd page size would make valid blocks impossible to free.
static_assert(kClasses[0] % kBlockAlign == 0 && kPage % kBlockAlign == 0);

struct OwnerBlocks;

// Sits directly in front of the user pointer. FreePoolChecked and ChargePoolTo step back one
// header to find it, but only after the live bit has shown that a block begins there.
struct PoolHeader {
  uint32_t Magic;
  uint32_t Type;
  uint64_t Size;
  uint64_t Serial;      // charge order: a leak report names the owner's oldest block
  OwnerBlocks *Ledger;  // the owner it is charged to
  const void *Caller;
  uint64_t Reserved;    // keeps the header (and so the user pointer's offset) at 48 bytes
};
// With blocks on 64-byte boundaries, 48 bytes puts the user pointer at offset 48 of a slot, a
// multiple of 16. LiveIndex subtracts the same size, so header and lookup must change together.
static_assert(sizeof(PoolHeader) == 48);

// One allocated range, keyed by its start address in MemoryState::Used. Pool ranges carry a null
// Owner, because their blocks are charged one by one through the ledgers instead.
struct PageRange {
  uint64_t Pages;
  uint32_t Type;
  EFI_HANDLE Owner;
  bool Pool;  // holds pool blocks (not freeable with FreePages)
  bool Fixed = false;  // a platform region (ReserveFirmwarePages): not freeable, not a leak
};

// What one owner holds. Its blocks are found, when a leak is reported, from
// the live bits (alloc and free touch no other block).
struct OwnerBlocks {
  EFI_HANDLE Owner = nullptr;
  uint64_t Count = 0, Bytes = 0;
};

// Link of a free list, stored in the first 8 bytes of a free block, where Magic and Type are while
// the block is in use.
struct FreeSlot {
  FreeSlot *Next;
};

// The image that called last: most calls come from the same one.
struct CallerImage {
  const uint8_t *Base = nullptr;
  uint64_t Size = 0;
  EFI_HANDLE Handle = nullptr;
};

// Used and Free together cover the arena's whole pages without overlap: a range taken from one is
// entered in the other. Neighbours in Free are merged, while Used keeps separate allocations
// apart.
struct MemoryState {
  uint8_t *Arena = nullptr;
  size_t ArenaBytes = 0;
  std::map<uint64_t, PageRange> Used;
  std::map<uint64_t, uint64_t> Free;  // address -> pages
  // Goes up whenever Used or Free changes. A UEFI loader hands the key back to ExitBootServices,
  // so a change that left it alone would let an outdated map pass as current.
  uint64_t MapKey = 1;
  // Indexed by TypeSlot, then by ClassFor. The two extra rows hold the types from 0x70000000 up,
  // which have no row of their own.
  FreeSlot *Slots[kMaxTypes + 2][kClassCount] = {};
  // Never erased: blocks point at their owner's entry.
  std::unordered_map<EFI_HANDLE, OwnerBlocks> Owners;
  OwnerBlocks *LastLedger = nullptr;  // the entry found last
  uint64_t NextSerial = 0;
  // One bit per kBlockAlign bytes of the arena: set where a live pool block
  // begins.
  uint64_t *LiveBits = nullptr;
  size_t LiveBitsBytes = 0;
  // Forgotten whenever pages are freed: an image's pages go when it is
  // unloaded.
  CallerImage LastCaller;
  unsigned Reports = 0;
};
MemoryState *M;

// Types below kMaxTypes get their own row; 0x70000001 goes to row kMaxTypes and 0x80000001 to
// kMaxTypes + 1. Allocation and free both come through here, so a block returns to the list it
// came from.
size_t TypeSlot(uint32_t type) { return type < kMaxTypes ? type : (type >= 0x80000000u ? kMaxTypes + 1 : kMaxTypes); }

// Conventional memory is what the map reports for free pages, so it can't be allocated as a type.
// Values from EfiMaxMemoryType to 0x6fffffff are refused; those from 0x70000000 up are accepted.
bool ValidAllocType(uint32_t type) {
  if (type == EfiConventionalMemory || type == EfiPersistentMemory || type == EfiUnacceptedMemoryType)
    return false;
  return type < EfiMaxMemoryType || type >= 0x70000000u;
}

// Merges the range with a free neighbour on either side, so Free never holds two touching ranges.
// Without that, a request spanning both would fail, as the search looks for a single range that is
// large enough.
void InsertFree(uint64_t addr, uint64_t pages) {
  auto next = M->Free.lower_bound(addr);
  // The following range is absorbed first, so that the merge with the preceding one below adds the
  // combined length. Freeing 2 pages between free runs of 3 and 4 ends as one run of 9.
  if (next != M->Free.end() && next->first == addr + pages * kPage) {
    pages += next->second;
    next = M->Free.erase(next);
  }
  if (next != M->Free.begin()) {
    auto prev = std::prev(next);
    if (prev->first + prev->second * kPage == addr) {
      prev->second += pages;
      return;
    }
  }
  M->Free.emplace(addr, pages);
}

// Takes [addr, addr+pages) out of the free range that holds it.
bool TakeFree(uint64_t addr, uint64_t pages) {
  // upper_bound gives the first range that starts after addr, so the one before it is the only
  // range that could hold addr.
  auto it = M->Free.upper_bound(addr);
  if (it == M->Free.begin()) return false;
  --it;
  uint64_t start = it->first, n = it->second, end = start + n * kPage;
  if (addr < start || addr + pages * kPage > end) return false;
  // The bounds were copied out above because erasing invalidates the iterator. What is left on
  // either side goes back: taking 4 pages at 0x40004000 from 16 free pages at 0x40000000 leaves 4
  // pages at 0x40000000 and 8 at 0x40008000.
  M->Free.erase(it);
  if (addr > start) M->Free.emplace(start, (addr - start) / kPage);
  if (addr + pages * kPage < end) M->Free.emplace(addr + pages * kPage, (end - addr) / kPage - pages);
  return true;
}

// Common path for page requests and for the pool's own chunks. It picks an address by the
// allocation type, moves the range from Free to Used and writes the address to memory only on
// success.
EFI_STATUS Pages(EFI_HANDLE owner, EFI_ALLOCATE_TYPE how, uint32_t type, uint64_t pages, EFI_PHYSICAL_ADDRESS *memory,
                 bool pool) {
  if (!memory || pages == 0) return EFI_INVALID_PARAMETER;
  if (how >= MaxAllocateType || !ValidAllocType(type)) return EFI_INVALID_PARAMETER;
  // Besides failing early, this bounds pages so that the products pages * kPage below can't
  // overflow.
  if (pages > M->ArenaBytes / kPage) return how == AllocateAnyPages ? EFI_OUT_OF_RESOURCES : EFI_NOT_FOUND;
  uint64_t at = 0;
  bool found = false;
  if (how == AllocateAddress) {
    if (*memory & (kPage - 1)) return EFI_NOT_FOUND;
    at = *memory;
    found = TakeFree(at, pages);
  } else {
    uint64_t limit = how == AllocateMaxAddress ? *memory : ~0ULL;
    // Highest fit, as firmware does, so low memory stays free the longest.
    for (auto it = M->Free.rbegin(); it != M->Free.rend(); ++it) {
      if (it->second < pages) continue;
      uint64_t end = it->first + it->second * kPage;
      uint64_t top = end;
      // The limit is the highest address the range may touch, so top is the page boundary at or
      // below limit + 1: 0x40002fff gives 0x40003000, 0x40002800 gives 0x40002000. A limit of ~0
      // is left out because limit + 1 would wrap to 0.
      if (limit != ~0ULL && top - 1 > limit) top = (limit + 1) & ~(kPage - 1);
      if (top < it->first + pages * kPage) continue;
      at = top - pages * kPage;
      found = TakeFree(at, pages);
      // TakeFree has erased the entry the iterator refers to, so the loop must not go on.
      break;
    }
  }
  if (!found) return how == AllocateAnyPages ? EFI_OUT_OF_RESOURCES : EFI_NOT_FOUND;
  M->Used.emplace(at, PageRange{pages, type, owner, pool});
  ++M->MapKey;
  *memory = at;
  UNPOISON(reinterpret_cast<void *>(at), pages * kPage);
  return EFI_SUCCESS;
}

OwnerBlocks *LedgerFor(EFI_HANDLE owner) {
  if (M->LastLedger && M->LastLedger->Owner == owner) return M->LastLedger;
  // References to unordered_map elements survive a rehash, which is what lets pool headers and
  // LastLedger keep this address as more owners are added.
  OwnerBlocks &o = M->Owners[owner];
  o.Owner = owner;
  M->LastLedger = &o;
  return &o;
}

// The live-bit index of the block whose user pointer is Buffer, or -1 when
// Buffer cannot be one.
ptrdiff_t LiveIndex(const void *buffer) {
  // Takes the user pointer back to its block: with the arena at 0x40000000, buffer 0x40000070
  // gives block 0x40000040 and index 1. For null the subtraction wraps, hence the separate test
  // below.
  auto at = reinterpret_cast<uintptr_t>(buffer) - sizeof(PoolHeader);
  auto arena = reinterpret_cast<uintptr_t>(M->Arena);
  if (!buffer || at < arena || at - arena >= M->ArenaBytes || (at - arena) % kBlockAlign) return -1;
  return ptrdiff_t((at - arena) / kBlockAlign);
}
// Reads only the bitmap, never the arena, so a wild pointer or a block already freed can be tested
// without touching a header that may be poisoned or overwritten.
bool IsLive(ptrdiff_t i) { return i >= 0 && (M->LiveBits[i / 64] >> (i % 64) & 1); }
void SetLive(ptrdiff_t i, bool live) {
  uint64_t bit = uint64_t(1) << (i % 64);
  if (live) M->LiveBits[i / 64] |= bit;
  else M->LiveBits[i / 64] &= ~bit;
}

// ImageContaining, the last image found tried first.
EFI_HANDLE ImageOfCaller(const void *caller) {
  auto *p = static_cast<const uint8_t *>(caller);
  CallerImage &last = M->LastCaller;
  if (last.Handle && p >= last.Base && p < last.Base + last.Size) return last.Handle;
  EFI_HANDLE h = ImageContaining(caller);
  // Only a caller inside an image is remembered. A null result leaves the previous entry in place,
  // so a firmware call in between does not cost the image its quick lookup.
  if (ImageRecord *img = h ? ToImage(h) : nullptr) last = {img->Base, img->Size, h};
  return h;
}

// Size must be set beforehand, since it is added to the owner's total. The block gets a new serial
// each time, so one moved to another owner counts as that owner's newest.
void LinkBlock(PoolHeader *h, OwnerBlocks *ledger) {
  h->Ledger = ledger;
  h->Serial = M->NextSerial++;
  ++ledger->Count;
  ledger->Bytes += h->Size;
}

// Must run while Size and Ledger are still those LinkBlock saw, or the owner's totals would drift.
void UnlinkBlock(PoolHeader *h) {
  OwnerBlocks &o = *h->Ledger;
  --o.Count;
  o.Bytes -= h->Size;
}

// The size class of a block of total bytes (header included), -1 for pages.
int ClassFor(size_t total) {
  static_assert(kClassCount == 7 && kClasses[0] == 64 && kClasses[6] == 4096);  // the powers of two 64..4096
  if (total <= 64) return 0;
  if (total > 4096) return -1;
  // Subtracting 1 first keeps exact powers of two in their own class: 128 gives 58 - 57 = 1, the
  // 128-byte class, while 129 gives 58 - 56 = 2, the 256-byte class.
  return 58 - __builtin_clzll(uint64_t(total - 1));  // ceil(log2(total)) - 6
}

// The live block charged to ledger that was charged first; null if none.
PoolHeader *OldestBlockOf(const OwnerBlocks *ledger) {
  PoolHeader *oldest = nullptr;
  size_t words = M->LiveBitsBytes / sizeof(uint64_t);
  for (size_t w = 0; w < words; ++w) {
    // Each round handles the lowest set bit, then clears it with bits & (bits - 1). Bit 3 of word
    // 2 is index 131, so its header lies 131 * 64 = 8384 bytes into the arena.
    for (uint64_t bits = M->LiveBits[w]; bits; bits &= bits - 1) {
      size_t i = w * 64 + size_t(__builtin_ctzll(bits));
      auto *h = reinterpret_cast<PoolHeader *>(M->Arena + i * kBlockAlign);
      if (h->Ledger == ledger && (!oldest || h->Serial < oldest->Serial)) oldest = h;
    }
  }
  return oldest;
}

// Small requests pop a slot from a free list, refilled a chunk at a time; larger ones take their
// own pages. A size of 0 still yields a distinct, freeable block. On failure the result is null
// and status says why.
void *AllocPool(EFI_HANDLE owner, uint32_t type, size_t size, const void *caller, EFI_STATUS *status) {
  *status = EFI_SUCCESS;
  if (!ValidAllocType(type)) {
    *status = EFI_INVALID_PARAMETER;
    return nullptr;
  }
  // Also keeps a huge size from wrapping when the header is added below, which would turn it into
  // a small block.
  if (size > M->ArenaBytes) {
    *status = EFI_OUT_OF_RESOURCES;
    return nullptr;
  }
  size_t total = size + sizeof(PoolHeader);
  int cls = ClassFor(total);
  PoolHeader *h;
  if (cls >= 0) {
    FreeSlot *&list = M->Slots[TypeSlot(type)][cls];
    if (!list) {
      EFI_PHYSICAL_ADDRESS at = 0;
      // The chunk stays in Used for good: freed slots go back to their list, not to Free. Small
      // allocations therefore change the memory map only when a list runs dry.
      if (Pages(nullptr, AllocateAnyPages, type, kChunkPages, &at, true) != EFI_SUCCESS) {
        *status = EFI_OUT_OF_RESOURCES;
        return nullptr;
      }
      size_t n = kChunkPages * kPage / kClasses[cls];
      // Runs from the last slot to the first, so the lowest address ends up at the head. A chunk
      // is 65536 bytes: 1024 slots of 64 bytes or 16 of 4096.
      for (size_t i = n; i-- > 0;) {
        auto *s = reinterpret_cast<FreeSlot *>(at + i * kClasses[cls]);
        s->Next = list;
        list = s;
      }
      POISON(reinterpret_cast<void *>(at), kChunkPages * kPage);
    }
    FreeSlot *s = list;
    // The link of a slot in a fresh chunk is still poisoned, so it has to be opened before Next is
    // read.
    UNPOISON(s, sizeof(FreeSlot));
    list = s->Next;
    h = reinterpret_cast<PoolHeader *>(s);
  } else {
    EFI_PHYSICAL_ADDRESS at = 0;
    if (Pages(nullptr, AllocateAnyPages, type, EFI_SIZE_TO_PAGES(total), &at, true) != EFI_SUCCESS) {
      *status = EFI_OUT_OF_RESOURCES;
      return nullptr;
    }
    h = reinterpret_cast<PoolHeader *>(at);
  }
  // Opens only the requested bytes. In a slot from a free list the rest stays poisoned, so under
  // ASan an overrun is caught even within the block's own size class.
  UNPOISON(h, total);
  h->Magic = kPoolMagic;
  h->Type = type;
  h->Size = size;
  h->Caller = caller;
  LinkBlock(h, LedgerFor(owner));
  void *user = h + 1;
  if (size <= 4096) memset(user, 0xAF, size);  // pool is not zeroed: make that visible
  SetLive(LiveIndex(user), true);
  return user;
}

}  // namespace

void InitMemory(size_t arenaBytes) {
  M = new MemoryState;
  void *want = reinterpret_cast<void *>(uintptr_t(0x40000000));
  int prot = PROT_READ | PROT_WRITE | PROT_EXEC;
  int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
  // MAP_FIXED_NOREPLACE refuses to replace an existing mapping. Kernels that don't know the flag
  // treat the address as a hint and may return another one, so the result is compared with want
  // before falling back to any address.
  void *p = mmap(want, arenaBytes, prot, flags | MAP_FIXED_NOREPLACE, -1, 0);
  if (p == MAP_FAILED || p != want) {
    if (p != MAP_FAILED) munmap(p, arenaBytes);
    p = mmap(nullptr, arenaBytes, prot, flags, -1, 0);
  }
  if (p == MAP_FAILED) {
    fprintf(stderr, "uefi-emu: cannot map %zu bytes of firmware memory\n", arenaBytes);
    EndEmulator(kExitInternal);
  }
  M->Arena = static_cast<uint8_t *>(p);
  M->ArenaBytes = arenaBytes;
  // Zero pages on demand: only the bits of used memory are ever touched.
  M->LiveBitsBytes = (arenaBytes / kBlockAlign + 63) / 64 * sizeof(uint64_t);
  // One bit per 64 bytes makes the bitmap 1/512 of the arena: 512 KiB for 256 MiB.
  void *bits = mmap(nullptr, M->LiveBitsBytes, PROT_READ | PROT_WRITE, flags, -1, 0);
  if (bits == MAP_FAILED) {
    fprintf(stderr, "uefi-emu: cannot map %zu bytes for the pool bookkeeping\n", M->LiveBitsBytes);
    EndEmulator(kExitInternal);
  }
  M->LiveBits = static_cast<uint64_t *>(bits);
  // Must come before the loop below, which takes the machine's regions out of this single free
  // range, from the lowest address up.
  M->Free.emplace(reinterpret_cast<uint64_t>(p), arenaBytes / kPage);
  for (const MemoryRegionDesc &r : gMachine.MemoryRegions) {
    EFI_PHYSICAL_ADDRESS at = 0;
    if (ReserveFirmwarePages(r.Type, r.Pages, &at) != EFI_SUCCESS)
      Diag("memory region of type 0x%x (%llu pages) does not fit the arena: left out", r.Type,
           (unsigned long long)r.Pages);
  }
}

void ShutdownMemory() {
  if (!M) return;
  // Poison belongs to the addresses, not the mapping, so it is lifted before unmapping; otherwise
  // something mapped here later could look poisoned.
  UNPOISON(M->Arena, M->ArenaBytes);
  munmap(M->Arena, M->ArenaBytes);
  munmap(M->LiveBits, M->LiveBitsBytes);
  delete M;
  M = nullptr;
}

EFI_STATUS AllocatePagesFor(EFI_HANDLE owner, EFI_ALLOCATE_TYPE type, EFI_MEMORY_TYPE mt, UINTN pages,
                            EFI_PHYSICAL_ADDRESS *memory) {
  return Pages(owner, type, mt, pages, memory, false);
}

// Accepts any page-aligned part of one allocated range, but not a stretch across two, even if they
// touch. Pool chunks and platform regions are refused with EFI_NOT_FOUND.
EFI_STATUS FreePagesChecked(EFI_PHYSICAL_ADDRESS memory, UINTN pages) {
  if (memory & (kPage - 1)) return EFI_INVALID_PARAMETER;
  if (pages == 0) return EFI_INVALID_PARAMETER;
  auto it = M->Used.upper_bound(memory);
  if (it == M->Used.begin()) return EFI_NOT_FOUND;
  --it;
  uint64_t start = it->first;
  PageRange r = it->second;
  uint64_t end = start + r.Pages * kPage;
  // The separate test of pages catches counts whose product wraps: 2^52 pages times 4096 is 0,
  // which the end check alone would let through.
  if (r.Pool || r.Fixed || memory + pages * kPage > end || pages > r.Pages) return EFI_NOT_FOUND;
  M->Used.erase(it);
  // What remains on either side keeps its type and owner. Freeing 2 pages at 0x40003000 from 8 at
  // 0x40000000 leaves 3 pages at 0x40000000 and 3 at 0x40005000.
  if (memory > start) M->Used.emplace(start, PageRange{(memory - start) / kPage, r.Type, r.Owner, false});
  if (memory + pages * kPage < end)
    M->Used.emplace(memory + pages * kPage, PageRange{(end - memory) / kPage - pages, r.Type, r.Owner, false});
  InsertFree(memory, pages);
  POISON(reinterpret_cast<void *>(memory), pages * kPage);
  ++M->MapKey;
  // Another image may be loaded at these addresses later, and a remembered range would charge its
  // allocations to the old handle.
  M->LastCaller = {};
  return EFI_SUCCESS;
}

EFI_STATUS FreePoolChecked(void *buffer) {
  ptrdiff_t live = LiveIndex(buffer);
  if (!IsLive(live)) return EFI_INVALID_PARAMETER;
  // Cleared before anything else, so a second free of the same pointer fails the test above.
  SetLive(live, false);
  PoolHeader *h = static_cast<PoolHeader *>(buffer) - 1;
  UnlinkBlock(h);
  size_t total = h->Size + sizeof(PoolHeader);
  int cls = ClassFor(total);
  h->Magic = kPoolFreedMagic;
  if (cls >= 0) {
    auto *s = reinterpret_cast<FreeSlot *>(h);
    // The list has to be chosen before Next is stored, because Next overwrites the header's Type.
    FreeSlot *&list = M->Slots[TypeSlot(h->Type)][cls];
    s->Next = list;
    list = s;
    // The first 8 bytes stay open because they hold the link.
    POISON(reinterpret_cast<uint8_t *>(h) + sizeof(FreeSlot), kClasses[cls] - sizeof(FreeSlot));
  } else {
    uint64_t at = reinterpret_cast<uint64_t>(h);
    auto it = M->Used.find(at);
    if (it != M->Used.end()) {
      uint64_t pages = it->second.Pages;
      M->Used.erase(it);
      InsertFree(at, pages);
      POISON(h, pages * kPage);
      ++M->MapKey;
    }
  }
  return EFI_SUCCESS;
}

namespace {

EFI_STATUS EFIAPI AllocatePoolService(EFI_MEMORY_TYPE type, UINTN size, VOID **buffer) {
  // The return address must be read here, in the function the image calls; inside a helper it
  // would point into the emulator and the block would be charged to the wrong owner.
  const void *caller = __builtin_return_address(0);
  if (!buffer) return EFI_INVALID_PARAMETER;
  EFI_STATUS s;
  void *p = AllocPool(ImageOfCaller(caller), type, size, caller, &s);
  *buffer = p;
  return s;
}

EFI_STATUS EFIAPI FreePoolService(VOID *buffer) {
  EFI_STATUS s = FreePoolChecked(buffer);
  if (s != EFI_SUCCESS) {
    const void *caller = __builtin_return_address(0);
    EFI_HANDLE img = ImageContaining(caller);
    Diag("FreePool(%p) from %s: not a live pool block", buffer, ImageName(img).c_str());
  }
  return s;
}

EFI_STATUS EFIAPI AllocatePagesService(EFI_ALLOCATE_TYPE type, EFI_MEMORY_TYPE mt, UINTN pages,
                                       EFI_PHYSICAL_ADDRESS *memory) {
  return Pages(ImageOfCaller(__builtin_return_address(0)), type, mt, pages, memory, false);
}

EFI_STATUS EFIAPI FreePagesService(EFI_PHYSICAL_ADDRESS memory, UINTN pages) {
  return FreePagesChecked(memory, pages);
}

uint64_t AttributesFor(uint32_t type) {
  uint64_t a = EFI_MEMORY_UC | EFI_MEMORY_WC | EFI_MEMORY_WT | EFI_MEMORY_WB;
  if (type == EfiRuntimeServicesCode || type == EfiRuntimeServicesData) a |= EFI_MEMORY_RUNTIME;
  return a;
}

EFI_STATUS EFIAPI GetMemoryMapService(UINTN *mapSize, EFI_MEMORY_DESCRIPTOR *map, UINTN *mapKey,
                                      UINTN *descriptorSize, UINT32 *descriptorVersion) {
  if (!mapSize) return EFI_INVALID_PARAMETER;
  struct Desc {
    uint64_t Start, Pages;
    uint32_t Type;
  };
  // Lives on the host heap, so building the list doesn't alter the map being described.
  std::vector<Desc> descs;
  auto add = [&](uint64_t start, uint64_t pages, uint32_t type) {
    // Joins touching ranges of one type whatever their owner: a 16-page pool chunk followed by 4
    // pages of the same type is reported as 20 pages.
    if (!descs.empty() && descs.back().Type == type && descs.back().Start + descs.back().Pages * kPage == start)
      descs.back().Pages += pages;
    else
      descs.push_back({start, pages, type});
  };
  auto u = M->Used.begin();
  auto f = M->Free.begin();
  while (u != M->Used.end() || f != M->Free.end()) {
    // Walks the two sorted maps side by side and takes the lower start each time, so the
    // descriptors come out in address order.
    if (f == M->Free.end() || (u != M->Used.end() && u->first < f->first)) {
      add(u->first, u->second.Pages, u->second.Type);
      ++u;
    } else {
      add(f->first, f->second, EfiConventionalMemory);
      ++f;
    }
  }
  // The machine's size (48 by default, larger than the struct: callers must
  // step by DescriptorSize).
  const UINTN kDescriptorSize =
      gMachine.MemoryDescriptorSize >= sizeof(EFI_MEMORY_DESCRIPTOR) ? gMachine.MemoryDescriptorSize : 48;
  UINTN need = descs.size() * kDescriptorSize;
  // Set before the size check, so a caller probing with a size of 0 and a null map learns the
  // descriptor size along with the space needed.
  if (descriptorSize) *descriptorSize = kDescriptorSize;
  if (descriptorVersion) *descriptorVersion = EFI_MEMORY_DESCRIPTOR_VERSION;
  if (*mapSize < need) {
    *mapSize = need;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (!map) return EFI_INVALID_PARAMETER;
  *mapSize = need;
  auto *out = reinterpret_cast<uint8_t *>(map);
  for (const Desc &d : descs) {
    EFI_MEMORY_DESCRIPTOR md{};
    md.Type = d.Type;
    md.PhysicalStart = d.Start;
    md.VirtualStart = 0;
    md.NumberOfPages = d.Pages;
    md.Attribute = AttributesFor(d.Type);
    // The step can exceed the struct, so the tail of each entry is cleared rather than left with
    // whatever the caller's buffer held.
    memset(out, 0, kDescriptorSize);
    memcpy(out, &md, sizeof md);
    out += kDescriptorSize;
  }
  if (mapKey) *mapKey = M->MapKey;
  return EFI_SUCCESS;
}

}  // namespace

bool ReportLeaks(EFI_HANDLE owner, const std::string &name) {
  LeakSummary s = OutstandingFor(owner);
  if (!s.PoolBlocks && !s.PageRanges) return false;
  std::string where;
  auto it = M->Owners.find(owner);
  // OldestBlockOf scans the bitmap of the whole arena, so it is skipped when the owner has no pool
  // blocks.
  PoolHeader *h = it != M->Owners.end() && it->second.Count ? OldestBlockOf(&it->second) : nullptr;
  if (h) {
    ImageRecord *img = ToImage(owner);
    char buf[96];
    // The caller can lie outside the image when the block was allocated for it by AllocatePoolFor
    // or moved to it by ChargePoolTo; then no offset is printed.
    if (img && h->Caller >= img->Base && h->Caller < img->Base + img->Size)
      snprintf(buf, sizeof buf, " (oldest: %llu bytes allocated at %s+0x%llx)", (unsigned long long)h->Size,
               name.c_str(),
               (unsigned long long)(static_cast<const uint8_t *>(h->Caller) - img->Base));
    else
      snprintf(buf, sizeof buf, " (oldest: %llu bytes)", (unsigned long long)h->Size);
    where = buf;
  }
  char head[160], pages[80] = "";
  snprintf(head, sizeof head, "leak: image %s: %llu pool blocks, %llu bytes", name.c_str(),
           (unsigned long long)s.PoolBlocks, (unsigned long long)s.PoolBytes);
  if (s.PageRanges)
    snprintf(pages, sizeof pages, ", %llu page ranges, %llu pages", (unsigned long long)s.PageRanges,
             (unsigned long long)s.Pages);
  Diag("%s%s%s", head, pages, where.c_str());
  CountLeakReport();
  return true;
}

void CountLeakReport() {
  if (M) ++M->Reports;
}

void FillMemoryServices(EFI_BOOT_SERVICES &bs) {
  bs.AllocatePages = AllocatePagesService;
  bs.FreePages = FreePagesService;
  bs.GetMemoryMap = GetMemoryMapService;
  bs.AllocatePool = AllocatePoolService;
  bs.FreePool = FreePoolService;
}

}  // namespace emu::core

namespace emu {

void *AllocatePoolFor(EFI_HANDLE owner, EFI_MEMORY_TYPE type, size_t size) {
  EFI_STATUS s;
  return core::AllocPool(owner, type, size, __builtin_return_address(0), &s);
}

// Moves a live block to another owner's totals; a pointer that is not a live block is ignored.
void ChargePoolTo(void *buffer, EFI_HANDLE owner) {
  if (!core::IsLive(core::LiveIndex(buffer))) return;
  auto *h = static_cast<core::PoolHeader *>(buffer) - 1;
  core::UnlinkBlock(h);
  core::LinkBlock(h, core::LedgerFor(owner));
}

LeakSummary OutstandingFor(EFI_HANDLE owner) {
  LeakSummary s;
  if (!core::M) return s;
  auto it = core::M->Owners.find(owner);
  if (it != core::M->Owners.end()) {
    s.PoolBlocks = it->second.Count;
    s.PoolBytes = it->second.Bytes;
  }
  // Pool ranges are skipped because their blocks are already counted in the ledger; for the null
  // owner they would otherwise be counted twice.
  for (auto &[at, r] : core::M->Used)
    if (!r.Pool && !r.Fixed && r.Owner == owner) {
      ++s.PageRanges;
      s.Pages += r.Pages;
    }
  return s;
}

unsigned LeakReportCount() { return core::M ? core::M->Reports : 0; }

EFI_STATUS ReserveFirmwarePages(uint32_t type, uint64_t pages, EFI_PHYSICAL_ADDRESS *memory) {
  using core::M;
  // Conventional memory is refused because the region would show up in the map as free while
  // sitting in Used.
  if (!memory || pages == 0 || type == EfiConventionalMemory) return EFI_INVALID_PARAMETER;
  // Lowest fit: the regions sit below everything AllocatePages hands out.
  for (auto &[start, n] : M->Free) {
    if (n < pages) continue;
    // TakeFree erases the entry that start and n refer to, so the address is copied first and the
    // loop is left right afterwards.
    uint64_t at = start;
    core::TakeFree(at, pages);
    M->Used.emplace(at, core::PageRange{pages, type, nullptr, false, true});
    ++M->MapKey;
    UNPOISON(reinterpret_cast<void *>(at), pages * core::kPage);
    *memory = at;
    return EFI_SUCCESS;
  }
  return EFI_OUT_OF_RESOURCES;
}

void ReleaseFirmwarePages(EFI_PHYSICAL_ADDRESS memory) {
  using core::M;
  if (!M) return;
  auto it = M->Used.find(memory);
  // Only the exact start of a reserved region is accepted; anything else is ignored, ordinary
  // allocations included.
  if (it == M->Used.end() || !it->second.Fixed) return;
  uint64_t pages = it->second.Pages;
  M->Used.erase(it);
  core::InsertFree(memory, pages);
  POISON(reinterpret_cast<void *>(memory), pages * core::kPage);
  ++M->MapKey;
}

bool ArenaContains(uint64_t address, uint64_t size) {
  using core::M;
  if (!M) return false;
  uint64_t base = reinterpret_cast<uint64_t>(M->Arena);
  // Compares by subtraction so that address + size can't wrap. In a 0x10000000-byte arena at
  // 0x40000000, address 0x4ffff000 passes with size 0x1000 and fails with 0x1001. Size 0 passes
  // even at the very end.
  return address >= base && size <= M->ArenaBytes && address - base <= M->ArenaBytes - size;
}

}  // namespace emu
