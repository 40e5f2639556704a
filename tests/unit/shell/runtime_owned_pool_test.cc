// OwnedPool (firmware/runtime/owned_pool.h): the block is freed on every way
// out of its scope unless release() handed it on; reset and moves free the
// block they replace.
#include <gtest/gtest.h>

#include "firmware/runtime/owned_pool.h"
#include "unit/common/pool_fixture.h"

namespace {
TEST(OwnedPool, FreesUnlessReleased) {
  pool_fixture::Scope pool;
  long live = pool_fixture::Pool().Live;
  {
    OwnedPool<UINT32> cells = AllocateOwnedZero<UINT32>(4);
    ASSERT_TRUE(cells);
    EXPECT_EQ(cells[3], 0u);
    cells[3] = 7;
    EXPECT_EQ(pool_fixture::Pool().Live, live + 1);
  }
  EXPECT_EQ(pool_fixture::Pool().Live, live);

  UINT32 *kept = nullptr;
  {
    OwnedPool<UINT32> cell = AllocateOwned<UINT32>();
    ASSERT_TRUE(cell);
    *cell = 5;
    kept = cell.release();
    EXPECT_FALSE(cell);
  }
  EXPECT_EQ(pool_fixture::Pool().Live, live + 1);
  EXPECT_EQ(*kept, 5u);
  rt::Free(kept);
  EXPECT_EQ(pool.Leaked(), 0);
}

TEST(OwnedPool, ResetAndMoveFreeTheBlockTheyReplace) {
  pool_fixture::Scope pool;
  {
    OwnedPool<CHAR16> a = AllocateOwned<CHAR16>(8);
    OwnedPool<CHAR16> b = AllocateOwned<CHAR16>(8);
    CHAR16 *bBlock = b.get();
    a = static_cast<OwnedPool<CHAR16> &&>(b);  // a's first block goes
    EXPECT_EQ(a.get(), bBlock);
    EXPECT_FALSE(b);
    EXPECT_EQ(pool.Leaked(), 1);
    a.reset(static_cast<CHAR16 *>(rt::Allocate(4)));
    EXPECT_EQ(pool.Leaked(), 1);
    a.reset(a.get());  // the same block: kept
    EXPECT_TRUE(a);
    a.reset();
    EXPECT_EQ(pool.Leaked(), 0);
  }
  EXPECT_EQ(pool.Leaked(), 0);
}

TEST(OwnedPool, FailedOrOversizedAllocationIsEmpty) {
  pool_fixture::Scope pool;
  pool.FailAfter(0);
  EXPECT_FALSE(AllocateOwned<UINT64>(2));
  EXPECT_FALSE(AllocateOwnedZero<UINT64>(~static_cast<UINTN>(0) / 4));
  EXPECT_EQ(pool.Leaked(), 0);
}
}  // namespace
