// ACPI table layout and contents.
#include "emulator/acpi/acpi_tables.h"

#include <cstddef>
#include <cstring>

#include "emulator/portio/cmos_rtc.h"
#include "emulator/portio/pm_block.h"
#include "firmware/acpi.h"

namespace emu {
namespace {

// Lays out the ACPI tables as one byte image plus a separate FACS image. BuildAcpiTables works out
// the table offsets first, because the root tables and the FADT hold absolute addresses of tables
// written later, and then appends the tables through a Writer in that same order. A table's bytes
// must be complete before its checksum is set. The bases enter only as values; nothing is written
// to those addresses here.
constexpr uint32_t kLocalApicAddress = 0xFEE00000, kIoApicAddress = 0xFEC00000;
constexpr uint8_t kCreatorId[4] = {'V', 'E', 'M', 'U'};

// A minimal DSDT body: Name (\_S5, Package (4) {5, 5, 0, 0}), the sleep
// type the PM1 control block takes for soft-off.
constexpr uint8_t kDsdtBody[] = {0x08, '\\', '_', 'S', '5', '_', 0x12, 0x08, 0x04,
                                 0x0A, portio::kS5SleepType, 0x0A, portio::kS5SleepType, 0x00, 0x00};

// The fields are padded with spaces and carry no terminator: VERDEMU fills seven of eight bytes
// and gets one space, while a longer string is cut to n.
void CopyPadded(uint8_t *to, size_t n, const std::string &s) {
  memset(to, ' ', n);
  memcpy(to, s.data(), s.size() < n ? s.size() : n);
}

// Leaves the checksum byte 0; the caller sets it once the whole table is in the Writer.
ACPI_DESCRIPTION_HEADER Header(const AcpiDesc &d, const char sig[4], uint32_t length, uint8_t revision) {
  ACPI_DESCRIPTION_HEADER h{};
  memcpy(h.Signature, sig, 4);
  h.Length = length;
  h.Revision = revision;
  CopyPadded(h.OemId, 6, d.OemId);
  CopyPadded(h.OemTableId, 8, d.OemTableId);
  h.OemRevision = 1;
  memcpy(h.CreatorId, kCreatorId, 4);
  h.CreatorRevision = 1;
  return h;
}

ACPI_GENERIC_ADDRESS Io(uint8_t bits, uint8_t access, uint64_t port) {
  return {ACPI_ADDRESS_SPACE_SYSTEM_IO, bits, 0, access, port};
}

// Appends structures as raw bytes and hands out offsets rather than pointers, because growing the
// vector can move its storage. A pointer from At holds only until the next append.
class Writer {
 public:
  size_t Align(size_t a) {
    while (bytes_.size() % a) bytes_.push_back(0);
    return bytes_.size();
  }
  template <typename T> size_t Put(const T &v) {
    size_t at = bytes_.size();
    bytes_.resize(at + sizeof v);
    memcpy(bytes_.data() + at, &v, sizeof v);
    return at;
  }
  size_t PutBytes(const uint8_t *p, size_t n) {
    size_t at = bytes_.size();
    bytes_.insert(bytes_.end(), p, p + n);
    return at;
  }
  uint8_t *At(size_t off) { return bytes_.data() + off; }
  // Sets the checksum byte at off + checksumAt so that n bytes from off sum to 0.
  void Checksum(size_t off, size_t n, size_t checksumAt) {
    // The old checksum byte must not count in the sum. A sum of 0x30 then gives 0xD0, and a sum of
    // 0 gives 0x100, which the cast turns into 0.
    bytes_[off + checksumAt] = 0;
    bytes_[off + checksumAt] = uint8_t(0x100 - AcpiSum(At(off), n));
  }
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

void PutFadt(Writer &w, const AcpiDesc &d, uint64_t dsdt, uint64_t facs) {
  ACPI_FADT f{};
  f.Header = Header(d, "FACP", sizeof f, 6);
  // An address above 4 GiB does not fit the 32-bit field, which is then 0; XFirmwareCtrl and XDsdt
  // carry the full value either way.
  f.FirmwareCtrl = facs <= 0xFFFFFFFFULL ? uint32_t(facs) : 0;
  f.Dsdt = dsdt <= 0xFFFFFFFFULL ? uint32_t(dsdt) : 0;
  f.SciInt = kAcpiSciIrq;
  // SmiCmd 0: the machine is in ACPI mode from the start.
  uint16_t b = d.PmBase;
  f.Pm1aEvtBlk = b + portio::kPm1EventOffset;
  f.Pm1aCntBlk = b + portio::kPm1ControlOffset;
  f.PmTmrBlk = b + portio::kPmTimerOffset;
  f.Gpe0Blk = b + portio::kGpe0Offset;
  f.Pm1EvtLen = 4;
  f.Pm1CntLen = 2;
  f.PmTmrLen = 4;
  f.Gpe0BlkLen = 8;
  f.PLvl2Lat = 101;   // no C2
  f.PLvl3Lat = 1001;  // no C3
  f.DayAlrm = 0x0D;
  f.Century = portio::kCmosCenturyIndex;
  f.IaPcBootArch = ACPI_IA_PC_LEGACY_DEVICES | ACPI_IA_PC_VGA_NOT_PRESENT;  // no 8042
  f.Flags = ACPI_FADT_WBINVD | ACPI_FADT_PROC_C1 | ACPI_FADT_PWR_BUTTON | ACPI_FADT_SLP_BUTTON |
            (d.PmTimerBits == 32 ? ACPI_FADT_TMR_VAL_EXT : 0);
  f.XFirmwareCtrl = facs;
  f.XDsdt = dsdt;
  f.XPm1aEvtBlk = Io(32, ACPI_ACCESS_WORD, f.Pm1aEvtBlk);
  f.XPm1aCntBlk = Io(16, ACPI_ACCESS_WORD, f.Pm1aCntBlk);
  f.XPmTmrBlk = Io(32, ACPI_ACCESS_DWORD, f.PmTmrBlk);
  f.XGpe0Blk = Io(64, ACPI_ACCESS_BYTE, f.Gpe0Blk);
  size_t at = w.Put(f);
  w.Checksum(at, sizeof f, offsetof(ACPI_DESCRIPTION_HEADER, Checksum));
}

void PutDsdt(Writer &w, const AcpiDesc &d) {
  size_t at = w.Put(Header(d, "DSDT", uint32_t(sizeof(ACPI_DESCRIPTION_HEADER) + sizeof kDsdtBody), 2));
  w.PutBytes(kDsdtBody, sizeof kDsdtBody);
  w.Checksum(at, sizeof(ACPI_DESCRIPTION_HEADER) + sizeof kDsdtBody, offsetof(ACPI_DESCRIPTION_HEADER, Checksum));
}

void PutMadt(Writer &w, const AcpiDesc &d) {
  // Has to equal the sum of the entries put below, as both the header and the checksum range use
  // it. One processor gives 44 + 8 + 12 + 2 * 10 + 6 = 90 bytes.
  uint32_t length = uint32_t(sizeof(ACPI_MADT) + d.Processors * sizeof(ACPI_MADT_LOCAL_APIC) +
                             sizeof(ACPI_MADT_IO_APIC) + 2 * sizeof(ACPI_MADT_INTERRUPT_OVERRIDE) +
                             sizeof(ACPI_MADT_LOCAL_APIC_NMI));
  size_t at = w.Put(ACPI_MADT{Header(d, "APIC", length, 4), kLocalApicAddress, ACPI_MADT_PCAT_COMPAT});
  for (unsigned i = 0; i < d.Processors; ++i)
    w.Put(ACPI_MADT_LOCAL_APIC{ACPI_MADT_TYPE_LOCAL_APIC, sizeof(ACPI_MADT_LOCAL_APIC), uint8_t(i), uint8_t(i), 1});
  // Processors take IDs 0 to Processors - 1, so this ID is the next free one; at the limit of 254
  // processors it is 254 and still fits the byte.
  w.Put(ACPI_MADT_IO_APIC{ACPI_MADT_TYPE_IO_APIC, sizeof(ACPI_MADT_IO_APIC), uint8_t(d.Processors), 0,
                          kIoApicAddress, 0});
  // The timer's IRQ 0 is the I/O APIC's pin 2; the SCI is level-triggered, active high.
  w.Put(ACPI_MADT_INTERRUPT_OVERRIDE{ACPI_MADT_TYPE_INTERRUPT_OVERRIDE, sizeof(ACPI_MADT_INTERRUPT_OVERRIDE), 0, 0, 2,
                                     0});
  w.Put(ACPI_MADT_INTERRUPT_OVERRIDE{ACPI_MADT_TYPE_INTERRUPT_OVERRIDE, sizeof(ACPI_MADT_INTERRUPT_OVERRIDE), 0,
                                     kAcpiSciIrq, kAcpiSciIrq, 0x000D});
  // LINT1 of every processor is the NMI, edge-triggered, active high.
  w.Put(ACPI_MADT_LOCAL_APIC_NMI{ACPI_MADT_TYPE_LOCAL_APIC_NMI, sizeof(ACPI_MADT_LOCAL_APIC_NMI), 0xFF, 0x0005, 1});
  w.Checksum(at, length, offsetof(ACPI_DESCRIPTION_HEADER, Checksum));
}

}  // namespace

uint8_t AcpiSum(const uint8_t *p, size_t n) {
  uint8_t s = 0;
  for (size_t i = 0; i < n; ++i) s = uint8_t(s + p[i]);
  return s;
}

AcpiImage BuildAcpiTables(const AcpiDesc &d, uint64_t base, uint64_t facsBase) {
  // Offsets first (the tables' sizes are fixed), then the bytes.
  size_t nTables = d.Madt ? 2 : 1;  // FADT, MADT
  size_t xsdtLen = sizeof(ACPI_DESCRIPTION_HEADER) + 8 * nTables;
  size_t rsdtLen = sizeof(ACPI_DESCRIPTION_HEADER) + 4 * nTables;
  auto up = [](size_t v) { return (v + 15) & ~size_t(15); };
  // With two root entries, the RSDP takes 36 bytes, the XSDT lies at 48, the RSDT at 48 + 52 = 100
  // rounded up to 112, the FADT at 156 rounded up to 160. The order and the rounding must match
  // the Put and Align(16) calls below, or the stored addresses miss their tables.
  size_t xsdtOff = up(sizeof(ACPI_RSDP)), rsdtOff = up(xsdtOff + xsdtLen), fadtOff = up(rsdtOff + rsdtLen);
  size_t dsdtOff = up(fadtOff + sizeof(ACPI_FADT));
  size_t madtOff = up(dsdtOff + sizeof(ACPI_DESCRIPTION_HEADER) + sizeof kDsdtBody);
  // An upper bound, not the real end: room for 255 local APIC entries, and 64 bytes that cover the
  // 38 of the other MADT entries.
  size_t end = madtOff + sizeof(ACPI_MADT) + 255 * sizeof(ACPI_MADT_LOCAL_APIC) + 64;
  bool low = base + end <= 0xFFFFFFFFULL && facsBase <= 0xFFFFFFFFULL - 64;
  uint64_t entries[2] = {base + fadtOff, base + madtOff};

  Writer w;
  ACPI_RSDP rsdp{};
  memcpy(rsdp.Signature, "RSD PTR ", 8);
  CopyPadded(rsdp.OemId, 6, d.OemId);
  rsdp.Revision = 2;
  rsdp.RsdtAddress = low ? uint32_t(base + rsdtOff) : 0;
  rsdp.Length = sizeof rsdp;
  rsdp.XsdtAddress = base + xsdtOff;
  w.Put(rsdp);
  // The first checksum covers 20 bytes, the second the whole structure with the first one in it,
  // so this order is required.
  w.Checksum(0, 20, offsetof(ACPI_RSDP, Checksum));
  w.Checksum(0, sizeof rsdp, offsetof(ACPI_RSDP, ExtendedChecksum));

  w.Align(16);
  size_t at = w.Put(Header(d, "XSDT", uint32_t(xsdtLen), 1));
  for (size_t i = 0; i < nTables; ++i) w.Put(entries[i]);
  w.Checksum(at, xsdtLen, offsetof(ACPI_DESCRIPTION_HEADER, Checksum));

  w.Align(16);
  at = w.Put(Header(d, "RSDT", uint32_t(rsdtLen), 1));
  for (size_t i = 0; i < nTables; ++i) w.Put(uint32_t(low ? entries[i] : 0));
  w.Checksum(at, rsdtLen, offsetof(ACPI_DESCRIPTION_HEADER, Checksum));

  w.Align(16);
  PutFadt(w, d, base + dsdtOff, facsBase);
  w.Align(16);
  PutDsdt(w, d);
  w.Align(16);
  if (d.Madt) PutMadt(w, d);

  AcpiImage img;
  img.Tables = w.Take();
  ACPI_FACS facs{};
  memcpy(facs.Signature, "FACS", 4);
  facs.Length = sizeof facs;
  facs.Version = 2;
  img.Facs.resize(sizeof facs);
  memcpy(img.Facs.data(), &facs, sizeof facs);
  return img;
}

} // namespace emu
