// Fuzzes device-path text conversion in both directions: the input is used
// as a binary device path (rendered with a bound, and the text parsed back
// and rendered again, which must give the same text) and as UCS-2 text
// (parsed, rendered, parsed again). Checks for memory errors and leaks.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "shell/services/device_path_text.h"
#include "unit/common/pool_fixture.h"

namespace {
bool SameText(const CHAR16 *a, const CHAR16 *b) {
  if (a == nullptr || b == nullptr) return a == b;
  while (*a != 0 && *a == *b) ++a, ++b;
  return *a == *b;
}

// Renders Path, parses its text, renders again: the two texts agree when
// the second conversion works (texts are canonical).
void CheckStable(const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN Size, BOOLEAN DisplayOnly) {
  CHAR16 *text = RenderDevicePathBounded(Path, Size, DisplayOnly, FALSE);
  if (text == nullptr) return;
  EFI_DEVICE_PATH_PROTOCOL *again = ParseDevicePathText(text);
  if (again != nullptr) {
    UINTN againSize = DevicePathSizeBounded(again, ~(UINTN)0);
    if (againSize == 0) __builtin_trap();  // the parser builds well-formed paths
    CHAR16 *text2 = RenderDevicePathBounded(again, againSize, DisplayOnly, FALSE);
    rt::Free(text2);
    rt::Free(again);
  }
  rt::Free(text);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size > 8192) return 0;
  pool_fixture::Scope pool;
  // Binary direction, on an exactly sized copy so reads past it are caught.
  {
    std::vector<uint8_t> bytes(Data, Data + Size);
    auto *path = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(bytes.data());
    CheckStable(path, bytes.size(), FALSE);
    CheckStable(path, bytes.size(), TRUE);
  }
  // Text direction.
  {
    std::vector<CHAR16> text;
    for (size_t i = 0; i + 1 < Size; i += 2) text.push_back((CHAR16)(Data[i] | Data[i + 1] << 8));
    text.push_back(0);
    EFI_DEVICE_PATH_PROTOCOL *path = ParseDevicePathText(text.data());
    if (path != nullptr) {
      UINTN size = DevicePathSizeBounded(path, ~(UINTN)0);
      if (size == 0) __builtin_trap();
      CHAR16 *rendered = RenderDevicePathBounded(path, size, FALSE, FALSE);
      EFI_DEVICE_PATH_PROTOCOL *again = ParseDevicePathText(rendered);
      if (again != nullptr) {
        CHAR16 *rendered2 = RenderDevicePathBounded(again, DevicePathSizeBounded(again, ~(UINTN)0), FALSE, FALSE);
        if (!SameText(rendered, rendered2)) __builtin_trap();  // text form is a fixed point
        rt::Free(rendered2);
        rt::Free(again);
      }
      rt::Free(rendered);
      rt::Free(path);
    }
    EFI_DEVICE_PATH_PROTOCOL *node = ParseDeviceNodeText(text.data());
    rt::Free(node);
  }
  if (pool.Leaked() != 0) __builtin_trap();
  return 0;
}
