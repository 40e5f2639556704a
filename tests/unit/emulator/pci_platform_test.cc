// The PCI platform as firmware code sees it: handles, root-bridge
// descriptors, access through both protocols, machine-file sections.
#include <cstdio>
#include <cstring>

#include "emulator/machine/machine_file.h"
#include "emulator/pci/pci_devices.h"
#include "firmware/pci_io.h"
#include "firmware/pci_root_bridge_io.h"
#include "platform_fixture.h"

namespace emu::test {
namespace {

EFI_GUID gRootGuid = EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_GUID;
EFI_GUID gPciIoGuid = EFI_PCI_IO_PROTOCOL_GUID;

class PciPlatformTest : public PlatformTest {
protected:
  // Looks up a protocol on a handle and casts it to T, which must be the interface that belongs to
  // guid, since nothing checks the pairing. The GUID comes by value because HandleProtocol wants a
  // modifiable pointer. A failed lookup is recorded but does not end the test, and the result is
  // then null.
  template <typename T> T *Protocol(EFI_HANDLE h, EFI_GUID guid) {
    VOID *p = nullptr;
    EXPECT_EQ(bs->HandleProtocol(h, &guid, &p), EFI_SUCCESS);
    return static_cast<T *>(p);
  }
};

TEST_F(PciPlatformTest, DefaultMachineHasTwoRootBridgesAndItsFunctions) {
  Start(Machine{});
  std::vector<EFI_HANDLE> roots = Handles(gRootGuid);
  // Must be an ASSERT: the lines below index both entries.
  ASSERT_EQ(roots.size(), 2u);
  auto *r0 = Protocol<EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL>(roots[0], gRootGuid);
  auto *r1 = Protocol<EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL>(roots[1], gRootGuid);
  EXPECT_EQ(r0->SegmentNumber, 0u);
  EXPECT_EQ(r1->SegmentNumber, 1u);
  VOID *res = nullptr;
  EXPECT_EQ(r1->Configuration(r1, &res), EFI_UNSUPPORTED) << "the bridge without descriptors";
  ASSERT_EQ(r0->Configuration(r0, &res), EFI_SUCCESS);
  auto *d = static_cast<EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR *>(res);
  // The unary plus makes a copy of the field. The descriptor is packed, and the macro would
  // otherwise bind a reference to a member that may be misaligned.
  ASSERT_EQ(+d[0].Desc, ACPI_ADDRESS_SPACE_DESCRIPTOR);
  EXPECT_EQ(+d[0].ResType, ACPI_ADDRESS_SPACE_TYPE_BUS);
  EXPECT_EQ(+d[0].AddrRangeMax, 0x3Fu);
  // The length leaves out the 3-byte head of the descriptor: 0x2B is 43, for 46 bytes in all.
  EXPECT_EQ(+d[0].Len, 0x2Bu);
  // The end tag directly follows the four address descriptors, where a fifth would begin.
  EXPECT_EQ(reinterpret_cast<UINT8 *>(&d[4])[0], ACPI_END_TAG_DESCRIPTOR) << "bus, I/O, two memory ranges, end";
  // Every bus of the descriptor-less bridge answers; nothing but 00:00.0 is there.
  UINT32 id = 0;
  EXPECT_EQ(r1->Pci.Read(r1, EfiPciWidthUint32, EFI_PCI_ADDRESS(0xFF, 0, 0, 0), 1, &id), EFI_SUCCESS);
  // Reading an absent function succeeds and gives all ones, as on real hardware, so the status
  // alone does not tell whether a function exists.
  EXPECT_EQ(id, 0xFFFFFFFFu);
  EXPECT_EQ(r1->Pci.Read(r1, EfiPciWidthUint32, EFI_PCI_ADDRESS(0, 0, 0, 0), 1, &id), EFI_SUCCESS);
  // The device ID 0x0002 is in the upper half, the vendor ID 0x1B36 in the lower.
  EXPECT_EQ(id, 0x00021B36u);
  // This counts the handles of the whole machine, so a change to the default set of functions has
  // to change the number too.
  EXPECT_EQ(Handles(gPciIoGuid).size(), 13u);
}

TEST_F(PciPlatformTest, FunctionsBehindABridgeHaveItsNodeInTheirPath) {
  Start(Machine{});
  for (EFI_HANDLE h : Handles(gPciIoGuid)) {
    auto *io = Protocol<EFI_PCI_IO_PROTOCOL>(h, gPciIoGuid);
    UINTN seg, bus, dev, fn;
    ASSERT_EQ(io->GetLocation(io, &seg, &bus, &dev, &fn), EFI_SUCCESS);
    // The first function on bus 1 decides the test. Reaching the end of the loop means there was
    // none, and that is a failure, not a pass.
    if (bus != 1) continue;
    VOID *p = nullptr;
    EFI_GUID dp = EFI_DEVICE_PATH_PROTOCOL_GUID;
    ASSERT_EQ(bs->HandleProtocol(h, &dp, &p), EFI_SUCCESS);
    const UINT8 *n = static_cast<const UINT8 *>(p);
    EXPECT_EQ(n[0], ACPI_DEVICE_PATH);
    // Byte 2 is the low byte of a node's length, which is enough for these short nodes. The walk
    // goes from the root bridge's ACPI node to the root port's PCI node, the function's own PCI
    // node and the end node. Byte 5 of a PCI node is the device number.
    n += n[2];
    EXPECT_EQ(n[0], HARDWARE_DEVICE_PATH);
    EXPECT_EQ(n[5], 0x1E) << "the root port";
    n += n[2];
    EXPECT_EQ(n[5], 0x00);
    n += n[2];
    EXPECT_EQ(n[0], END_DEVICE_PATH_TYPE);
    return;
  }
  FAIL() << "no function on bus 1";
}

TEST_F(PciPlatformTest, WidthsCountsAndTheExtendedRegister) {
  Start(Machine{});
  auto *r = Protocol<EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL>(Handles(gRootGuid)[0], gRootGuid);
  UINT64 ep = EFI_PCI_ADDRESS(0, 5, 0, 0);
  UINT64 wide[2] = {};
  // Two 8-byte units from register 0; the low half of the first one holds vendor and device ID.
  ASSERT_EQ(r->Pci.Read(r, EfiPciWidthUint64, ep, 2, wide), EFI_SUCCESS);
  EXPECT_EQ(wide[0] & 0xFFFFFFFF, 0x00051B36u);
  UINT32 ext = 0;
  // Registers beyond 0xFF do not fit the low byte of the address. They go into its upper 32 bits,
  // here 0x100.
  ASSERT_EQ(r->Pci.Read(r, EfiPciWidthUint32, ep | (0x100ULL << 32), 1, &ext), EFI_SUCCESS);
  EXPECT_EQ(ext & 0xFFFF, 0x0001u) << "AER first";
  // 0x1000 is the first offset after the 4 KiB space. In the next call the start is still inside,
  // but 0xFFC + 2 * 4 = 0x1004 is not.
  EXPECT_EQ(r->Pci.Read(r, EfiPciWidthUint32, ep | (0x1000ULL << 32), 1, &ext), EFI_INVALID_PARAMETER);
  EXPECT_EQ(r->Pci.Read(r, EfiPciWidthUint32, ep | (0xFFCULL << 32), 2, &wide), EFI_INVALID_PARAMETER)
      << "a count that runs past 4 KiB";
  // (2^62 + 1) * 4 is 2^64 + 4, which wraps to 4 in 64 bits and would pass for a single unit. The
  // check must not rest on the wrapped product.
  EXPECT_EQ(r->Pci.Read(r, EfiPciWidthUint32, ep, (UINTN(1) << 62) + 1, &ext), EFI_INVALID_PARAMETER)
      << "a count whose byte span wraps around";
  EXPECT_EQ(r->Pci.Read(r, EfiPciWidthUint8, ep, 1, nullptr), EFI_INVALID_PARAMETER);
  // The last enumerator marks the end of the list and is no width.
  EXPECT_EQ(r->Pci.Read(r, EfiPciWidthMaximum, ep, 1, &ext), EFI_INVALID_PARAMETER);
  // A FIFO write stores each unit in the same register: the last one stays.
  UINT8 lines[3] = {1, 2, 3};
  // 0x3C is the interrupt line register, a plain writable byte. With an ordinary width the three
  // units would go to 0x3C, 0x3D and 0x3E instead.
  ASSERT_EQ(r->Pci.Write(r, EfiPciWidthFifoUint8, ep | 0x3C, 3, lines), EFI_SUCCESS);
  UINT8 line = 0;
  r->Pci.Read(r, EfiPciWidthUint8, ep | 0x3C, 1, &line);
  EXPECT_EQ(line, 3);
  UINT64 supports = 0, attributes = 0;
  EXPECT_EQ(r->GetAttributes(r, &supports, &attributes), EFI_SUCCESS);
  EXPECT_EQ(r->SetAttributes(r, EFI_PCI_ATTRIBUTE_VGA_MEMORY, nullptr, nullptr), EFI_SUCCESS);
  // An unsupported attribute is refused as a whole: the read below still finds the one set before.
  EXPECT_EQ(r->SetAttributes(r, EFI_PCI_ATTRIBUTE_IDE_PRIMARY_IO, nullptr, nullptr), EFI_UNSUPPORTED);
  // Either output pointer may be null when the caller does not want that value.
  r->GetAttributes(r, nullptr, &attributes);
  EXPECT_EQ(attributes, EFI_PCI_ATTRIBUTE_VGA_MEMORY);
}

TEST_F(PciPlatformTest, GetBarAttributesBufferBelongsToTheCaller) {
  Start(Machine{});
  // The pool blocks outstanding now are the baseline. Each descriptor buffer freed in the loop has
  // to bring the count back to it, or the protocol left something behind.
  LeakSummary before = OutstandingFor(nullptr);
  for (EFI_HANDLE h : Handles(gPciIoGuid)) {
    auto *io = Protocol<EFI_PCI_IO_PROTOCOL>(h, gPciIoGuid);
    VOID *res = nullptr;
    UINT64 supports = 0;
    for (UINT8 bar = 0; bar < 6; ++bar)
      if (io->GetBarAttributes(io, bar, &supports, &res) == EFI_SUCCESS) {
        EXPECT_EQ(static_cast<UINT8 *>(res)[0], ACPI_ADDRESS_SPACE_DESCRIPTOR);
        bs->FreePool(res);
      }
    // A function has BARs 0 to 5, so 6 is the first index past them.
    EXPECT_EQ(io->GetBarAttributes(io, 6, &supports, &res), EFI_UNSUPPORTED);
  }
  EXPECT_EQ(OutstandingFor(nullptr).PoolBlocks, before.PoolBlocks);
}

// Whether address is readable and writable memory of this process.
bool Mapped(uint64_t address) {
  FILE *maps = fopen("/proc/self/maps", "r");
  // A map that cannot be opened counts as not mapped.
  if (!maps) return false;
  char line[512];
  bool found = false;
  while (!found && fgets(line, sizeof line, maps)) {
    unsigned long long lo = 0, hi = 0;
    // Four permission characters, such as rw-s, and the terminator. The end address on a line of
    // the map is exclusive, hence the < against hi.
    char perms[5] = {};
    if (sscanf(line, "%llx-%llx %4s", &lo, &hi, perms) == 3)
      found = address >= lo && address < hi && perms[0] == 'r' && perms[1] == 'w';
  }
  fclose(maps);
  return found;
}

TEST_F(PciPlatformTest, MemoryBarsAnswerAtTheirAddressAndFollowAMove) {
  Start(Machine{});
  EFI_PCI_IO_PROTOCOL *io = nullptr;
  for (EFI_HANDLE h : Handles(gPciIoGuid)) {
    auto *p = Protocol<EFI_PCI_IO_PROTOCOL>(h, gPciIoGuid);
    UINTN seg, bus, dev, fn;
    // Segment and bus are compared too, since another root bridge may also have a device 5.
    if (p->GetLocation(p, &seg, &bus, &dev, &fn) == EFI_SUCCESS && seg == 0 && bus == 0 && dev == 5 && fn == 0) io = p;
  }
  ASSERT_NE(io, nullptr) << "the test endpoint 00:05.0";
  UINT32 bar = 0;
  ASSERT_EQ(io->Pci.Read(io, EfiPciIoWidthUint32, 0x10, 1, &bar), EFI_SUCCESS);
  // The low four bits of a memory BAR are type flags, not address. bar itself keeps them, for the
  // write that restores it at the end.
  uint64_t base = bar & ~0xFULL;
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the sanitizer's shadow memory lies over the PCI memory range";
#endif
#endif
  ASSERT_TRUE(Mapped(base));
  // volatile makes each access a real one. Otherwise the compiler could reuse a value although the
  // protocol changed the memory in between.
  auto at = [](uint64_t a) { return reinterpret_cast<volatile UINT32 *>(uintptr_t(a)); };
  UINT32 v = 0xA5A5F00D;
  // The arguments after the width are BAR index 0, the offset 0x10 within it and a count of 1.
  ASSERT_EQ(io->Mem.Write(io, EfiPciIoWidthUint32, 0, 0x10, 1, &v), EFI_SUCCESS);
  EXPECT_EQ(*at(base + 0x10), 0xA5A5F00Du) << "written through the protocol, read by address";
  *at(base + 0x20) = 0x12345678;
  ASSERT_EQ(io->Mem.Read(io, EfiPciIoWidthUint32, 0, 0x20, 1, &v), EFI_SUCCESS);
  EXPECT_EQ(v, 0x12345678u) << "written by address, read through the protocol";
  // A driver moves the BAR: its memory goes with it.
  UINT32 moved = 0xBFF00000;
  ASSERT_EQ(io->Pci.Write(io, EfiPciIoWidthUint32, 0x10, 1, &moved), EFI_SUCCESS);
  // The value stored at offset 0x20 under the old base is found at offset 0x20 under the new one,
  // and the old address range is no longer mapped.
  EXPECT_EQ(*at(0xBFF00020), 0x12345678u);
  EXPECT_FALSE(Mapped(base));
  // Sizing: all ones reads back the size mask; the old base brings it back.
  UINT32 ones = 0xFFFFFFFF, mask = 0;
  ASSERT_EQ(io->Pci.Write(io, EfiPciIoWidthUint32, 0x10, 1, &ones), EFI_SUCCESS);
  ASSERT_EQ(io->Pci.Read(io, EfiPciIoWidthUint32, 0x10, 1, &mask), EFI_SUCCESS);
  // The mask 0xFFFFF000 stands for 4 KiB; the zero low bits say 32-bit memory that is not
  // prefetchable.
  EXPECT_EQ(mask, 0xFFFFF000u);
  ASSERT_EQ(io->Pci.Write(io, EfiPciIoWidthUint32, 0x10, 1, &bar), EFI_SUCCESS);
  // The contents have outlived both the move and the sizing, during which the register held no
  // usable address.
  EXPECT_EQ(*at(base + 0x20), 0x12345678u);
  EXPECT_FALSE(Mapped(0xBFF00000));
}

TEST(PciMachineTest, SectionsAndTheirErrors) {
  Machine m;
  std::string error;
  ASSERT_TRUE(ParseMachineText("[pci]\ndefault-devices = no\n[pci-root-bridge]\nsegment = 2\nbuses = 0-0x1f\n"
                               "descriptors = no\n[pci-function]\naddress = 00:1f.3\nvendor = 0x8086\n"
                               "class = 0x0c0500\nbar0 = mem64 4K prefetchable\nbar2 = io 32\n"
                               "capabilities = pm, pcie\nextended-capabilities = aer\nconfig = 0x40: 01 00\n",
                               "", "m.ini", m, error))
      << error;
  EXPECT_FALSE(m.PciDefaultDevices);
  ASSERT_EQ(m.PciFunctions.size(), 1u);
  EXPECT_EQ(m.PciFunctions[0].Device, 0x1F);
  EXPECT_EQ(m.PciFunctions[0].Bars[0].Type, PciBarDesc::Kind::Mem64);
  EXPECT_EQ(m.PciFunctions[0].Origin, "m.ini:7");
  // Errors in a key name that key's line; a missing key has none, so the section header's line
  // stands in. bar5 as mem64 would need a sixth slot, and two bytes at 0xFFF would run past the 4
  // KiB space.
  struct Case {
    const char *Text, *Error;
  } cases[] = {
      {"[pci-function]\naddress = 00:20.0\n", "m.ini:2: 'address' needs BB:DD.F (hexadecimal)"},
      {"[pci-function]\naddress = 00:01.0\nbar0 = mem32 3K\n", "m.ini:3: a BAR size is a power of two"},
      {"[pci-function]\naddress = 00:01.0\nbar5 = mem64 4K\n", "m.ini:3: a 64-bit BAR needs the next BAR slot"},
      {"[pci-function]\naddress = 00:01.0\ncapabilities = pm, agp\n", "m.ini:3: unknown capability 'agp'"},
      {"[pci-function]\nvendor = 1\n", "m.ini:1: a [pci-function] needs 'address' or 'dump'"},
      {"[pci-function]\naddress = 00:01.0\nconfig = 0xFFF: 01 02\n", "m.ini:3: 'config' needs OFFSET: hex bytes"},
      {"[pci-function]\naddress = 00:01.0\ndump = /nonexistent.lspci\n", "m.ini:3: dump /nonexistent.lspci: "},
      {"[pci-root-bridge]\nbuses = 0-0x100\n", "m.ini:2: 'buses' needs a range within 0-0xFF"},
      {"[pci-root-bridge]\nio = 5-4\n", "m.ini:2: 'io' needs LOW-HIGH or none"},
  };
  for (const Case &t : cases) {
    Machine x;
    EXPECT_FALSE(ParseMachineText(t.Text, "", "m.ini", x, error)) << t.Text;
    // Only the beginning is compared, because the message for a missing dump goes on after the
    // colon.
    EXPECT_EQ(error.compare(0, strlen(t.Error), t.Error), 0) << error;
  }
}

TEST_F(PciPlatformTest, StartRefusesInconsistentMachinesWithTheSection) {
  // Each text parses without error, and the conflict shows when the machine is put together.
  // 00:05.0 is taken by a default function, bus 0x40 lies just past the default range that ends at
  // 0x3F, and 8 KiB do not fit a 4 KiB memory window.
  struct Case {
    const char *Text, *Error;
  } cases[] = {
      {"[pci-function]\naddress = 00:05.0\n", "m.ini:1: a second function at 00:05.0"},
      {"[pci-function]\naddress = 40:00.0\n", "m.ini:1: 40:00.0 is on a bus its root bridge does not have"},
      {"[pci-function]\naddress = 02:00.0\nroot-bridge = 7\n", "m.ini:1: root bridge 7 does not exist"},
      {"[pci]\ndefault-devices = no\n[pci-root-bridge]\nmemory = 0x80000000-0x80000fff\n[pci-function]\n"
       "address = 00:01.0\nbar0 = mem32 8K\n",
       "m.ini:5: 00:01.0: no room for BAR 0 in the root bridge's ranges"},
  };
  for (const Case &t : cases) {
    Machine m;
    std::string error;
    ASSERT_TRUE(ParseMachineText(t.Text, "", "m.ini", m, error)) << error;
    // The firmware comes up with the default machine first. Its PCI devices are then stopped, so
    // the call below starts those of m on a running system and hands its status and message to the
    // test.
    Start(Machine{});
    StopPciDevices();
    EXPECT_NE(StartPciDevices(m, error), EFI_SUCCESS);
    EXPECT_EQ(error, t.Error);
    // A start that fails half way has to take back the handles it had already installed.
    EXPECT_TRUE(Handles(gPciIoGuid).empty()) << "nothing left installed";
  }
}

} // namespace
} // namespace emu::test
