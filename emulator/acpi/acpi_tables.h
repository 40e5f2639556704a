// Builds the ACPI tables of a machine: RSDP (revision 2), XSDT, RSDT (when
// every table lies below 4 GiB), FADT (revision 6) with the PM blocks at the
// machine's ports and the CMOS century register, a DSDT with \_S5, the FACS
// and the MADT (local APICs, the I/O APIC, the ISA overrides of IRQ 0 and
// the SCI, the local NMI line). Checksums are set.
#pragma once
#include <cstdint>
#include <vector>

#include "emulator/acpi/acpi_desc.h"

namespace emu {

inline constexpr unsigned kAcpiSciIrq = 9;

struct AcpiImage {
  std::vector<uint8_t> Tables;  // to be placed at the base given: RSDP first
  std::vector<uint8_t> Facs;    // 64 bytes, to be placed at the FACS address given
};

// tablesBase: where Tables will lie (16-byte aligned); facsBase: where the
// FACS will lie (64-byte aligned).
AcpiImage BuildAcpiTables(const AcpiDesc &d, uint64_t tablesBase, uint64_t facsBase);

// Sum of n bytes modulo 256 (0 for a table whose checksum is right).
uint8_t AcpiSum(const uint8_t *p, size_t n);

} // namespace emu
