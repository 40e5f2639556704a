// Fuzzes the HII package-list decoder: any bytes either decode or are
// refused, never read out of bounds; what decodes re-encodes to a list that
// decodes to the same strings, and encoding is then stable.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "emulator/hii/hii_packages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Exact-size copy so reads past the input are caught.
  uint8_t *copy = static_cast<uint8_t *>(malloc(size ? size : 1));
  if (size) memcpy(copy, data, size);
  emu::HiiPackageList list;
  if (emu::DecodeHiiPackageList(copy, size, list) == EFI_SUCCESS) {
    std::vector<uint8_t> once = emu::EncodeHiiPackageList(list);
    emu::HiiPackageList again;
    if (emu::DecodeHiiPackageList(once.data(), once.size(), again) != EFI_SUCCESS) abort();
    if (again.Packages.size() != list.Packages.size()) abort();
    for (size_t i = 0; i < list.Packages.size(); ++i) {
      const auto &a = list.Packages[i], &b = again.Packages[i];
      if (a.Type != b.Type || a.Strings.has_value() != b.Strings.has_value()) abort();
      if (!a.Strings) continue;
      if (a.Strings->Languages != b.Strings->Languages) abort();
      // Trailing reserved ids may come back shorter only if they were empty.
      size_t n = std::max(a.Strings->Strings.size(), b.Strings->Strings.size());
      for (size_t k = 0; k < n; ++k) {
        auto at = [](const emu::HiiStringPackage &s, size_t k) {
          return k < s.Strings.size() ? s.Strings[k] : std::optional<std::u16string>();
        };
        if (at(*a.Strings, k) != at(*b.Strings, k)) abort();
      }
    }
    if (emu::EncodeHiiPackageList(again) != once) abort();
  }
  free(copy);
  return 0;
}
