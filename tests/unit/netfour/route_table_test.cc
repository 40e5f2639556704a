// Route tables: longest prefix, duplicates, chained tables and the cache.
#include "netfour/route_table.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "unit/common/pool_fixture.h"

namespace {
// Checks route lookup, from single tables to chained ones, with addresses and masks as host-order
// integers built by Ip. Tests insert and remove routes, then look up through Hop, which also fills
// the table's cache of results by destination and source; several tests change routes after such a
// lookup to see that no stale result is served. The last large test compares lookups with a plain
// scan of the same routes. The fixture owns one table, released before the leak check.
constexpr UINT32 Ip(UINT32 a, UINT32 b, UINT32 c, UINT32 d) { return a << 24 | b << 16 | c << 8 | d; }

class RouteTableTest : public ::testing::Test {
protected:
  pool_fixture::Scope Pool;
  RoutingTable *Table = nullptr;
  void SetUp() override { Table = CreateRouteTable(); }
  void TearDown() override {
    ReleaseRouteTable(Table);
    EXPECT_EQ(Pool.Leaked(), 0);
  }
  // Copies the next hop out before giving back the reference that FindNextHop returned. 0xDEAD
  // stands for no route, a value that none of the inserted routes has as its hop.
  UINT32 Hop(RoutingTable *t, UINT32 d, UINT32 s = Ip(10, 0, 0, 1)) {
    CachedRoute *c = FindNextHop(t, d, s);
    if (!c) return 0xDEADu;
    UINT32 hop = c->NextHop;
    ReleaseCachedRoute(c);
    return hop;
  }
};

TEST_F(RouteTableTest, PrefixLengthOfMasks) {
  EXPECT_EQ(PrefixLength(0), 0);
  EXPECT_EQ(PrefixLength(0xFFFFFFFFu), 32);
  // 8 + 8 + 4 leading ones make 20. A mask whose ones are not contiguous from the top gives -1.
  EXPECT_EQ(PrefixLength(Ip(255, 255, 240, 0)), 20);
  EXPECT_EQ(PrefixLength(Ip(255, 0, 255, 0)), -1);
  EXPECT_EQ(PrefixLength(1), -1);
}

TEST_F(RouteTableTest, DuplicateRoutesAreRefusedUnderTheMask) {
  EXPECT_EQ(InsertRoute(Table, Ip(10, 0, 0, 0), Ip(255, 0, 0, 0), 0), EFI_SUCCESS);
  EXPECT_EQ(InsertRoute(Table, Ip(10, 0, 0, 0), Ip(255, 0, 0, 0), 0), EFI_ACCESS_DENIED);
  EXPECT_EQ(InsertRoute(Table, Ip(10, 1, 2, 3), Ip(255, 0, 0, 0), 0), EFI_ACCESS_DENIED);
  EXPECT_EQ(InsertRoute(Table, Ip(10, 1, 2, 3), Ip(255, 0, 0, 0), Ip(10, 0, 0, 9)), EFI_SUCCESS)
      << "another next hop is another route";
  EXPECT_EQ(Table->NumRoutes, 2u);
  EXPECT_EQ(InsertRoute(Table, 0, Ip(255, 0, 255, 0), 0), EFI_INVALID_PARAMETER);
}

TEST_F(RouteTableTest, LongestPrefixWinsAndDirectRoutesHopToTheDestination) {
  const UINT32 a = Ip(192, 168, 0, 1), b = Ip(192, 168, 0, 2);
  ASSERT_EQ(InsertRoute(Table, Ip(10, 0, 0, 0), Ip(255, 0, 0, 0), a), EFI_SUCCESS);
  ASSERT_EQ(InsertRoute(Table, Ip(10, 1, 0, 0), Ip(255, 255, 0, 0), b), EFI_SUCCESS);
  ASSERT_EQ(InsertRoute(Table, Ip(172, 16, 0, 0), Ip(255, 240, 0, 0), 0), EFI_SUCCESS);
  EXPECT_EQ(Hop(Table, Ip(10, 1, 2, 3)), b);
  EXPECT_EQ(Hop(Table, Ip(10, 2, 0, 1)), a);
  EXPECT_EQ(Hop(Table, Ip(172, 20, 1, 1)), Ip(172, 20, 1, 1));
  EXPECT_EQ(Hop(Table, Ip(8, 8, 8, 8)), 0xDEADu) << "no route";
}

TEST_F(RouteTableTest, NewerRouteOfTheSameLengthComesFirst) {
  const UINT32 g1 = Ip(10, 0, 0, 1), g2 = Ip(10, 0, 0, 2);
  ASSERT_EQ(InsertRoute(Table, 0, 0, g1), EFI_SUCCESS);
  ASSERT_EQ(InsertRoute(Table, 0, 0, g2), EFI_SUCCESS);
  EXPECT_EQ(Hop(Table, Ip(8, 8, 8, 8)), g2);
}

TEST_F(RouteTableTest, RemovingARouteDropsTheCachedResults) {
  const UINT32 gw = Ip(10, 0, 0, 1);
  ASSERT_EQ(InsertRoute(Table, 0, 0, gw), EFI_SUCCESS);
  ASSERT_EQ(InsertRoute(Table, Ip(10, 9, 0, 0), Ip(255, 255, 0, 0), Ip(10, 0, 0, 7)), EFI_SUCCESS);
  EXPECT_EQ(Hop(Table, Ip(10, 9, 1, 1)), Ip(10, 0, 0, 7));
  ASSERT_NE(PeekCachedRoute(Table, Ip(10, 9, 1, 1), Ip(10, 0, 0, 1)), nullptr);
  EXPECT_EQ(RemoveRoute(Table, Ip(10, 9, 0, 0), Ip(255, 255, 0, 0), Ip(10, 0, 0, 7)), EFI_SUCCESS);
  EXPECT_EQ(PeekCachedRoute(Table, Ip(10, 9, 1, 1), Ip(10, 0, 0, 1)), nullptr);
  // With the /16 route gone, the lookup falls back to the default route.
  EXPECT_EQ(Hop(Table, Ip(10, 9, 1, 1)), gw);
  EXPECT_EQ(RemoveRoute(Table, Ip(10, 9, 0, 0), Ip(255, 255, 0, 0), Ip(10, 0, 0, 7)), EFI_NOT_FOUND);
  EXPECT_EQ(Table->NumRoutes, 1u);
}

TEST_F(RouteTableTest, AHeldCacheEntryOutlivesItsRoute) {
  ASSERT_EQ(InsertRoute(Table, 0, 0, Ip(10, 0, 0, 1)), EFI_SUCCESS);
  // Keeps the reference across the removal: the table forgets the result, but its holder can read
  // it until the release.
  CachedRoute *held = FindNextHop(Table, Ip(8, 8, 8, 8), 0);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(RemoveRoute(Table, 0, 0, Ip(10, 0, 0, 1)), EFI_SUCCESS);
  EXPECT_EQ(held->NextHop, Ip(10, 0, 0, 1));
  ReleaseCachedRoute(held);
}

TEST_F(RouteTableTest, ChainedTablesAreConsultedByPrefixThenOrder) {
  RoutingTable *child = CreateRouteTable();
  child->Next = Table;
  // The link is made by hand, so the reference it stands for has to be counted by hand too.
  ++Table->RefCount;
  ASSERT_EQ(InsertRoute(Table, 0, 0, Ip(10, 0, 0, 1)), EFI_SUCCESS);
  ASSERT_EQ(InsertRoute(Table, Ip(10, 0, 0, 0), Ip(255, 255, 255, 0), 0), EFI_SUCCESS);
  ASSERT_EQ(InsertRoute(child, Ip(10, 0, 0, 0), Ip(255, 255, 0, 0), Ip(10, 0, 0, 99)), EFI_SUCCESS);
  ASSERT_EQ(InsertRoute(child, Ip(10, 0, 0, 0), Ip(255, 255, 255, 0), Ip(10, 0, 0, 98)), EFI_SUCCESS);
  // The destination matches a /24 in both tables as well as the child's /16. Length decides first,
  // and the order of the chain settles the tie.
  EXPECT_EQ(Hop(child, Ip(10, 0, 0, 5)), Ip(10, 0, 0, 98)) << "equal length: the child's own table first";
  EXPECT_EQ(Hop(child, Ip(10, 0, 7, 5)), Ip(10, 0, 0, 99));
  EXPECT_EQ(Hop(child, Ip(9, 9, 9, 9)), Ip(10, 0, 0, 1));
  EXPECT_EQ(CountChainRoutes(child), 4u);

  // A change in the next table is seen by the child's cache.
  EXPECT_EQ(Hop(child, Ip(9, 9, 9, 9)), Ip(10, 0, 0, 1));
  ASSERT_EQ(RemoveRoute(Table, 0, 0, Ip(10, 0, 0, 1)), EFI_SUCCESS);
  ASSERT_EQ(InsertRoute(Table, 0, 0, Ip(10, 0, 0, 2)), EFI_SUCCESS);
  EXPECT_EQ(Hop(child, Ip(9, 9, 9, 9)), Ip(10, 0, 0, 2));
  ASSERT_EQ(InsertRoute(Table, Ip(9, 0, 0, 0), Ip(255, 0, 0, 0), 0), EFI_SUCCESS);
  EXPECT_EQ(Hop(child, Ip(9, 9, 9, 9)), Ip(9, 9, 9, 9)) << "a more specific route added later wins";

  // This does not give back the child's reference on Table, so the next line does. The fixture's
  // own goes in TearDown.
  ReleaseRouteTable(child);
  ReleaseRouteTable(Table); // the child's reference
}

TEST_F(RouteTableTest, ACacheBucketKeepsAtMost63Entries) {
  ASSERT_EQ(InsertRoute(Table, 0, 0, Ip(10, 0, 0, 1)), EFI_SUCCESS);
  const UINT32 source = 0;
  // The bucket is destination xor source, modulo the bucket count. With source 0, steps of
  // kRouteCacheBuckets put all 64 results into one bucket, one more than it keeps.
  for (UINT32 i = 0; i < 64; ++i) Hop(Table, Ip(20, 0, 0, 0) + i * kRouteCacheBuckets, source);
  const UINT32 bucket = (Ip(20, 0, 0, 0) ^ source) % kRouteCacheBuckets;
  EXPECT_EQ(Table->CacheCount[bucket], 63u);
  EXPECT_EQ(ListLength(&Table->Cache[bucket]), 63u);
  EXPECT_EQ(PeekCachedRoute(Table, Ip(20, 0, 0, 0), source), nullptr) << "the oldest entry went";
  EXPECT_NE(PeekCachedRoute(Table, Ip(20, 0, 0, 0) + 63 * kRouteCacheBuckets, source), nullptr);
}

// Lookups in a large table that grows and shrinks, against a scan of the
// same routes (longest prefix, then the newest); the growth of the hash
// index failing now and then only costs speed.
TEST_F(RouteTableTest, LargeTablesAgreeWithAScanOfTheirRoutes) {
  struct Model {
    UINT32 Net, Mask, Hop;
  };
  std::vector<Model> model; // newest last
  std::mt19937 rng(5);
  auto check = [&](UINT32 d) {
    const Model *best = nullptr;
    // Contiguous masks compare as numbers in the order of their lengths. Since the newest routes
    // come last, >= lets a newer one of equal length win.
    for (const Model &m : model)
      if ((d & m.Mask) == (m.Net & m.Mask) && (!best || m.Mask >= best->Mask)) best = &m;
    UINT32 expected = !best ? 0xDEADu : best->Hop ? best->Hop : d;
    return Hop(Table, d, rng()) == expected;
  };
  for (int round = 0; round < 3000; ++round) {
    if (round % 7 == 3) Pool.FailAfter(1); // the allocation after the route's own
    // Gives prefix lengths from 8 to 32. The network below keeps its random host bits, so matching
    // has to apply the mask on both sides.
    UINT32 mask = MaskOfLength(static_cast<int>(8 + rng() % 25));
    UINT32 net = Ip(20, 0, 0, 0) | (rng() & 0x00FFFFFFu), hop = rng() % 4 ? Ip(10, 0, 0, 1 + rng() % 200) : 0;
    // Refused duplicates stay out of the model, so it holds exactly the table's routes and the
    // removals below must succeed.
    if (InsertRoute(Table, net, mask, hop) == EFI_SUCCESS) model.push_back({net, mask, hop});
    // The failure may not have fired, and must not carry over into the lookups.
    pool_fixture::Pool().FailAt = -1;
    if (round % 3 == 0 && !model.empty()) {
      size_t victim = rng() % model.size();
      ASSERT_EQ(RemoveRoute(Table, model[victim].Net, model[victim].Mask, model[victim].Hop), EFI_SUCCESS);
      model.erase(model.begin() + static_cast<long>(victim));
    }
    ASSERT_TRUE(check(Ip(20, 0, 0, 0) | (rng() & 0x00FFFFFFu))) << "round " << round;
    // The address of a route in the model matches at least that route, while the random one above
    // may match none.
    ASSERT_TRUE(check(model.empty() ? 0 : model[rng() % model.size()].Net)) << "round " << round;
  }
  EXPECT_EQ(Table->NumRoutes, model.size());
  EXPECT_GT(Table->HashMask + 1, kRouteInlineBuckets) << "the index grew";
}

TEST_F(RouteTableTest, AllocationFailureLeavesTheTableAsItWas) {
  // Fails the first allocation, the one for the route itself, so the insert cannot go ahead.
  Pool.FailAfter(0);
  EXPECT_EQ(InsertRoute(Table, 0, 0, 1), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Table->NumRoutes, 0u);
}
} // namespace
