// Fuzzes the walk over HII package lists that drvcfg -i imports from an
// untrusted file: arbitrary bytes (an exactly sized copy, so a read past
// the end is caught) walked to their device-path packages, each one's
// bytes read whole and its device path rendered with its bound. Zero and
// huge lengths must end the walk, never loop or over-read.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "firmware/runtime/image.h"
#include "shell/commands/drivers/hii_package_walk.h"
#include "shell/services/device_path_text.h"
#include "unit/common/pool_fixture.h"

namespace {
struct Tally {
  const uint8_t *Begin;
  const uint8_t *End;
  size_t Visits;
  uint8_t Checksum;  // keeps the reads of every path byte
};

BOOLEAN Visit(void *Context, const UINT8 *List, UINTN ListSize, const EFI_DEVICE_PATH_PROTOCOL *Path,
              UINTN PathSize) {
  auto *tally = static_cast<Tally *>(Context);
  const auto *path = reinterpret_cast<const uint8_t *>(Path);
  if (List < tally->Begin || List + ListSize > tally->End || path < List || path + PathSize > List + ListSize)
    __builtin_trap();  // every visit lies inside the buffer and its list
  uint8_t sum = 0;
  for (UINTN i = 0; i < PathSize; ++i) sum = uint8_t(sum + path[i]);
  tally->Checksum ^= sum;
  CHAR16 *text = RenderDevicePathBounded(Path, PathSize, TRUE, TRUE);
  rt::Free(text);
  // Each visit consumes at least a package header: the count is bounded.
  if (++tally->Visits > (size_t)(tally->End - tally->Begin) / 4 + 1) __builtin_trap();
  return TRUE;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size > 65536) return 0;
  pool_fixture::Scope pool;
  std::vector<uint8_t> bytes(Data, Data + Size);
  Tally tally{bytes.data(), bytes.data() + bytes.size(), 0, 0};
  WalkDevicePathPackages(bytes.data(), bytes.size(), Visit, &tally);
  return 0;
}
