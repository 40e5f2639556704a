// Fuzzes the option-ROM walk: every driver it yields lies inside the ROM,
// image numbers only grow, and the walk ends (a zero or lying length never
// loops).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "shell/commands/debug/option_rom_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // A copy of exactly the input's size, so reading past it is caught.
  std::vector<uint8_t> rom(data, data + size);
  const UINT8 *begin = rom.data();
  OptionRomWalker walker(begin, rom.size());
  OptionRomDriver driver;
  size_t steps = 0;
  size_t lastImage = 0;
  while (walker.Next(&driver)) {
    if (driver.Bytes < begin || driver.Size == 0 || driver.Bytes + driver.Size > begin + rom.size()) abort();
    if (steps && driver.ImageNumber <= lastImage) abort();
    lastImage = driver.ImageNumber;
    if (++steps > rom.size() / 512 + 1) abort();
  }
  return 0;
}
