// IPv4 route tables with a per-table lookup cache. All addresses host order.
//
// Ownership: a RoutingTable is created with one reference (CreateRouteTable)
// and freed by the ReleaseRouteTable that drops the last one; releasing a
// table does not release its Next table (whoever chained them releases
// both). FindNextHop returns a CachedRoute holding one reference for the
// caller, who releases it with ReleaseCachedRoute after reading NextHop.
#pragma once
#include "firmware/uefi_base.h"
#include "firmware/runtime/list.h"

constexpr UINT32 kRouteAreas = 33;        // prefix lengths 0 to 32
constexpr UINT32 kRouteCacheBuckets = 31;
constexpr UINT32 kRouteCacheDepth = 63;   // entries kept per bucket
// Routes are also hashed by (masked destination, prefix length), so a lookup
// costs a probe per prefix length in use whatever the table's size. The
// buckets start inline and double while routes outnumber them twice.
constexpr UINT32 kRouteInlineBuckets = 16;

struct RouteRecord {
  ListEntry Link;
  ListEntry HashLink;
  UINT32 RefCount;
  UINT32 Destination; // stored unmasked
  UINT32 Netmask;
  UINT32 NextHop;
  BOOLEAN Direct; // NextHop 0: the destination is on the link
  UINT8 Length;   // prefix length of Netmask
};

struct CachedRoute {
  ListEntry Link;
  UINT32 RefCount;
  UINT32 Destination;
  UINT32 Source;
  UINT32 NextHop;
  RouteRecord *Route; // the route it came from (holds a reference)
  UINT64 Stamp;       // RouteChainStamp of the lookup that made it
};

struct RoutingTable {
  UINT32 RefCount;
  UINT32 NumRoutes;
  UINT64 Generation; // bumped by every insert and removal
  ListEntry Areas[kRouteAreas];
  UINT64 UsedLengths; // bit n: Areas[n] holds a route
  ListEntry *Hash;    // HashMask + 1 buckets: InlineHash or an owned array
  UINT32 HashMask;
  ListEntry InlineHash[kRouteInlineBuckets];
  RoutingTable *Next;
  ListEntry Cache[kRouteCacheBuckets];
  UINT32 CacheCount[kRouteCacheBuckets];
};

RoutingTable *CreateRouteTable();
void ReleaseRouteTable(RoutingTable *Table);
EFI_STATUS InsertRoute(RoutingTable *Table, UINT32 Destination, UINT32 Netmask, UINT32 NextHop);
EFI_STATUS RemoveRoute(RoutingTable *Table, UINT32 Destination, UINT32 Netmask, UINT32 NextHop);
CachedRoute *FindNextHop(RoutingTable *Table, UINT32 Destination, UINT32 Source);
void ReleaseCachedRoute(CachedRoute *Entry);
// The table's own cached entry for (Destination, Source), without a lookup
// and without taking a reference; nullptr when none.
CachedRoute *PeekCachedRoute(RoutingTable *Table, UINT32 Destination, UINT32 Source);
// Number of routes in the table and the tables chained after it.
UINT32 CountChainRoutes(const RoutingTable *Table);

// Prefix length of a contiguous mask; -1 when the mask is not contiguous.
int PrefixLength(UINT32 Netmask);
inline bool IsContiguousMask(UINT32 Netmask) { return PrefixLength(Netmask) >= 0; }
inline UINT32 MaskOfLength(int Length) { return Length <= 0 ? 0 : 0xFFFFFFFFu << (32 - Length); }
