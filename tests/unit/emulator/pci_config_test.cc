// Configuration-space rules, BAR sizing, capability lists and lspci dumps.
#include <gtest/gtest.h>

#include "emulator/pci/lspci_dump.h"
#include "emulator/pci/pci_capabilities.h"
#include "emulator/pci/pci_function.h"

namespace emu::pci {
namespace {

using Kind = PciBarDesc::Kind;

// The result of one Build: the function, whether the description was accepted, and the message if
// it was not. It lives on the heap, so F stays at the address where it was built.
struct Built {
  PciFunction F;
  std::string Error;
  bool Ok = false;
};

// Builds one function against windows that start out empty on each call: I/O 0x1000-0xFFFF, 1 GiB
// of 32-bit memory from 0x80000000 and 4 GiB of 64-bit memory from 0x8000000000. The allocator
// ends with this call, so BARs of two built functions may share addresses. Callers check Ok before
// they use F.
std::unique_ptr<Built> Build(const PciFunctionDesc &d) {
  auto b = std::make_unique<Built>();
  BarAllocator a;
  a.Reset({0x1000, 0xFFFF}, {0x80000000, 0xBFFFFFFF}, {0x8000000000, 0x80FFFFFFFF});
  b->Ok = b->F.Build(d, a, b->Error);
  return b;
}

TEST(PciConfigTest, IdentityIsReadOnlyCommandKeepsWritableBitsStatusClearsOnOne) {
  PciFunctionDesc d;
  d.VendorId = 0x1234, d.DeviceId = 0x5678, d.ClassCode = 0x020000;
  d.Capabilities = {"pm"};
  auto bPtr = Build(d);
  Built &b = *bPtr;
  ASSERT_TRUE(b.Ok) << b.Error;
  ConfigSpace &c = b.F.Config;
  c.Write(kVendorId, 4, 0);
  c.Write(kRevision, 4, 0);
  // A 4-byte read at the vendor ID has the device ID in its upper half, so 0x5678 and 0x1234 read
  // as 0x56781234.
  EXPECT_EQ(c.Read(kVendorId, 4), 0x56781234u);
  // The class code has three bytes; the mask drops the fourth one that the read takes in.
  EXPECT_EQ(c.Read(kClassCode, 4) & 0xFFFFFF, 0x020000u);
  c.Write(kCommand, 2, 0xFFFF);
  // Of the 16 ones written, bits 0, 1, 2, 6, 8 and 10 stay: I/O, memory, bus master, parity
  // response, SERR# and interrupt disable.
  EXPECT_EQ(c.Read(kCommand, 2), 0x0547u);
  // Error bits set by the device are cleared by writing 1; the capability
  // bit is not.
  c.SetRaw(kStatus, 2, 0x8000 | 0x0100 | kStatusCapabilities);
  // SetRaw stands for the device and passes by the write rules, while Write follows them. Only bit
  // 15 is written as 1, so 0x0100 survives until the all-ones write below.
  c.Write(kStatus, 2, 0x8000);
  EXPECT_EQ(c.Read(kStatus, 2), 0x0100u | kStatusCapabilities);
  c.Write(kStatus, 2, 0xFFFF);
  EXPECT_EQ(c.Read(kStatus, 2), kStatusCapabilities);
  // Power state bits of the PM capability are writable, its ID is not.
  c.Write(0x40, 1, 0x77);
  // The control register sits 4 bytes into the capability, which starts at 0x40. Its two low bits
  // are the power state, and 3 is D3hot.
  c.Write(0x44, 2, 0x0003);
  EXPECT_EQ(c.Read(0x40, 1), 0x01u);
  EXPECT_EQ(c.Read(0x44, 2), 0x0003u);
}

TEST(PciConfigTest, ExtendedSpaceOnlyWithExtendedCapabilities) {
  PciFunctionDesc plain;
  auto aPtr = Build(plain);
  Built &a = *aPtr;
  ASSERT_TRUE(a.Ok);
  // Without an extended capability the space has the conventional 256 bytes, and even SetRaw
  // cannot store anything at 0x100.
  EXPECT_EQ(a.F.Config.Size(), 256u);
  a.F.Config.SetRaw(0x100, 4, 0x12345678);
  EXPECT_EQ(a.F.Config.Read(0x100, 4), 0u) << "no extended space: reads 0";
  EXPECT_EQ(a.F.Config.Read(0xFFE, 8), 0u) << "a read past the end takes nothing";
  PciFunctionDesc express;
  express.Capabilities = {"pcie"};
  express.ExtendedCapabilities = {"aer", "dsn"};
  auto bPtr = Build(express);
  Built &b = *bPtr;
  ASSERT_TRUE(b.Ok) << b.Error;
  EXPECT_EQ(b.F.Config.Size(), 4096u);
  // An extended capability header has the ID in bits 0-15 and the offset of the next one in bits
  // 20-31. The list starts at 0x100 and keeps the order of the description: AER (1), then the
  // serial number (3).
  uint32_t aer = uint32_t(b.F.Config.Read(0x100, 4));
  EXPECT_EQ(aer & 0xFFFF, 0x0001u);
  uint32_t next = aer >> 20;
  EXPECT_EQ(b.F.Config.Read(next, 4) & 0xFFFF, 0x0003u);
  EXPECT_EQ(b.F.Config.Read(next, 4) >> 20, 0u) << "the last extended capability ends the list";
}

TEST(PciConfigTest, BarsSizeByTheirMasks) {
  // The read-back is the size mask plus the read-only type bits. For I/O of 0x20 bytes that is
  // 0xFFFFFFE0 | 1 = 0xFFFFFFE1; for 64-bit prefetchable memory of 1 MiB it is 0xFFF00000 | 0xC.
  // At 4 GiB no address bit is left in the low half, which then shows just 0xC.
  struct Case {
    Kind Type;
    uint64_t Size;
    bool Prefetchable;
    uint32_t ReadBackLow, ReadBackHigh;  // after all ones written
  } cases[] = {
      {Kind::Mem32, 0x1000, false, 0xFFFFF000, 0},
      {Kind::Mem32, 0x100000, true, 0xFFF00008, 0},
      {Kind::Io, 0x20, false, 0xFFFFFFE1, 0},
      {Kind::Mem64, 0x100000, true, 0xFFF0000C, 0xFFFFFFFF},
      {Kind::Mem64, 0x100000000, true, 0x0000000C, 0xFFFFFFFF},
  };
  for (const Case &t : cases) {
    PciFunctionDesc d;
    d.Bars[0] = {t.Type, t.Size, t.Prefetchable};
    auto bPtr = Build(d);
    Built &b = *bPtr;
    ASSERT_TRUE(b.Ok) << b.Error;
    ConfigSpace &c = b.F.Config;
    BarWindow w = b.F.Bar(0);
    EXPECT_EQ(w.Size, t.Size);
    EXPECT_EQ(w.Base % t.Size, 0u) << "aligned to its size";
    // Eight bytes cover both halves of a 64-bit BAR, so the single write of this value further
    // down restores the whole address. For the other kinds the upper four bytes are the next,
    // unimplemented BAR.
    uint64_t saved = c.Read(kBar0, 8);
    c.Write(kBar0, 4, 0xFFFFFFFF);
    c.Write(kBar0 + 4, 4, 0xFFFFFFFF);
    EXPECT_EQ(c.Read(kBar0, 4), t.ReadBackLow) << "size " << t.Size;
    if (t.Type == Kind::Mem64) EXPECT_EQ(c.Read(kBar0 + 4, 4), t.ReadBackHigh);
    else EXPECT_EQ(c.Read(kBar0 + 4, 4), 0u) << "the next BAR is not implemented";
    c.Write(kBar0, 8, saved);
    EXPECT_EQ(b.F.Bar(0).Base, w.Base) << "restored";
    // A 64-bit BAR uses up two slots, and the second one must report no window.
    if (t.Type == Kind::Mem64) EXPECT_EQ(b.F.Bar(1).Size, 0u) << "the high half is not a BAR of its own";
  }
}

TEST(PciConfigTest, BarMemoryIsSparseAndBounded) {
  PciFunctionDesc d;
  d.Bars[2] = {Kind::Mem32, 1 << 20, false};
  auto bPtr = Build(d);
  Built &b = *bPtr;
  ASSERT_TRUE(b.Ok);
  uint64_t v = 0x1122334455667788;
  // The last 8 bytes of the 1 MiB BAR: 0xFFFF8 + 8 = 0x100000, which just fits.
  EXPECT_TRUE(b.F.BarAccess(2, 0xFFFF8, 8, v, true));
  v = 0;
  EXPECT_TRUE(b.F.BarAccess(2, 0xFFFF8, 8, v, false));
  EXPECT_EQ(v, 0x1122334455667788u);
  // v still holds the 8-byte pattern here. Comparing all of it with 0 shows that a 4-byte read
  // also replaces the upper half.
  EXPECT_TRUE(b.F.BarAccess(2, 0x40000, 4, v, false));
  EXPECT_EQ(v, 0u) << "unwritten memory reads 0";
  // 0xFFFFC + 8 = 0x100004, four bytes too far; the whole access is refused, not shortened.
  EXPECT_FALSE(b.F.BarAccess(2, 0xFFFFC, 8, v, false)) << "crosses the end";
  EXPECT_FALSE(b.F.BarAccess(0, 0, 1, v, false)) << "BAR 0 is not implemented";
}

TEST(PciConfigTest, InconsistentDescriptionsAreRefused) {
  struct Case {
    const char *Why;
    PciFunctionDesc D;
  };
  std::vector<Case> cases;
  PciFunctionDesc tooBig;
  tooBig.Bars[0] = {Kind::Mem32, 1ULL << 31, false};  // the 1 GiB window cannot hold it
  cases.push_back({"BAR larger than the window", tooBig});
  PciFunctionDesc bridgeBar;
  // A type 1 header has room for BAR 0 and BAR 1 only, so a BAR at index 3 has no register.
  bridgeBar.HeaderType = 1;
  bridgeBar.Bars[3] = {Kind::Mem32, 4096, false};
  cases.push_back({"a bridge has two BARs", bridgeBar});
  PciFunctionDesc twoExpress;
  twoExpress.Capabilities = {"pcie", "pcie-root-port"};
  cases.push_back({"two PCI Express capabilities", twoExpress});
  PciFunctionDesc crowded;
  for (int i = 0; i < 5; ++i) crowded.Capabilities.push_back("pcie-legacy"), crowded.Capabilities.push_back("msi");
  cases.push_back({"capabilities past 0x100", crowded});
  for (Case &t : cases) {
    auto bPtr = Build(t.D);
    Built &b = *bPtr;
    // A row asks for a refusal with some message; which rule refused it is not compared.
    EXPECT_FALSE(b.Ok) << t.Why;
    EXPECT_FALSE(b.Error.empty()) << t.Why;
  }
}

TEST(PciConfigTest, BridgeWindowsAndBusNumbers) {
  PciFunctionDesc d;
  d.HeaderType = 1;
  d.SecondaryBus = 2, d.SubordinateBus = 4;
  d.IoWindow = {0x2000, 0x2FFF};
  d.MemoryWindow = {0xA0000000, 0xA01FFFFF};
  d.PrefetchableWindow = {0x8100000000, 0x81000FFFFF};
  auto bPtr = Build(d);
  Built &b = *bPtr;
  ASSERT_TRUE(b.Ok) << b.Error;
  ConfigSpace &c = b.F.Config;
  // The three bytes from the primary bus up are primary 0, secondary 2 and subordinate 4, hence
  // 0x040200.
  EXPECT_EQ(c.Read(kPrimaryBus, 4) & 0xFFFFFF, 0x040200u);
  // The high nibble holds address bits 12-15, so 0x2000 and 0x2FFF both give 2. The low nibble 1
  // tells of 32-bit I/O addressing.
  EXPECT_EQ(c.Read(kIoBase, 1), 0x21u);
  EXPECT_EQ(c.Read(kIoLimit, 1), 0x21u);
  EXPECT_EQ(c.Read(kMemoryBase, 2), 0xA000u);
  // The register holds address bits 20-31 in its upper 12 bits: the limit 0xA01FFFFF gives 0xA01
  // and reads as 0xA010. The 1 MiB granularity implies the low bits of the limit.
  EXPECT_EQ(c.Read(kMemoryLimit, 2), 0xA010u);
  // Bits 20-31 of 0x8100000000 are 0, and the 1 marks a 64-bit window whose upper half, 0x81, is
  // in the register checked next.
  EXPECT_EQ(c.Read(kPrefetchBase, 2), 0x0001u);
  EXPECT_EQ(c.Read(kPrefetchBaseUpper, 4), 0x81u);
  EXPECT_EQ(b.F.BarCount(), 2u);
}

TEST(PciConfigTest, DumpedFunctionKeepsItsBytesAndGetsSizeMasks) {
  PciFunctionDesc d;
  d.DumpImage.assign(256, 0);
  d.DumpImage[0] = 0xF4, d.DumpImage[1] = 0x1A;
  d.DumpImage[0x10] = 0x04;                        // 64-bit memory BAR at 0x40_0000_0000
  d.DumpImage[0x14] = 0x40;
  d.DumpImage[0x34] = 0x40;                        // a list that points at itself
  d.DumpImage[0x40] = 0x09, d.DumpImage[0x41] = 0x40;
  // A dump shows BAR addresses but not their sizes, so the size is given beside it.
  d.BarSizes[0] = 0x80000;
  auto bPtr = Build(d);
  Built &b = *bPtr;
  ASSERT_TRUE(b.Ok) << b.Error;
  // The entry at 0x40 names itself as the next one. Build has to come to an end on such a loop and
  // leave the bytes alone.
  EXPECT_EQ(b.F.Config.Read(0x40, 2), 0x4009u) << "served as it is";
  BarWindow w = b.F.Bar(0);
  EXPECT_TRUE(w.Memory64);
  // The address comes from the dump, not from the allocator's windows: 0x40 in the upper register
  // is 0x40 << 32.
  EXPECT_EQ(w.Base, 0x4000000000u);
  EXPECT_EQ(w.Size, 0x80000u);
}

TEST(LspciDumpTest, ParsesFunctionsAndRoundTrips) {
  DumpedFunction f;
  f.Domain = 1, f.Bus = 2, f.Device = 0x1F, f.Function = 7;
  // 7 is odd, so the 256 bytes are all different and a misplaced one would show in the comparison.
  for (int i = 0; i < 256; ++i) f.Config.push_back(uint8_t(i * 7));
  // Text around the dump has to be skipped: a line before the first function, then a blank and a
  // driver line after its bytes.
  std::string text = "garbage before\n" + FormatLspciFunction(f, "Device text") + "\n\tKernel driver in use: x\n";
  DumpedFunction g = f;
  g.Domain = 0, g.Bus = 0, g.Device = 1;
  g.Config.resize(64);
  text += FormatLspciFunction(g, "");
  std::vector<DumpedFunction> out;
  std::string error;
  ASSERT_TRUE(ParseLspciDump(text, out, error)) << error;
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].Domain, 1u);
  EXPECT_EQ(out[0].Device, 0x1F);
  EXPECT_EQ(out[0].Function, 7);
  EXPECT_EQ(out[0].Config, f.Config);
  // Lines count from 1, and the garbage takes the first.
  EXPECT_EQ(out[0].Line, 2u);
  EXPECT_EQ(out[1].Config.size(), 64u);
}

TEST(LspciDumpTest, RefusesWithTheLine) {
  const std::string header = "00:01.0 Something\n";
  std::string full = header;
  for (int o = 0; o < 256; o += 16) {
    char b[8];
    snprintf(b, sizeof b, "%02x:", o);
    full += b;
    for (int i = 0; i < 16; ++i) full += " 00";
    full += "\n";
  }
  // A row of the dump is 3 + 16 * 3 + 1 = 52 characters, so cutting 52 removes the last row and
  // leaves 240 bytes; that error points at the function's header line. In the last case the blank
  // line is 18 and the stray row 19.
  struct Case {
    std::string Text, Error;
  } cases[] = {
      {"00: 00 11\n", "1: hex bytes before the line naming a function"},
      {header + "00: 00 11 22\n", "2: a dump line holds 16 hex bytes separated by blanks"},
      {header + "10: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n", "2: offset 10 where 0 was expected"},
      {header + "00: zz 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n", "2: a dump line holds 16 hex bytes separated by blanks"},
      {full.substr(0, full.size() - 52), "1: the dump of 00:01.0 ends after 240 bytes (64, 256 or 4096 expected)"},
      {full + "\n100: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n", "19: hex bytes after the end of a function's dump"},
  };
  for (const Case &t : cases) {
    std::vector<DumpedFunction> out;
    std::string error;
    EXPECT_FALSE(ParseLspciDump(t.Text, out, error)) << t.Text;
    // The whole message is compared, so its wording and its line number are both part of the
    // contract.
    EXPECT_EQ(error, t.Error);
  }
}

} // namespace
} // namespace emu::pci
