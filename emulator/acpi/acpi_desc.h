// What the machine description says about the ACPI tables and the fixed
// hardware they describe ([acpi] in docs/machine.md).
#pragma once
#include <cstdint>
#include <string>

namespace emu {

struct AcpiDesc {
#if defined(__x86_64__)
  bool Present = true;     // RSDP in the configuration table
#else
  bool Present = false;    // the tables describe an x86 PC
#endif
  std::string OemId = "VERDNT";       // up to 6 characters
  std::string OemTableId = "VERDEMU"; // up to 8 characters
  uint16_t PmBase = 0x600;  // first port of the PM1a event, control, timer and GPE0 blocks
  unsigned PmTimerBits = 24;// 24 or 32
  unsigned Processors = 1;  // local APICs in the MADT, 1-254 (the I/O APIC takes the next ID)
  bool Madt = true;
};

} // namespace emu
