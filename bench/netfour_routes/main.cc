// Route lookup time as the table grows to 1,000 routes: a lookup that misses
// the cache (longest-prefix walk over the table) and one that hits it, each
// against the floor of a plain linear scan of an array of (network, mask)
// pairs that finds the same route.
#include <chrono>
#include <cstdio>
#include <vector>

#include "netfour/route_table.h"
#include "tests/unit/netfour/pool_fixture.h"

namespace {
using Clock = std::chrono::steady_clock;
struct Plain {
  UINT32 Net, Mask, Hop;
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
  std::printf("%-7s %12s %12s %8s %12s %8s\n", "routes", "miss", "linear scan", "ratio", "cache hit", "ratio");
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
    t0 = Clock::now();
    for (int r = 0; r < reps; ++r) {
      CachedRoute *c = FindNextHop(t, 0x08080808, 7);
      sink = sink + c->NextHop;
      ReleaseCachedRoute(c);
    }
    double hit = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / reps;
    std::printf("%-7u %10.0fns %10.0fns %7.2fx %10.0fns %7.2fx\n", static_cast<unsigned>(plain.size()), miss, scan,
                miss / scan, hit, hit / scan);
    ReleaseRouteTable(t);
  }
  return pool.Leaked() == 0 ? 0 : 1;
}
