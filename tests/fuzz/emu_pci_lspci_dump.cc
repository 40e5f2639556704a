// Fuzzes the lspci dump reader and the function model over what it reads:
// every accepted function has 64, 256 or 4096 bytes, builds with BAR size
// masks taken from the input, and answers every register and BAR query
// within its space.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "emulator/pci/lspci_dump.h"
#include "emulator/pci/pci_function.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 64 * 1024) return 0;
  std::vector<emu::pci::DumpedFunction> out;
  std::string error;
  if (!emu::pci::ParseLspciDump(std::string(reinterpret_cast<const char *>(data), size), out, error)) {
    if (error.empty()) abort();
    return 0;
  }
  for (const auto &f : out) {
    size_t n = f.Config.size();
    if (n != 64 && n != 256 && n != 4096) abort();
    emu::PciFunctionDesc d;
    d.DumpImage = f.Config;
    for (int i = 0; i < 6; ++i) d.BarSizes[i] = f.Config[i] ? 1ULL << (f.Config[i] % 40 + 2) : 0;
    emu::pci::BarAllocator a;
    emu::pci::PciFunction model;
    if (!model.Build(d, a, error)) continue;
    for (unsigned bar = 0; bar < 7; ++bar) {
      emu::pci::BarWindow w = model.Bar(bar);
      uint64_t v = 0;
      if (w.Size) {
        if (!model.BarAccess(bar, w.Size - 1, 1, v, true) || !model.BarAccess(bar, 0, 1, v, false)) abort();
        if (model.BarAccess(bar, w.Size, 1, v, false)) abort();
      }
    }
    for (uint32_t off = 0; off < 4100; off += 61) {
      model.Config.Write(off, 4, ~0ULL);
      (void)model.Config.Read(off, 8);
    }
  }
  return 0;
}
