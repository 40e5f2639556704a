// Fuzzes the PE32+ loader: any bytes are parsed, and what parses is placed
// and relocated into a buffer of the size it asks for.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "emulator/core/pe_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  emu::PeImageInfo info;
  std::string error;
  if (emu::ParsePeImage(data, size, info, error) != EFI_SUCCESS) return 0;
  if (info.SizeOfImage > (16u << 20)) return 0;  // keep each run small
  std::vector<uint8_t> dest(info.SizeOfImage);
  emu::PlacePeImage(data, size, info, dest.data(), error);
  return 0;
}
