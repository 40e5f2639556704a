// Route lookup time as the table grows to 1,000 routes: a lookup that misses
// the cache (longest-prefix search, plus making the cache entry) and one that
// hits it. Peers over the same routes: a hash table per prefix length probed
// from the longest length in use down (what a hashed longest-prefix lookup
// costs without a cache), and a plain linear scan of (network, mask) pairs.
#include <chrono>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "netfour/route_table.h"
#include "tests/unit/common/pool_fixture.h"

namespace {
using Clock = std::chrono::steady_clock;
struct Plain {
  UINT32 Net, Mask, Hop;
};

struct HashedRoutes {
  std::unordered_map<UINT32, UINT32> ByLength[33]; // masked network -> next hop
  UINT64 Used = 0;
  void Add(const Plain &p) {
    int len = PrefixLength(p.Mask);
    ByLength[len].emplace(p.Net, p.Hop);
    Used |= 1ull << len;
  }
  UINT32 Lookup(UINT32 d) const {
    for (UINT64 lengths = Used; lengths;) {
      int len = 63 - __builtin_clzll(lengths);
      lengths &= ~(1ull << len);
      auto it = ByLength[len].find(d & MaskOfLength(len));
      if (it != ByLength[len].end()) return it->second;
    }
    return 0;
  }
};

UINT32 PlainLookup(const std::vector<Plain> &routes, UINT32 d) {
  const Plain *best = nullptr;
  for (const Plain &p : routes)
    if ((d & p.Mask) == p.Net && (!best || p.Mask > best->Mask)) best = &p;
  return best ? best->Hop : 0;
}
} // namespace

int main() {
  pool_fixture::Scope pool;
  std::printf("%-7s %10s %12s %8s %12s %8s %10s\n", "routes", "miss", "hash peer", "ratio", "linear scan", "ratio",
              "cache hit");
  for (UINT32 n : {1u, 10u, 100u, 250u, 500u, 1000u}) {
    RoutingTable *t = CreateRouteTable();
    std::vector<Plain> plain;
    InsertRoute(t, 0, 0, 0x0A000001);
    plain.push_back({0, 0, 0x0A000001});
    for (UINT32 i = 1; i < n; ++i) { // /24 networks 20.x.y.0, spread over prefix lengths 16..24
      UINT32 mask = MaskOfLength(16 + static_cast<int>(i % 9));
      UINT32 net = (0x14000000u + (i << 8)) & mask;
      if (InsertRoute(t, net, mask, 0x0A000000u + i) == EFI_SUCCESS) plain.push_back({net, mask, 0x0A000000u + i});
    }
    // Destinations that fall through to the default route: the worst case walk.
    const int reps = 20000;
    volatile UINT32 sink = 0;
    auto t0 = Clock::now();
    for (int r = 0; r < reps; ++r) {
      // A fresh source each time misses the cache (and pays for the new entry).
      CachedRoute *c = FindNextHop(t, 0x08080808, static_cast<UINT32>(r) * 31 + 7);
      sink = sink + c->NextHop;
      ReleaseCachedRoute(c);
    }
    double miss = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / reps;
    t0 = Clock::now();
    for (int r = 0; r < reps; ++r) sink = sink + PlainLookup(plain, 0x08080808);
    double scan = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / reps;
    HashedRoutes hashed;
    for (const Plain &p : plain) hashed.Add(p);
    t0 = Clock::now();
    for (int r = 0; r < reps; ++r) sink = sink + hashed.Lookup(0x08080808 + static_cast<UINT32>(r & 1));
    double hash = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / reps;
    t0 = Clock::now();
    for (int r = 0; r < reps; ++r) {
      CachedRoute *c = FindNextHop(t, 0x08080808, 7);
      sink = sink + c->NextHop;
      ReleaseCachedRoute(c);
    }
    double hit = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / reps;
    std::printf("%-7u %8.0fns %10.0fns %7.2fx %10.0fns %7.2fx %8.0fns\n", static_cast<unsigned>(plain.size()), miss,
                hash, miss / hash, scan, miss / scan, hit);
    ReleaseRouteTable(t);
  }
  return pool.Leaked() == 0 ? 0 : 1;
}
