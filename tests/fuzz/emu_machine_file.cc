// Fuzzes the machine-file parser (every section, the device sections
// included): any text is parsed or refused with "FILE:LINE: message", and
// what it accepts is a machine the firmware's checks hold for.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "emulator/machine/machine_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 16384) return 0;
  emu::Machine m;
  std::string error;
  std::string text(reinterpret_cast<const char *>(data), size);
  if (!emu::ParseMachineText(text, "/base", "m.ini", m, error)) {
    if (error.rfind("m.ini:", 0) != 0) abort();
    return 0;
  }
  if (m.ConsoleModes.empty() || m.ConsoleModes[0].Columns == 0) abort();
  if (m.Graphics.InitialMode >= m.Graphics.Modes.size()) abort();
  if (m.MemoryDescriptorSize < 40 || m.MemoryDescriptorSize % 8) abort();
  return 0;
}
