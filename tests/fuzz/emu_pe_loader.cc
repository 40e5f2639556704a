// Fuzzes the PE32+ loader: any bytes are parsed, and what parses is placed
// and relocated into a buffer of the size it asks for, and its resource
// directory is searched for an HII package list.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "emulator/core/pe_loader.h"
#include "emulator/core/pe_resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  emu::PeImageInfo info;
  std::string error;
  if (emu::ParsePeImage(data, size, info, error) != EFI_SUCCESS) return 0;
  if (info.SizeOfImage > (16u << 20)) return 0;  // keep each run small
  std::vector<uint8_t> dest(info.SizeOfImage);
  if (emu::PlacePeImage(data, size, info, dest.data(), error) != EFI_SUCCESS) return 0;
  uint32_t rva = 0, length = 0;
  if (emu::FindHiiPackageList(dest.data(), info, &rva, &length) && (rva > dest.size() || length > dest.size() - rva))
    __builtin_trap();
  return 0;
}
