// Fuzzes the UEFI compression decoder: any input either decodes or is
// refused, without a read outside the source or a write outside the
// OriginalSize bytes of the destination (the sanitizer watches both; the
// destination is allocated to exactly that size).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "emulator/decompress/uefi_decompress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  emu::CompressedHeader h;
  if (!emu::ReadCompressedHeader(data, size, h) || h.OriginalSize > (1u << 20)) return 0;
  // An exact-size copy: reading one byte past the source is caught.
  std::vector<uint8_t> source(data, data + size);
  std::vector<uint8_t> out(h.OriginalSize);
  static emu::DecompressScratch scratch;
  emu::DecompressResult r = emu::DecompressBuffer(source.data(), source.size(), out.data(), out.size(), scratch);
  if (r == emu::DecompressResult::DestinationTooSmall) abort();
  return 0;
}
