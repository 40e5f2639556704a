// Fuzzes the boot manager's load-option parser over the bytes of a Boot####
// variable: any input is parsed or refused without a read outside it, and
// what is parsed is a device path whose nodes lie inside it, ended by an
// end-entire node.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "emulator/boot/boot_variables.h"
#include "firmware/device_path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);  // exact size: a read past it is caught
  emu::LoadOption o;
  if (!emu::ParseLoadOption(bytes.data(), bytes.size(), o)) return 0;
  const std::vector<uint8_t> &p = o.DevicePath;
  size_t at = 0;
  for (;;) {
    if (p.size() - at < 4) abort();
    size_t len = size_t(p[at + 2]) | size_t(p[at + 3]) << 8;
    if (len < 4 || len > p.size() - at) abort();
    if (p[at] == END_DEVICE_PATH_TYPE && p[at + 1] == END_ENTIRE_DEVICE_PATH_SUBTYPE) break;
    at += len;
  }
  if (at + 4 != p.size() || o.OptionalData.size() > size) abort();
  return 0;
}
