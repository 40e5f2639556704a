// The ACPI tables: layout and checksums for the machine's values, the RSDT
// left out above 4 GiB, the MADT per processor count, the [acpi] keys and
// their refusals, and the tables' place in the configuration table and the
// memory map of a booted platform.
#include <gtest/gtest.h>

#include <cstring>

#include "emulator/acpi/acpi_tables.h"
#include "emulator/machine/machine_file.h"
#include "firmware/acpi.h"
#include "platform_fixture.h"

namespace emu {
namespace {

// Checks the image BuildAcpiTables makes, the [acpi] keys ParseMachineText takes, and where a
// booted platform puts the tables. The builder tests read a byte buffer: addresses stored in the
// tables are relative to the base the image was built for, and TableAt turns them into pointers
// into img.Tables, so the walk goes RSDP, XSDT, then FADT and MADT. The platform test finds the
// RSDP through the configuration table and follows the same addresses directly as pointers,
// because there the tables lie in live memory.
const ACPI_DESCRIPTION_HEADER *TableAt(const AcpiImage &img, uint64_t base, uint64_t address) {
  EXPECT_GE(address, base);
  // The + 1 lets a bare header end exactly at the end of the buffer; one byte further fails.
  EXPECT_LT(address - base + sizeof(ACPI_DESCRIPTION_HEADER), img.Tables.size() + 1);
  return reinterpret_cast<const ACPI_DESCRIPTION_HEADER *>(img.Tables.data() + (address - base));
}

TEST(AcpiTables, ChecksumsPointersAndFixedHardware) {
  AcpiDesc d;
  d.PmBase = 0x1000;
  d.PmTimerBits = 32;
  d.Processors = 3;
  // Both addresses are below 4 GiB, so the 32-bit RSDT and FADT fields can be filled as well. The
  // FACS comes in a buffer of its own, img.Facs, so its address is only compared and never passed
  // to TableAt.
  const uint64_t base = 0x40010000, facs = 0x40020000;
  AcpiImage img = BuildAcpiTables(d, base, facs);
  auto *rsdp = reinterpret_cast<const ACPI_RSDP *>(img.Tables.data());
  ASSERT_EQ(memcmp(rsdp->Signature, "RSD PTR ", 8), 0);
  // The first 20 bytes are the ACPI 1.0 part of the RSDP with its own checksum; the second sum
  // covers the full length. Both have to come to zero.
  EXPECT_EQ(AcpiSum(img.Tables.data(), 20), 0);
  EXPECT_EQ(AcpiSum(img.Tables.data(), rsdp->Length), 0);
  EXPECT_EQ(rsdp->Revision, 2);
  const ACPI_DESCRIPTION_HEADER *xsdt = TableAt(img, base, rsdp->XsdtAddress);
  const ACPI_DESCRIPTION_HEADER *rsdt = TableAt(img, base, rsdp->RsdtAddress);
  // Two entries, the FADT and then the MADT: 2 * 8 = 16 bytes of 64-bit addresses here, 2 * 4 = 8
  // bytes in the RSDT.
  ASSERT_EQ(xsdt->Length, sizeof *xsdt + 16);
  ASSERT_EQ(rsdt->Length, sizeof *rsdt + 8);
  uint64_t entries[2];
  uint32_t entries32[2];
  // Copied out rather than read in place: the entries follow a 36-byte header, so the 64-bit ones
  // are not naturally aligned.
  memcpy(entries, xsdt + 1, 16);
  memcpy(entries32, rsdt + 1, 8);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(entries[i], entries32[i]);
  for (const ACPI_DESCRIPTION_HEADER *h : {xsdt, rsdt, TableAt(img, base, entries[0]), TableAt(img, base, entries[1])})
    EXPECT_EQ(AcpiSum(reinterpret_cast<const uint8_t *>(h), h->Length), 0) << std::string((const char *)h->Signature, 4);
  auto *fadt = reinterpret_cast<const ACPI_FADT *>(TableAt(img, base, entries[0]));
  ASSERT_EQ(memcmp(fadt->Header.Signature, "FACP", 4), 0);
  EXPECT_EQ(fadt->Header.Length, sizeof(ACPI_FADT));
  // The register blocks are offsets from PmBase 0x1000: events at +0, control at +4, the timer at
  // +8.
  EXPECT_EQ(fadt->PmTmrBlk, 0x1008U);
  // The cast passes a copy, since EXPECT_EQ binds references to its arguments and this 64-bit
  // field is not naturally aligned in the FADT.
  EXPECT_EQ(uint64_t(fadt->XPmTmrBlk.Address), 0x1008U);
  EXPECT_EQ(fadt->Pm1aEvtBlk, 0x1000U);
  EXPECT_EQ(fadt->Pm1aCntBlk, 0x1004U);
  // Follows from PmTimerBits = 32.
  EXPECT_TRUE(fadt->Flags & ACPI_FADT_TMR_VAL_EXT);
  EXPECT_EQ(fadt->SmiCmd, 0U);  // in ACPI mode from the start
  EXPECT_EQ(fadt->Century, 0x32);
  EXPECT_EQ(uint64_t(fadt->XFirmwareCtrl), facs);
  EXPECT_EQ(fadt->FirmwareCtrl, facs);
  const ACPI_DESCRIPTION_HEADER *dsdt = TableAt(img, base, fadt->XDsdt);
  EXPECT_EQ(memcmp(dsdt->Signature, "DSDT", 4), 0);
  EXPECT_EQ(AcpiSum(reinterpret_cast<const uint8_t *>(dsdt), dsdt->Length), 0);
  EXPECT_EQ(memcmp(dsdt->OemId, "VERDNT", 6), 0);
  EXPECT_EQ(memcmp(dsdt->OemTableId, "VERDEMU ", 8), 0);
  // MADT: three local APICs (IDs 0-2), the I/O APIC with ID 3.
  const ACPI_DESCRIPTION_HEADER *madt = TableAt(img, base, entries[1]);
  const uint8_t *p = reinterpret_cast<const uint8_t *>(madt) + sizeof(ACPI_MADT);
  const uint8_t *end = reinterpret_cast<const uint8_t *>(madt) + madt->Length;
  std::string kinds;
  // Each MADT entry starts with a type byte and a length byte, the length counting the whole
  // entry.
  while (p < end) {
    kinds += char('0' + p[0]);
    if (p[0] == ACPI_MADT_TYPE_IO_APIC) EXPECT_EQ(p[2], 3);
    // A length of 0 would keep the loop on the same entry for good, so this has to be an ASSERT.
    ASSERT_GE(p[1], 2);
    p += p[1];
  }
  // The entry lengths must add up to the table's length exactly, with no entry running over the
  // end.
  EXPECT_EQ(p, end);
  // One digit per entry type, in table order: three local APICs (0), the I/O APIC (1), two
  // interrupt source overrides (2) and a local APIC NMI (4).
  EXPECT_EQ(kinds, "0001224");
  ASSERT_EQ(img.Facs.size(), 64U);
  EXPECT_EQ(memcmp(img.Facs.data(), "FACS", 4), 0);
}

TEST(AcpiTables, AboveFourGigabytesOnlyTheXsdt) {
  AcpiDesc d;
  d.Madt = false;
  // Exactly 4 GiB, the first address that no longer fits in 32 bits, so every 32-bit pointer field
  // has to stay zero and the 64-bit ones carry the addresses.
  const uint64_t base = 0x100000000ULL;
  AcpiImage img = BuildAcpiTables(d, base, base + 0x10000);
  auto *rsdp = reinterpret_cast<const ACPI_RSDP *>(img.Tables.data());
  EXPECT_EQ(rsdp->RsdtAddress, 0U);
  const ACPI_DESCRIPTION_HEADER *xsdt = TableAt(img, base, rsdp->XsdtAddress);
  EXPECT_EQ(xsdt->Length, sizeof *xsdt + 8);  // the FADT alone
  uint64_t fadtAt;
  memcpy(&fadtAt, xsdt + 1, 8);
  auto *fadt = reinterpret_cast<const ACPI_FADT *>(TableAt(img, base, fadtAt));
  EXPECT_EQ(fadt->Dsdt, 0U);
  EXPECT_EQ(fadt->FirmwareCtrl, 0U);
  // Strictly above: the RSDP itself sits at the base.
  EXPECT_GT(uint64_t(fadt->XDsdt), base);
  EXPECT_EQ(AcpiSum(img.Tables.data(), rsdp->Length), 0);
}

TEST(AcpiMachineFile, KeysAndRefusals) {
  Machine m;
  std::string error;
  ASSERT_TRUE(ParseMachineText("[acpi]\npresent = yes\noem-id = ABC\noem-table-id = TABLE8CH\npm-base = 0xB000\n"
                               "pm-timer-bits = 32\nprocessors = 254\nmadt = no\n",
                               "/m", "m.ini", m, error))
      << error;
  EXPECT_TRUE(m.Acpi.Present);
  EXPECT_EQ(m.Acpi.OemId, "ABC");
  EXPECT_EQ(m.Acpi.OemTableId, "TABLE8CH");
  EXPECT_EQ(m.Acpi.PmBase, 0xB000);
  EXPECT_EQ(m.Acpi.PmTimerBits, 32U);
  // 254 is the highest count taken; the table below has 255 refused.
  EXPECT_EQ(m.Acpi.Processors, 254U);
  EXPECT_FALSE(m.Acpi.Madt);
  // Message is only searched for within the error, so a later row for the same key can give just
  // its start. The pm-base rows break one rule each: 0x80 is too low, 0x608 is no multiple of 16,
  // and 0xFFF0 is a multiple but above 0xFFE0.
  struct Bad {
    const char *Line, *Message;
  } bad[] = {
      {"present = maybe", "'present' needs yes or no"},
      {"oem-id = SEVENCH", "'oem-id' needs 1 to 6 printable ASCII characters"},
      {"oem-table-id = ", "'oem-table-id' needs 1 to 8"},
      {"pm-base = 0x80", "'pm-base' needs a port from 0x100 to 0xFFE0, a multiple of 16"},
      {"pm-base = 0x608", "'pm-base' needs"},
      {"pm-base = 0xFFF0", "'pm-base' needs"},
      {"pm-timer-bits = 16", "'pm-timer-bits' needs 24 or 32"},
      {"processors = 0", "'processors' needs a number from 1 to 254"},
      {"processors = 255", "'processors' needs"},
      {"hpet = yes", "unknown key 'hpet' in [acpi]"},
  };
  for (const Bad &b : bad) {
    Machine n;
    // Cleared so that text left by the row before can't satisfy the search.
    error.clear();
    EXPECT_FALSE(ParseMachineText(std::string("[acpi]\n") + b.Line + "\n", "/m", "m.ini", n, error)) << b.Line;
    EXPECT_NE(error.find(b.Message), std::string::npos) << b.Line << ": " << error;
    EXPECT_EQ(error.rfind("m.ini:2: ", 0), 0U) << error;
  }
}

#if defined(__x86_64__)
class AcpiPlatform : public test::PlatformTest {};

// Boots twice with one Machine: first with its default ACPI settings, then with the tables turned
// off.
TEST_F(AcpiPlatform, TablesInTheConfigurationTableAndTheMap) {
  Machine m;
  m.VariableStoreFile = ScratchPath("store.vars");
  Start(m);
  EFI_SYSTEM_TABLE *st = SystemTable();
  EFI_GUID g20 = EFI_ACPI_20_TABLE_GUID, g10 = ACPI_10_TABLE_GUID;
  void *t20 = nullptr, *t10 = nullptr;
  for (UINTN i = 0; i < st->NumberOfTableEntries; ++i) {
    if (!memcmp(&st->ConfigurationTable[i].VendorGuid, &g20, sizeof g20)) t20 = st->ConfigurationTable[i].VendorTable;
    if (!memcmp(&st->ConfigurationTable[i].VendorGuid, &g10, sizeof g10)) t10 = st->ConfigurationTable[i].VendorTable;
  }
  // An ASSERT, as the pointer is followed below. Both GUIDs must lead to the same RSDP.
  ASSERT_NE(t20, nullptr);
  EXPECT_EQ(t10, t20);
  auto *rsdp = static_cast<ACPI_RSDP *>(t20);
  auto *xsdt = reinterpret_cast<ACPI_DESCRIPTION_HEADER *>(uintptr_t(rsdp->XsdtAddress));
  uint64_t fadtAt;
  memcpy(&fadtAt, xsdt + 1, 8);
  auto *fadt = reinterpret_cast<ACPI_FADT *>(uintptr_t(fadtAt));
  // The map: tables in ACPI reclaim memory, the FACS in ACPI NVS memory.
  UINTN size = 0, key, ds;
  UINT32 ver;
  ASSERT_EQ(bs->GetMemoryMap(&size, nullptr, &key, &ds, &ver), EFI_BUFFER_TOO_SMALL);
  // The first call gave the size needed and the descriptor size; four spare descriptors leave room
  // should the map grow before the second call.
  std::vector<uint8_t> map(size + 4 * ds);
  size = map.size();
  ASSERT_EQ(bs->GetMemoryMap(&size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(map.data()), &key, &ds, &ver),
            EFI_SUCCESS);
  // Gives the memory type of the range holding an address, or -1 when no descriptor covers it. The
  // step is the reported descriptor size, which may be larger than the struct.
  auto typeOf = [&](uint64_t a) {
    for (UINTN o = 0; o < size; o += ds) {
      auto *d = reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(map.data() + o);
      // Comparing the offset into the range avoids computing its end address, which could
      // overflow.
      if (a >= d->PhysicalStart && a - d->PhysicalStart < d->NumberOfPages * 4096) return int(d->Type);
    }
    return -1;
  };
  EXPECT_EQ(typeOf(uintptr_t(rsdp)), EfiACPIReclaimMemory);
  EXPECT_EQ(typeOf(fadt->XDsdt), EfiACPIReclaimMemory);
  EXPECT_EQ(typeOf(fadt->XFirmwareCtrl), EfiACPIMemoryNVS);
  Stop();
  m.Acpi.Present = false;
  Start(m);
  for (UINTN i = 0; i < SystemTable()->NumberOfTableEntries; ++i)
    EXPECT_NE(memcmp(&SystemTable()->ConfigurationTable[i].VendorGuid, &g20, sizeof g20), 0);
}
#endif

}  // namespace
}  // namespace emu
