// Handle numbers over a handle database that changes between calls: the
// first-use numbering, numbers for handles that appear later, and retired
// numbers of handles that vanish.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "firmware/runtime/image.h"
#include "firmware/system_table.h"
#include "shell/commands/drivers/handle_numbers.h"

namespace {

std::vector<EFI_HANDLE> gLive;
long gLivePool;
int gHandleStorage[16];
EFI_HANDLE H(int i) { return &gHandleStorage[i]; }

EFI_STATUS EFIAPI Allocate(EFI_MEMORY_TYPE, UINTN Size, VOID **Buffer) {
  *Buffer = std::malloc(Size ? Size : 1);
  ++gLivePool;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI Free(VOID *Buffer) {
  --gLivePool;
  std::free(Buffer);
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI LocateAll(EFI_LOCATE_SEARCH_TYPE Type, EFI_GUID *, VOID *, UINTN *Count, EFI_HANDLE **Buffer) {
  EXPECT_EQ(Type, AllHandles);
  if (gLive.empty()) return EFI_NOT_FOUND;
  Allocate(EfiBootServicesData, gLive.size() * sizeof(EFI_HANDLE), reinterpret_cast<VOID **>(Buffer));
  std::memcpy(*Buffer, gLive.data(), gLive.size() * sizeof(EFI_HANDLE));
  *Count = gLive.size();
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI Protocols(EFI_HANDLE Handle, EFI_GUID ***Buffer, UINTN *Count) {
  if (std::find(gLive.begin(), gLive.end(), Handle) == gLive.end()) return EFI_INVALID_PARAMETER;
  Allocate(EfiBootServicesData, sizeof(EFI_GUID *), reinterpret_cast<VOID **>(Buffer));
  *Count = 1;
  return EFI_SUCCESS;
}
void Vanish(EFI_HANDLE Handle) { gLive.erase(std::find(gLive.begin(), gLive.end(), Handle)); }

TEST(HandleNumbers, NumbersFollowTheDatabaseAndAreNeverReused) {
  EFI_BOOT_SERVICES bs{};
  bs.AllocatePool = Allocate;
  bs.FreePool = Free;
  bs.LocateHandleBuffer = LocateAll;
  bs.ProtocolsPerHandle = Protocols;
  EFI_BOOT_SERVICES *saved = rt::gBS;
  rt::gBS = &bs;
  gLive = {H(0), H(1), H(2)};

  // Built on first use, in the firmware's order, from 1.
  EXPECT_EQ(GetHandleFromNumber(0), nullptr);
  EXPECT_EQ(GetHandleFromNumber(2), H(1));
  EXPECT_EQ(GetHandleNumber(H(0)), 1u);
  EXPECT_EQ(GetHandleNumber(H(2)), 3u);
  EXPECT_EQ(GetHandleFromNumber(4), nullptr);
  EXPECT_EQ(GetHandleNumber(nullptr), 0u);

  // A handle that appears later gets the next number; an unknown one none.
  gLive.push_back(H(3));
  EXPECT_EQ(GetHandleNumber(H(3)), 4u);
  EXPECT_EQ(GetHandleFromNumber(4), H(3));
  EXPECT_EQ(GetHandleNumber(H(9)), 0u);
  EXPECT_EQ(GetHandleFromNumber(5), nullptr);

  // Vanished handles lose their numbers, both ways, for good.
  Vanish(H(1));
  Vanish(H(2));
  EXPECT_EQ(GetHandleNumber(H(1)), 0u);
  EXPECT_EQ(GetHandleFromNumber(3), nullptr);
  EXPECT_EQ(GetHandleFromNumber(2), nullptr);
  // The same handle value back again is a new handle with a new number.
  gLive.push_back(H(1));
  gLive.push_back(H(4));
  EXPECT_EQ(GetHandleNumber(H(4)), 5u);
  EXPECT_EQ(GetHandleNumber(H(1)), 6u);
  EXPECT_EQ(GetHandleFromNumber(2), nullptr);
  EXPECT_EQ(GetHandleFromNumber(6), H(1));
  EXPECT_EQ(GetHandleNumber(H(0)), 1u);

  EXPECT_EQ(gLivePool, 0);
  rt::gBS = saved;
}

}  // namespace
