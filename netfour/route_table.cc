// Route tables: longest-prefix match over the table chain, with a cache of
// results per (destination, source). A cached result is stamped with the
// generations of the tables it was computed from and recomputed when any of
// them has changed since, so an added or removed route is seen at once by
// every table that chains to it.
#include "route_table.h"

#include "firmware/runtime/image.h"
#include "record_tag.h"

namespace {
// XOR is symmetric, so a pair and its reverse share a bucket; lookups must compare both addresses.
UINT32 BucketOf(UINT32 Destination, UINT32 Source) { return (Destination ^ Source) % kRouteCacheBuckets; }

// Multiplying at each step makes a generation's place in the chain count. Generations 2 and 5 give
// 2000011; a change in the second table makes it 2000012.
UINT64 RouteChainStamp(const RoutingTable *Table) {
  UINT64 stamp = 0;
  for (const RoutingTable *t = Table; t; t = t->Next) stamp = stamp * 1000003u + t->Generation;
  return stamp;
}

// The table holds one reference and each cached result another. The route must be off its list
// before the last one goes.
void ReleaseRoute(RouteRecord *Route) {
  if (--Route->RefCount == 0) rt::Free(Route);
}

// Gives up only the table's reference, so a caller still holding the entry can go on using it.
// Bucket must be the one the entry is linked in, or CacheCount goes wrong.
void DropCacheEntry(RoutingTable *Table, UINT32 Bucket, CachedRoute *Entry) {
  RemoveEntry(&Entry->Link);
  --Table->CacheCount[Bucket];
  ReleaseCachedRoute(Entry);
}

bool Matches(const RouteRecord *Route, UINT32 Destination) {
  return (Destination & Route->Netmask) == (Route->Destination & Route->Netmask);
}

UINT32 HashOf(const RoutingTable *Table, UINT32 MaskedDestination, int Length) {
  UINT32 h = (MaskedDestination ^ static_cast<UINT32>(Length) * 0x9E3779B9u) * 0x85EBCA6Bu;
  return (h ^ (h >> 15)) & Table->HashMask;
}

ListEntry *BucketFor(RoutingTable *Table, UINT32 Destination, int Length) {
  return &Table->Hash[HashOf(Table, Destination & MaskOfLength(Length), Length)];
}

// The newest route of Length matching Destination, and NextHop too unless
// AnyHop.
RouteRecord *ProbeRoute(RoutingTable *Table, UINT32 Destination, int Length, bool AnyHop, UINT32 NextHop) {
  LIST_FOR_EACH(e, BucketFor(Table, Destination, Length)) {
    auto *r = RECORD_OF(e, RouteRecord, HashLink);
    if (r->Length == Length && Matches(r, Destination) && (AnyHop || r->NextHop == NextHop)) return r;
  }
  return nullptr;
}

RouteRecord *FindRoute(RoutingTable *Table, UINT32 Destination, UINT32 Netmask, UINT32 NextHop) {
  int len = PrefixLength(Netmask);
  return len < 0 ? nullptr : ProbeRoute(Table, Destination, len, false, NextHop);
}

// Doubles the buckets while routes outnumber them twice; without memory the
// chains just grow longer.
void GrowHash(RoutingTable *Table) {
  const UINT32 buckets = Table->HashMask + 1;
  if (Table->NumRoutes <= 2 * buckets || buckets >= (1u << 20)) return;
  auto *grown = static_cast<ListEntry *>(rt::Allocate(2 * buckets * sizeof(ListEntry)));
  if (!grown) return;
  for (UINT32 i = 0; i < 2 * buckets; ++i) InitList(&grown[i]);
  if (Table->Hash != Table->InlineHash) rt::Free(Table->Hash);
  Table->Hash = grown;
  Table->HashMask = 2 * buckets - 1;
  // Areas keep the newest route first; appending keeps that order per bucket.
  for (int len = 0; len < static_cast<int>(kRouteAreas); ++len)
    LIST_FOR_EACH(e, &Table->Areas[len]) {
      auto *r = RECORD_OF(e, RouteRecord, Link);
      InsertTail(BucketFor(Table, r->Destination, len), &r->HashLink);
    }
}
} // namespace

// Counts leading ones, then rebuilds the mask to reject gaps: 0xFF00FF00 counts 8, but a length of
// 8 means 0xFF000000, so the result is -1. A zero mask gives 0.
int PrefixLength(UINT32 Netmask) {
  int len = 0;
  while (len < 32 && (Netmask & (0x80000000u >> len))) ++len;
  return MaskOfLength(len) == Netmask ? len : -1;
}

RoutingTable *CreateRouteTable() {
  auto *t = static_cast<RoutingTable *>(rt::AllocateZero(sizeof(RoutingTable)));
  if (!t) return nullptr;
  t->RefCount = 1;
  for (auto &a : t->Areas) InitList(&a);
  for (auto &b : t->InlineHash) InitList(&b);
  t->Hash = t->InlineHash;
  t->HashMask = kRouteInlineBuckets - 1;
  for (auto &c : t->Cache) InitList(&c);
  return t;
}

void ReleaseRouteTable(RoutingTable *Table) {
  if (!Table || --Table->RefCount != 0) return;
  for (UINT32 b = 0; b < kRouteCacheBuckets; ++b)
    LIST_FOR_EACH_SAFE(e, n, &Table->Cache[b]) DropCacheEntry(Table, b, RECORD_OF(e, CachedRoute, Link));
  for (auto &area : Table->Areas)
    LIST_FOR_EACH_SAFE(e, n, &area) {
      RemoveEntry(e);
      ReleaseRoute(RECORD_OF(e, RouteRecord, Link));
    }
  if (Table->Hash != Table->InlineHash) rt::Free(Table->Hash);
  rt::Free(Table);
}

EFI_STATUS InsertRoute(RoutingTable *Table, UINT32 Destination, UINT32 Netmask, UINT32 NextHop) {
  int len = PrefixLength(Netmask);
  if (len < 0) return EFI_INVALID_PARAMETER;
  if (FindRoute(Table, Destination, Netmask, NextHop)) return EFI_ACCESS_DENIED;
  auto *r = static_cast<RouteRecord *>(rt::AllocateZero(sizeof(RouteRecord)));
  if (!r) return EFI_OUT_OF_RESOURCES;
  r->RefCount = 1;
  r->Destination = Destination;
  r->Netmask = Netmask;
  r->NextHop = NextHop;
  r->Direct = NextHop == 0;
  r->Length = static_cast<UINT8>(len);
  InsertHead(&Table->Areas[len], &r->Link);
  InsertHead(BucketFor(Table, Destination, len), &r->HashLink);
  Table->UsedLengths |= 1ull << len;
  ++Table->NumRoutes;
  ++Table->Generation;
  GrowHash(Table);
  return EFI_SUCCESS;
}

EFI_STATUS RemoveRoute(RoutingTable *Table, UINT32 Destination, UINT32 Netmask, UINT32 NextHop) {
  RouteRecord *r = FindRoute(Table, Destination, Netmask, NextHop);
  if (!r) return EFI_NOT_FOUND;
  for (UINT32 b = 0; b < kRouteCacheBuckets; ++b)
    LIST_FOR_EACH_SAFE(e, n, &Table->Cache[b]) {
      auto *c = RECORD_OF(e, CachedRoute, Link);
      if (c->Route == r) DropCacheEntry(Table, b, c);
    }
  RemoveEntry(&r->Link);
  RemoveEntry(&r->HashLink);
  if (IsListEmpty(&Table->Areas[r->Length])) Table->UsedLengths &= ~(1ull << r->Length);
  ReleaseRoute(r);
  --Table->NumRoutes;
  ++Table->Generation;
  return EFI_SUCCESS;
}

void ReleaseCachedRoute(CachedRoute *Entry) {
  if (!Entry || --Entry->RefCount != 0) return;
  ReleaseRoute(Entry->Route);
  rt::Free(Entry);
}

// Takes no reference and does not check the stamp, so the result may be outdated and is only
// borrowed from the cache.
CachedRoute *PeekCachedRoute(RoutingTable *Table, UINT32 Destination, UINT32 Source) {
  UINT32 b = BucketOf(Destination, Source);
  LIST_FOR_EACH(e, &Table->Cache[b]) {
    auto *c = RECORD_OF(e, CachedRoute, Link);
    if (c->Destination == Destination && c->Source == Source) return c;
  }
  return nullptr;
}

CachedRoute *FindNextHop(RoutingTable *Table, UINT32 Destination, UINT32 Source) {
  UINT32 b = BucketOf(Destination, Source);
  UINT64 stamp = RouteChainStamp(Table);
  if (CachedRoute *c = PeekCachedRoute(Table, Destination, Source)) {
    if (c->Stamp == stamp) {
      ++c->RefCount;
      RemoveEntry(&c->Link);
      InsertHead(&Table->Cache[b], &c->Link);
      return c;
    }
    DropCacheEntry(Table, b, c); // computed before a route change
  }

  UINT64 lengths = 0;
  for (RoutingTable *t = Table; t; t = t->Next) lengths |= t->UsedLengths;
  RouteRecord *found = nullptr;
  while (lengths && !found) { // longest prefix first, then table order
    const int len = 63 - __builtin_clzll(lengths);
    lengths &= ~(1ull << len);
    for (RoutingTable *t = Table; t && !found; t = t->Next)
      if (t->UsedLengths & (1ull << len)) found = ProbeRoute(t, Destination, len, true, 0);
  }
  if (!found) return nullptr;

  auto *c = static_cast<CachedRoute *>(rt::AllocateZero(sizeof(CachedRoute)));
  if (!c) return nullptr;
  c->RefCount = 2; // the table's and the caller's
  c->Destination = Destination;
  c->Source = Source;
  c->NextHop = found->Direct ? Destination : found->NextHop;
  c->Route = found;
  c->Stamp = stamp;
  ++found->RefCount;
  InsertHead(&Table->Cache[b], &c->Link);
  if (++Table->CacheCount[b] > kRouteCacheDepth)
    DropCacheEntry(Table, b, RECORD_OF(Table->Cache[b].Prev, CachedRoute, Link));
  return c;
}

// A route present in two tables of the chain counts twice.
UINT32 CountChainRoutes(const RoutingTable *Table) {
  UINT32 n = 0;
  for (const RoutingTable *t = Table; t; t = t->Next) n += t->NumRoutes;
  return n;
}
