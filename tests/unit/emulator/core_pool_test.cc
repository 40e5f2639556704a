// Pool bookkeeping: which pointers FreePool takes, and the charging of
// blocks to their owners as they move and go.
#include <gtest/gtest.h>

#include <cstdint>

#include "core_fixture.h"
#include "emulator/core/core_state.h"

namespace emu::test {
namespace {

using PoolTest = FirmwareTest;

// Every pointer that is not the start of a live block is refused, whatever
// memory it points at, and refusing it changes nothing.
TEST_F(PoolTest, FreePoolTakesOnlyLiveBlocks) {
  void *small = nullptr, *large = nullptr;
  ASSERT_EQ(bs->AllocatePool(EfiBootServicesData, 24, &small), EFI_SUCCESS);
  ASSERT_EQ(bs->AllocatePool(EfiBootServicesData, 3 * 4096, &large), EFI_SUCCESS);
  LeakSummary before = OutstandingFor(nullptr);
  int local = 0;
  auto *s = static_cast<uint8_t *>(small);
  auto *l = static_cast<uint8_t *>(large);
  void *refused[] = {
      &local,                    // host stack, outside the firmware memory
      s - 48,                    // the block's header
      s - 64,                    // a header 64 bytes before: inside the slot before
      s + 64,                    // a header 64 bytes on: inside the block's own slot
      s + 8,                     // inside the block
      l + 4096,                  // inside a page-backed block
      reinterpret_cast<void *>(uintptr_t(16)),
  };
  testing::internal::CaptureStderr();
  for (void *p : refused) EXPECT_EQ(bs->FreePool(p), EFI_INVALID_PARAMETER) << p;
  testing::internal::GetCapturedStderr();
  LeakSummary after = OutstandingFor(nullptr);
  EXPECT_EQ(after.PoolBlocks, before.PoolBlocks);
  EXPECT_EQ(after.PoolBytes, before.PoolBytes);

  EXPECT_EQ(bs->FreePool(small), EFI_SUCCESS);
  EXPECT_EQ(bs->FreePool(large), EFI_SUCCESS);
  testing::internal::CaptureStderr();
  EXPECT_EQ(bs->FreePool(small), EFI_INVALID_PARAMETER);  // twice
  EXPECT_EQ(bs->FreePool(large), EFI_INVALID_PARAMETER);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(OutstandingFor(nullptr).PoolBlocks, before.PoolBlocks - 2);

  // The slot comes back for the next block of its class: live again.
  void *again = nullptr;
  ASSERT_EQ(bs->AllocatePool(EfiBootServicesData, 24, &again), EFI_SUCCESS);
  EXPECT_EQ(again, small);
  EXPECT_EQ(bs->FreePool(again), EFI_SUCCESS);
}

// Blocks charged to several owners, one moved from one to another, each
// owner's count and bytes follow; a freed block leaves its owner's.
TEST_F(PoolTest, BlocksStayChargedToTheirOwnersAsTheyMove) {
  int a = 0, b = 0;
  EFI_HANDLE ownerA = &a, ownerB = &b;
  void *a1 = AllocatePoolFor(ownerA, EfiBootServicesData, 100);
  void *a2 = AllocatePoolFor(ownerA, EfiBootServicesData, 5000);
  void *b1 = AllocatePoolFor(ownerB, EfiBootServicesData, 7);
  ASSERT_TRUE(a1 && a2 && b1);
  EXPECT_EQ(OutstandingFor(ownerA).PoolBlocks, 2u);
  EXPECT_EQ(OutstandingFor(ownerA).PoolBytes, 5100u);
  EXPECT_EQ(OutstandingFor(ownerB).PoolBlocks, 1u);

  ChargePoolTo(a2, ownerB);
  ChargePoolTo(static_cast<uint8_t *>(a1) + 8, ownerB);  // no block: nothing moves
  EXPECT_EQ(OutstandingFor(ownerA).PoolBlocks, 1u);
  EXPECT_EQ(OutstandingFor(ownerA).PoolBytes, 100u);
  EXPECT_EQ(OutstandingFor(ownerB).PoolBlocks, 2u);
  EXPECT_EQ(OutstandingFor(ownerB).PoolBytes, 5007u);

  EXPECT_EQ(bs->FreePool(a2), EFI_SUCCESS);
  EXPECT_EQ(OutstandingFor(ownerB).PoolBytes, 7u);
  EXPECT_EQ(bs->FreePool(a1), EFI_SUCCESS);
  EXPECT_EQ(bs->FreePool(b1), EFI_SUCCESS);
  EXPECT_EQ(OutstandingFor(ownerA).PoolBlocks, 0u);
  EXPECT_EQ(OutstandingFor(ownerB).PoolBlocks, 0u);
}

// The leak report names the block charged to the owner first of those still
// live: a block moved back in counts from its move, a freed one not at all.
TEST_F(PoolTest, LeakReportNamesTheOldestLiveBlock) {
  int a = 0, b = 0;
  EFI_HANDLE ownerA = &a, ownerB = &b;
  void *first = AllocatePoolFor(ownerA, EfiBootServicesData, 10);
  void *second = AllocatePoolFor(ownerA, EfiBootServicesData, 20);
  void *third = AllocatePoolFor(ownerA, EfiBootServicesData, 6000);
  void *fourth = AllocatePoolFor(ownerA, EfiBootServicesData, 40);
  ASSERT_TRUE(first && second && third && fourth);
  ChargePoolTo(first, ownerB);
  ChargePoolTo(first, ownerA);
  auto report = [&] {
    testing::internal::CaptureStderr();
    EXPECT_TRUE(core::ReportLeaks(ownerA, "owner"));
    return testing::internal::GetCapturedStderr();
  };
  EXPECT_NE(report().find("leak: image owner: 4 pool blocks, 6070 bytes (oldest: 20 bytes)"), std::string::npos);
  EXPECT_EQ(bs->FreePool(second), EFI_SUCCESS);
  EXPECT_NE(report().find("3 pool blocks, 6050 bytes (oldest: 6000 bytes)"), std::string::npos);
  EXPECT_EQ(bs->FreePool(third), EFI_SUCCESS);
  EXPECT_NE(report().find("2 pool blocks, 50 bytes (oldest: 40 bytes)"), std::string::npos);
  EXPECT_EQ(bs->FreePool(fourth), EFI_SUCCESS);
  EXPECT_EQ(bs->FreePool(first), EFI_SUCCESS);
  EXPECT_FALSE(core::ReportLeaks(ownerA, "owner"));
}

}  // namespace
}  // namespace emu::test
