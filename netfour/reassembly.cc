// Fragment reassembly: sorted, non-overlapping fragment lists per datagram,
// bounded in memory.
#include "reassembly.h"

#include "firmware/runtime/image.h"
#include "record_tag.h"

namespace {
// Rebuilds IPv4 datagrams from fragments. MergeFragment finds or creates the entry for a datagram,
// cuts the arriving fragment where it overlaps held data and, once the bytes held reach the full
// length, wraps the fragments' storage as one packet without copying. An entry belongs to the
// table until it is detached; it is then freed, or lives on as the storage of the finished packet.
// The table counts entries and memory and evicts the oldest entries to stay within its limits,
// while AgeReassemblyTable removes those whose time runs out.
PacketBuffer *FragmentAt(ListEntry *Link) { return PacketFromQueueLink(Link); }

// An estimate of the memory a fragment pins: its storage counts in full, even where the fragment
// uses only a window of it.
UINT64 ChargeOf(const PacketBuffer *Fragment) {
  const StorageVector *v = Fragment->Storage;
  return sizeof(PacketBuffer) + Fragment->SegmentCount * sizeof(BufferSegment) +
         (v ? sizeof(StorageVector) + v->BlockCount * sizeof(StorageBlock) + v->Length : 0);
}

UINT32 SlotOf(UINT64 FragStart) {
  UINT64 slot = FragStart >> kReassemblySlotShift;
  return slot < kReassemblySlots ? static_cast<UINT32>(slot) : kReassemblySlots - 1;
}

UINT64 StartOf(ListEntry *Link) { return InfoOf(FragmentAt(Link))->FragStart; }

// The highest used slot at or below Slot; -1 when there is none.
int UsedSlotAtOrBelow(const ReassemblyIndex *Index, UINT32 Slot) {
  int word = static_cast<int>(Slot / 64);
  // For Slot 70 the word is 1 and the mask keeps bits 0 to 6. If those are clear and bit 3 is the
  // highest set in word 0, the result is 3.
  UINT64 bits = Index->SlotUsed[word] & (~0ull >> (63 - Slot % 64));
  while (bits == 0) {
    if (--word < 0) return -1;
    bits = Index->SlotUsed[word];
  }
  return word * 64 + 63 - __builtin_clzll(bits);
}

// The first held fragment that starts after Start (the list head when none).
ListEntry *InsertPointAfter(ReassemblyEntry *Entry, UINT64 Start) {
  ListEntry *pos = Entry->Fragments.Next;
  if (Entry->Index) {
    const int used = UsedSlotAtOrBelow(Entry->Index, SlotOf(Start));
    if (used >= 0) pos = &Entry->Index->SlotFirst[used]->QueueLink; // earlier fragments lie in lower slots
  }
  while (pos != &Entry->Fragments && StartOf(pos) <= Start) pos = pos->Next;
  return pos;
}

void IndexFragment(ReassemblyIndex *Index, PacketBuffer *Fragment) {
  const UINT64 start = InfoOf(Fragment)->FragStart;
  const UINT32 slot = SlotOf(start);
  UINT64 &word = Index->SlotUsed[slot / 64];
  const UINT64 bit = 1ull << (slot % 64);
  // SlotFirst is not initialised until the slot's bit is set, so the bit must be tested first.
  if (!(word & bit) || InfoOf(Index->SlotFirst[slot])->FragStart > start) Index->SlotFirst[slot] = Fragment;
  word |= bit;
}

// Before Fragment leaves the list.
void UnindexFragment(ReassemblyEntry *Entry, PacketBuffer *Fragment) {
  ReassemblyIndex *index = Entry->Index;
  if (!index) return;
  const UINT32 slot = SlotOf(InfoOf(Fragment)->FragStart);
  if (index->SlotFirst[slot] != Fragment) return;
  ListEntry *next = Fragment->QueueLink.Next;
  if (next != &Entry->Fragments && SlotOf(StartOf(next)) == slot) {
    index->SlotFirst[slot] = FragmentAt(next);
    return;
  }
  index->SlotUsed[slot / 64] &= ~(1ull << (slot % 64));
}

// Counts a fragment that joined the list and indexes it, building the index
// once the datagram holds enough fragments. Without memory for the index the
// list is walked as for a short one.
void AddToIndex(ReassemblyEntry *Entry, PacketBuffer *Fragment) {
  if (++Entry->FragmentCount < kReassemblyIndexAt) return;
  if (Entry->Index) return IndexFragment(Entry->Index, Fragment);
  auto *index = static_cast<ReassemblyIndex *>(rt::Allocate(sizeof(ReassemblyIndex)));
  if (!index) return;
  for (UINT64 &w : index->SlotUsed) w = 0;
  LIST_FOR_EACH(e, &Entry->Fragments) IndexFragment(index, FragmentAt(e));
  Entry->Index = index;
}

void FreeEntry(ReassemblyEntry *Entry) {
  LIST_FOR_EACH_SAFE(e, n, &Entry->Fragments) {
    RemoveEntry(e);
    DropBuffer(FragmentAt(e));
  }
  rt::Free(Entry->Index);
  rt::Free(Entry);
}

void FreeEntryCallback(void *Context) { FreeEntry(static_cast<ReassemblyEntry *>(Context)); }

// Takes the entry out of its bucket and out of the table's accounting.
void DetachEntry(ReassemblyEntry *Entry) {
  ReassemblyTable *t = Entry->Table;
  RemoveEntry(&Entry->Link);
  --t->EntryCount;
  t->HeldMemory -= Entry->Charge;
  Entry->Charge = 0;
}

// Serials rise with each new entry, so the smallest is the oldest. Returns null when the table
// holds nothing but Except.
ReassemblyEntry *OldestEntry(ReassemblyTable *Table, const ReassemblyEntry *Except) {
  ReassemblyEntry *oldest = nullptr;
  for (auto &bucket : Table->Buckets)
    LIST_FOR_EACH(e, &bucket) {
      auto *r = RECORD_OF(e, ReassemblyEntry, Link);
      if (r != Except && (!oldest || r->Serial < oldest->Serial)) oldest = r;
    }
  return oldest;
}

void EvictEntry(ReassemblyEntry *Entry) {
  ++Entry->Table->Stats.Evicted;
  DetachEntry(Entry);
  FreeEntry(Entry);
}

void RemoveFragment(ReassemblyEntry *Entry, PacketBuffer *Fragment) {
  UnindexFragment(Entry, Fragment);
  RemoveEntry(&Fragment->QueueLink);
  --Entry->FragmentCount;
  Entry->HeldBytes -= static_cast<UINT32>(InfoOf(Fragment)->FragLength);
  UINT64 charge = ChargeOf(Fragment);
  Entry->Charge -= charge;
  Entry->Table->HeldMemory -= charge;
  DropBuffer(Fragment);
}

PacketBuffer *DropFragment(ReassemblyTable *Table, PacketBuffer *Fragment) {
  ++Table->Stats.Dropped;
  DropBuffer(Fragment);
  return nullptr;
}

// One datagram over the data of every fragment, in order.
PacketBuffer *BuildDatagram(ReassemblyEntry *Entry) {
  UINT32 count = 0;
  LIST_FOR_EACH(e, &Entry->Fragments) count += CountDataSegments(FragmentAt(e));
  // A datagram of up to 64 KB cut at the usual MTUs fits the local table.
  ExternalFragment local[64];
  auto *table = count <= 64 ? local : static_cast<ExternalFragment *>(rt::Allocate(count * sizeof(ExternalFragment)));
  if (!table) return nullptr;
  UINT32 n = 0;
  LIST_FOR_EACH(e, &Entry->Fragments) {
    // ExportSegments turns room from the space left into the count written. For fragments of 1 and
    // 2 segments count is 3: room goes from 3 to 1, then from 2 to 2.
    UINT32 room = count - n;
    ExportSegments(FragmentAt(e), table + n, &room);
    n += room;
  }
  // On success the entry belongs to the packet's storage and FreeEntryCallback frees it with the
  // last buffer; on failure the caller still owns it.
  PacketBuffer *whole = WrapFragments(table, n, 0, 0, FreeEntryCallback, Entry);
  if (table != local) rt::Free(table);
  if (!whole) return nullptr;
  whole->HeaderPtr = Entry->FirstHeader;
  *InfoOf(whole) = Entry->FirstInfo;
  return whole;
}

void TrimFragment(PacketBuffer *Fragment, UINT32 Bytes, bool AtHead) {
  RxPacketInfo *info = InfoOf(Fragment);
  CutData(Fragment, Bytes, AtHead);
  if (AtHead)
    info->FragStart += Bytes;
  else
    info->FragEnd -= Bytes;
  info->FragLength -= Bytes;
}
} // namespace

// This only picks a bucket: different datagrams may share one, so MergeFragment compares all four
// fields.
UINT32 ReassemblyBucketOf(UINT32 Destination, UINT32 Source, UINT16 Identification, UINT8 Protocol) {
  return (Destination + Source + (static_cast<UINT32>(Identification) << 16) + Protocol) % kReassemblyBuckets;
}

void InitReassemblyTable(ReassemblyTable *Table) {
  for (auto &b : Table->Buckets) InitList(&b);
  Table->EntryCount = 0;
  Table->HeldMemory = 0;
  Table->NextSerial = 0;
  Table->Stats = {};
}

void ClearReassemblyTable(ReassemblyTable *Table) {
  for (auto &bucket : Table->Buckets)
    LIST_FOR_EACH_SAFE(e, n, &bucket) {
      auto *r = RECORD_OF(e, ReassemblyEntry, Link);
      DetachEntry(r);
      FreeEntry(r);
    }
}

void AgeReassemblyTable(ReassemblyTable *Table) {
  for (auto &bucket : Table->Buckets)
    LIST_FOR_EACH_SAFE(e, n, &bucket) {
      auto *r = RECORD_OF(e, ReassemblyEntry, Link);
      // The time is set once when the entry is made, and later fragments do not extend it.
      if (r->SecondsLeft > 0 && --r->SecondsLeft == 0) {
        ++Table->Stats.Expired;
        DetachEntry(r);
        FreeEntry(r);
      }
    }
}

// Takes over the caller's reference to Fragment on every path: it is held, dropped or part of the
// returned packet. Null means that the datagram is incomplete or was given up. The fragment's info
// must already give its range, with FragEnd one past the last byte.
PacketBuffer *MergeFragment(ReassemblyTable *Table, const Ip4Header &Header, PacketBuffer *Fragment) {
  ListEntry *bucket = &Table->Buckets[ReassemblyBucketOf(Header.Destination, Header.Source, Header.Identification,
                                                         Header.Protocol)];
  ReassemblyEntry *entry = nullptr;
  LIST_FOR_EACH(e, bucket) {
    auto *r = RECORD_OF(e, ReassemblyEntry, Link);
    if (r->Destination == Header.Destination && r->Source == Header.Source &&
        r->Identification == Header.Identification && r->Protocol == Header.Protocol) {
      entry = r;
      break;
    }
  }
  if (!entry) {
    if (Table->EntryCount >= kReassemblyMaxEntries) EvictEntry(OldestEntry(Table, nullptr));
    entry = static_cast<ReassemblyEntry *>(rt::AllocateZero(sizeof(ReassemblyEntry)));
    if (!entry) return DropFragment(Table, Fragment);
    entry->Table = Table;
    entry->Destination = Header.Destination;
    entry->Source = Header.Source;
    entry->Identification = Header.Identification;
    entry->Protocol = Header.Protocol;
    entry->SecondsLeft = kReassemblyLifetime;
    entry->Serial = Table->NextSerial++;
    InitList(&entry->Fragments);
    InsertHead(bucket, &entry->Link);
    ++Table->EntryCount;
  }

  UINT64 charge = ChargeOf(Fragment);
  while (Table->HeldMemory + charge > kReassemblyMemoryCap) {
    ReassemblyEntry *victim = OldestEntry(Table, entry);
    if (!victim) { // this datagram alone would exceed the cap: give it up
      ++Table->Stats.Evicted;
      DetachEntry(entry);
      FreeEntry(entry);
      return DropFragment(Table, Fragment);
    }
    EvictEntry(victim);
  }

  RxPacketInfo *info = InfoOf(Fragment);
  const bool last = (Header.FragmentWord & kFragMoreFragments) == 0;
  // Saved before trimming, which may lower FragEnd; the last fragment's own end defines the full
  // length.
  const UINT32 claimedEnd = static_cast<UINT32>(info->FragEnd);

  ListEntry *pos = InsertPointAfter(entry, info->FragStart);
  if (pos->Prev != &entry->Fragments) {
    const RxPacketInfo *prev = InfoOf(FragmentAt(pos->Prev));
    if (prev->FragEnd > info->FragStart) {
      if (info->FragEnd <= prev->FragEnd) return DropFragment(Table, Fragment);
      // With 0-1000 held and 500-2000 arriving, 500 bytes are cut and 1000-2000 remains.
      TrimFragment(Fragment, static_cast<UINT32>(prev->FragEnd - info->FragStart), true);
    }
  }
  InsertBefore(pos, &Fragment->QueueLink);

  for (ListEntry *cur = Fragment->QueueLink.Next; cur != &entry->Fragments;) {
    PacketBuffer *next = FragmentAt(cur);
    const RxPacketInfo *c = InfoOf(next);
    // Advanced first, because RemoveFragment unlinks and may free the fragment that cur lies in.
    cur = cur->Next;
    if (c->FragEnd <= info->FragEnd) {
      RemoveFragment(entry, next);
      continue;
    }
    if (c->FragStart >= info->FragEnd) break;
    // Possible only after the head cut above: with 0-1000 and 1000-3000 held, an arriving 500-2000
    // becomes 1000-2000 and is already covered.
    if (c->FragStart == info->FragStart) {
      RemoveEntry(&Fragment->QueueLink);
      return DropFragment(Table, Fragment);
    }
    // An arriving 1000-2000 against a held 1500-2500 keeps 1000-1500. Only the arriving fragment
    // is trimmed, so the starts of held ones, which the index relies on, do not move.
    TrimFragment(Fragment, static_cast<UINT32>(info->FragEnd - c->FragStart), false);
    break;
  }

  AddToIndex(entry, Fragment);
  entry->HeldBytes += static_cast<UINT32>(info->FragLength);
  entry->Charge += charge;
  Table->HeldMemory += charge;
  // FirstHeader stays usable because a held fragment starting at 0 sorts before later arrivals,
  // and only fragments behind the new one are removed.
  if (info->FragStart == 0) {
    entry->FirstHeader = Fragment->HeaderPtr;
    entry->FirstInfo = *info;
  }
  if (last && entry->FullLength == 0) entry->FullLength = claimedEnd;

  if (entry->FullLength == 0 || entry->HeldBytes < entry->FullLength) return nullptr;
  // Detached before building, as the table must not age or clear an entry that the packet will
  // own.
  DetachEntry(entry);
  const RxPacketInfo *tail = InfoOf(FragmentAt(entry->Fragments.Prev));
  PacketBuffer *whole = nullptr;
  // Held ranges do not overlap, so a byte count that reaches FullLength with the tail ending
  // exactly there leaves no gap. Data held beyond the claimed end fails this test.
  if (tail->FragEnd == entry->FullLength && entry->FirstHeader) whole = BuildDatagram(entry);
  if (!whole) {
    ++Table->Stats.Dropped;
    FreeEntry(entry);
    return nullptr;
  }
  ++Table->Stats.Completed;
  return whole;
}
