// SMBIOS tables, entry points and their checksums, dumps and the service.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "emulator/machine/machine_file.h"
#include "emulator/smbios/smbios_dump.h"
#include "emulator/smbios/smbios_service.h"
#include "emulator/smbios/smbios_table.h"
#include "firmware/smbios.h"
#include "platform_fixture.h"

namespace emu::test {
namespace {

using namespace emu::smbios;

std::vector<uint8_t> SmallTable(TableFacts &facts) {
  SmbiosStructureDesc a;
  a.Type = 1;
  a.Data = {1, 2};
  a.Strings = {"Maker", "Model"};
  SmbiosStructureDesc b;
  b.Type = 32;
  b.Data.assign(7, 0);
  std::vector<uint8_t> table;
  std::string error;
  EXPECT_TRUE(BuildTable({a, b}, table, facts, error)) << error;
  return table;
}

TEST(SmbiosTableTest, StructuresStringsAndTheEnd) {
  TableFacts facts;
  std::vector<uint8_t> t = SmallTable(facts);
  const uint8_t want[] = {1, 6, 0, 0, 1, 2, 'M', 'a', 'k', 'e', 'r', 0, 'M', 'o', 'd', 'e', 'l', 0, 0,
                          32, 11, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                          127, 4, 2, 0, 0, 0};
  ASSERT_EQ(t.size(), sizeof want);
  EXPECT_EQ(memcmp(t.data(), want, sizeof want), 0);
  EXPECT_EQ(facts.Count, 3);
  EXPECT_EQ(facts.MaxStructure, 19);
}

TEST(SmbiosTableTest, RefusesWhatATableCannotHold) {
  SmbiosStructureDesc a, b;
  a.HandleSet = b.HandleSet = true;
  a.Handle = b.Handle = 7;
  b.Origin = "m.ini:9";
  std::vector<uint8_t> t;
  TableFacts f;
  std::string error;
  EXPECT_FALSE(BuildTable({a, b}, t, f, error));
  EXPECT_EQ(error, "m.ini:9: handle 7 is used twice");
  SmbiosStructureDesc s;
  s.Origin = "m.ini:3";
  s.Strings = {std::string("a\0b", 3)};
  EXPECT_FALSE(BuildTable({s}, t, f, error));
  EXPECT_EQ(error, "m.ini:3: an SMBIOS string is not empty and holds no NUL");
}

TEST(SmbiosTableTest, EntryPointChecksums) {
  TableFacts facts;
  std::vector<uint8_t> t = SmallTable(facts);
  std::vector<uint8_t> e32 = EntryPoint32(3, 3, 0x12345678, uint16_t(t.size()), facts);
  ASSERT_EQ(e32.size(), 31u);
  EXPECT_EQ(ByteSum(e32.data(), 31), 0);
  EXPECT_EQ(ByteSum(e32.data() + 0x10, 15), 0) << "intermediate checksum";
  SMBIOS_TABLE_ENTRY_POINT ep;
  memcpy(&ep, e32.data(), sizeof ep);
  EXPECT_EQ(memcmp(ep.AnchorString, "_SM_", 4), 0);
  EXPECT_EQ(memcmp(ep.IntermediateAnchorString, "_DMI_", 5), 0);
  EXPECT_EQ(+ep.TableAddress, 0x12345678u);
  EXPECT_EQ(+ep.NumberOfSmbiosStructures, 3);
  EXPECT_EQ(+ep.MaxStructureSize, 19);
  EXPECT_EQ(+ep.SmbiosBcdRevision, 0x33);
  std::vector<uint8_t> e64 = EntryPoint64(3, 4, 0, 0x123456789A, uint32_t(t.size()));
  ASSERT_EQ(e64.size(), 24u);
  EXPECT_EQ(ByteSum(e64.data(), 24), 0);
  SMBIOS_TABLE_3_0_ENTRY_POINT ep3;
  memcpy(&ep3, e64.data(), sizeof ep3);
  EXPECT_EQ(+ep3.TableAddress, 0x123456789Au);
  EXPECT_EQ(+ep3.TableMaximumSize, t.size());
  EXPECT_EQ(+ep3.EntryPointRevision, 1);
}

TEST(SmbiosTableTest, RelocationKeepsEachSum) {
  TableFacts facts;
  std::vector<uint8_t> e32 = EntryPoint32(2, 8, 0x1000, 100, facts);
  ASSERT_TRUE(RelocateEntryPoint(e32, 0xCAFE0000));
  EXPECT_EQ(ByteSum(e32.data(), 31), 0);
  EXPECT_EQ(ByteSum(e32.data() + 0x10, 15), 0);
  EXPECT_FALSE(RelocateEntryPoint(e32, 0x100000000)) << "above 4 GiB for a 32-bit entry point";
  std::vector<uint8_t> bad = EntryPoint64(3, 0, 0, 0x1000, 100);
  bad[5] ^= 0x55;  // a dump with a wrong checksum stays wrong by the same amount
  uint8_t before = ByteSum(bad.data(), 24);
  ASSERT_TRUE(RelocateEntryPoint(bad, 0xFFFF0000AAAA));
  EXPECT_EQ(ByteSum(bad.data(), 24), before);
  std::vector<uint8_t> junk(40, 'x');
  EXPECT_FALSE(RelocateEntryPoint(junk, 0));
}

TEST(SmbiosDumpTest, DmidecodeDumpRoundTripsAndBadDumpsAreRefused) {
  TableFacts facts;
  std::vector<uint8_t> t = SmallTable(facts);
  std::vector<uint8_t> e = EntryPoint64(3, 3, 0, 0xABCDEF000, uint32_t(t.size()));
  std::vector<uint8_t> file = MakeDmidecodeDump(e, t), e2, t2;
  ASSERT_EQ(file.size(), 0x20 + t.size());
  EXPECT_EQ(file[0x10], 0x20) << "table address 0x20, as dmidecode writes it";
  EXPECT_EQ(ByteSum(file.data(), 24), 0);
  std::string error;
  ASSERT_TRUE(SplitDmidecodeDump(file, e2, t2, error)) << error;
  EXPECT_EQ(t2, t);
  EXPECT_EQ(e2.size(), 24u);
  struct Case {
    std::vector<uint8_t> File;
    const char *Error;
  } cases[] = {
      {std::vector<uint8_t>(file.begin(), file.end() - 1), "the table is cut short: 37 bytes of the 38 its entry point declares"},
      {std::vector<uint8_t>(file.begin(), file.begin() + 20), "a dmidecode dump holds at least 32 bytes"},
      {std::vector<uint8_t>(40, 0), "no SMBIOS entry point (anchor _SM_ or _SM3_)"},
  };
  for (const Case &c : cases) {
    EXPECT_FALSE(SplitDmidecodeDump(c.File, e2, t2, error));
    EXPECT_EQ(error, c.Error);
  }
  std::vector<uint8_t> shortEp(e.begin(), e.begin() + 10), table = t;
  EXPECT_FALSE(LoadTablePair(shortEp, table, error));
  EXPECT_EQ(error, "the 64-bit entry point is cut short (its length says 24 bytes, 10 read)");
}

class SmbiosServiceTest : public PlatformTest {
protected:
  const uint8_t *Table(EFI_GUID guid) {
    EFI_SYSTEM_TABLE *st = SystemTable();
    for (UINTN i = 0; i < st->NumberOfTableEntries; ++i)
      if (st->ConfigurationTable[i].VendorGuid == guid) return static_cast<const uint8_t *>(st->ConfigurationTable[i].VendorTable);
    return nullptr;
  }
};

TEST_F(SmbiosServiceTest, DefaultTablesInTheConfigurationTable) {
  Machine m;
  m.FirmwareVendor = "Test Firmware";
  Start(m);
  const uint8_t *e32 = Table(SMBIOS_TABLE_GUID), *e64 = Table(SMBIOS3_TABLE_GUID);
  ASSERT_TRUE(e32 && e64);
  EXPECT_EQ(ByteSum(e32, 31), 0);
  EXPECT_EQ(ByteSum(e64, 24), 0);
  SMBIOS_TABLE_3_0_ENTRY_POINT ep;
  memcpy(&ep, e64, sizeof ep);
  const uint8_t *t = reinterpret_cast<const uint8_t *>(uintptr_t(ep.TableAddress));
  // Types in order, each walked over its strings; the vendor string of type 0.
  std::vector<int> types;
  size_t at = 0;
  while (at < ep.TableMaximumSize && types.size() < 64) {
    types.push_back(t[at]);
    if (t[at] == 0) EXPECT_STREQ(reinterpret_cast<const char *>(t + at + t[at + 1]), "Test Firmware");
    size_t end = at + t[at + 1];
    while (t[end] || t[end + 1]) ++end;
    at = end + 2;
  }
  EXPECT_EQ(at, +ep.TableMaximumSize);
  EXPECT_EQ(types, (std::vector<int>{0, 1, 2, 3, 7, 7, 7, 4, 9, 16, 17, 19, 32, 128, 127}));
  Stop();
}

TEST_F(SmbiosServiceTest, MachineSectionsBuildAndReplay) {
  Machine m;
  std::string error;
  ASSERT_TRUE(ParseMachineText("[smbios]\nentry-points = 64\ndefault-structures = no\nversion = 3.7\n"
                               "[smbios-structure]\ntype = 0x81\nhandle = 0x42\ndata = 0a 0b\nstring = hello\n",
                               "", "m.ini", m, error))
      << error;
  Start(m);
  EXPECT_EQ(Table(SMBIOS_TABLE_GUID), nullptr);
  const uint8_t *e64 = Table(SMBIOS3_TABLE_GUID);
  ASSERT_NE(e64, nullptr);
  EXPECT_EQ(e64[7], 3);
  EXPECT_EQ(e64[8], 7);
  SMBIOS_TABLE_3_0_ENTRY_POINT ep;
  memcpy(&ep, e64, sizeof ep);
  std::vector<uint8_t> table(reinterpret_cast<const uint8_t *>(uintptr_t(ep.TableAddress)),
                             reinterpret_cast<const uint8_t *>(uintptr_t(ep.TableAddress)) + ep.TableMaximumSize);
  const uint8_t want[] = {0x81, 6, 0x42, 0, 0x0a, 0x0b, 'h', 'e', 'l', 'l', 'o', 0, 0, 127, 4, 0, 0, 0, 0};
  ASSERT_EQ(table.size(), sizeof want);
  EXPECT_EQ(memcmp(table.data(), want, sizeof want), 0);
  // The same table replayed from its dmidecode dump: a hostile structure
  // (length 2) is served as it is.
  table[1] = 2;
  std::vector<uint8_t> dump = MakeDmidecodeDump(std::vector<uint8_t>(e64, e64 + 24), table);
  std::string path = ScratchPath("t.bin");
  WriteHostFile(path, std::string(dump.begin(), dump.end()));
  Machine r;
  ASSERT_TRUE(ParseMachineText("[smbios]\ndump = t.bin\n", Scratch(), "r.ini", r, error)) << error;
  Start(r);
  e64 = Table(SMBIOS3_TABLE_GUID);
  ASSERT_NE(e64, nullptr);
  EXPECT_EQ(ByteSum(e64, 24), 0);
  memcpy(&ep, e64, sizeof ep);
  EXPECT_EQ(memcmp(reinterpret_cast<const void *>(uintptr_t(ep.TableAddress)), table.data(), table.size()), 0);
  Stop();
}

TEST(SmbiosMachineTest, ErrorsNameTheLine) {
  struct Case {
    const char *Text, *Error;
  } cases[] = {
      {"[smbios]\nversion = 3\n", "m.ini:2: 'version' needs MAJOR.MINOR"},
      {"[smbios]\nentry-points = 16\n", "m.ini:2: 'entry-points' needs both, 32 or 64"},
      {"[smbios-structure]\ntype = 300\n", "m.ini:2: 'type' needs 0-255"},
      {"[smbios-structure]\ndata = 0a0\n", "m.ini:2: 'data' needs 1 to 251 hex bytes"},
      {"[smbios-structure]\nstring =\n", "m.ini:2: 'string' must not be empty"},
      {"[smbios]\ndump = /nonexistent.bin\n", "m.ini:2: /nonexistent.bin: "},
  };
  for (const Case &t : cases) {
    Machine m;
    std::string error;
    EXPECT_FALSE(ParseMachineText(t.Text, "", "m.ini", m, error)) << t.Text;
    EXPECT_EQ(error.compare(0, strlen(t.Error), t.Error), 0) << error;
  }
  char path[] = "/tmp/smbios-ep-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  Machine m;
  std::string error, text = std::string("[smbios]\nentry-point = ") + path + "\n";
  EXPECT_FALSE(ParseMachineText(text, "", "m.ini", m, error));
  EXPECT_EQ(error, std::string(path) + ": [smbios] 'entry-point' and 'table' come together");
  unlink(path);
}

} // namespace
} // namespace emu::test
