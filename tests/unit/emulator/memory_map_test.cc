// The memory map (sizing, descriptor size, map key, every type, the
// platform regions) and CPU I/O 2's address checks.
#include <set>

#include "core_fixture.h"
#include "emulator/machine/machine_file.h"
#include "emulator/memory/cpu_io.h"

namespace emu::test {
namespace {

// The tests here start the firmware on a small emulated machine and check what GetMemoryMap and
// the CPU I/O protocol report about its memory arena. Bring parses a machine text, starts the
// firmware with 64 MiB on the virtual clock and sets bs, so it has to run before Read or any other
// use of bs. Read makes the size call and the fill call, then splits the bytes into descriptors
// for the tests to inspect. CpuIoTest builds on the same fixture, and TearDown shuts the firmware
// down after each test.
class MemoryMapTest : public ::testing::Test {
protected:
  void TearDown() override { ShutdownFirmware(); }
  // The ASSERTs return from this helper only, not from the test that called it. After such a
  // failure the caller goes on with bs still null.
  void Bring(const char *machineText = "") {
    Machine m;
    std::string error;
    ASSERT_TRUE(ParseMachineText(machineText, "/", "m.ini", m, error)) << error;
    m.VirtualClock = true;
    FirmwareOptions o;
    o.MemoryMiB = 64;
    ASSERT_EQ(InitFirmware(m, o), EFI_SUCCESS);
    bs = BootServices();
  }
  struct Map {
    std::vector<uint8_t> Bytes;
    UINTN Key = 0, DescriptorSize = 0;
    std::vector<EFI_MEMORY_DESCRIPTOR> Descriptors;
  };
  // Calls GetMemoryMap twice: the null buffer with size 0 yields the size needed, and the second
  // call fills a buffer of that size. It uses EXPECT because ASSERT cannot be used in a function
  // that returns a value.
  Map Read() {
    Map map;
    UINTN size = 0;
    UINT32 version = 0;
    EXPECT_EQ(bs->GetMemoryMap(&size, nullptr, &map.Key, &map.DescriptorSize, &version), EFI_BUFFER_TOO_SMALL);
    map.Bytes.resize(size);
    EXPECT_EQ(bs->GetMemoryMap(&size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(map.Bytes.data()), &map.Key,
                               &map.DescriptorSize, &version),
              EFI_SUCCESS);
    EXPECT_EQ(version, uint32_t(EFI_MEMORY_DESCRIPTOR_VERSION));
    // The step is the reported descriptor size, not sizeof, because the firmware may space
    // descriptors wider than the struct. With 48-byte spacing the second descriptor starts at 48,
    // although the struct is shorter.
    for (UINTN at = 0; at + map.DescriptorSize <= size; at += map.DescriptorSize) {
      EFI_MEMORY_DESCRIPTOR d;
      memcpy(&d, map.Bytes.data() + at, sizeof d);
      map.Descriptors.push_back(d);
    }
    return map;
  }
  EFI_BOOT_SERVICES *bs = nullptr;
};

TEST_F(MemoryMapTest, BufferTooSmallReturnsTheSizeNeeded) {
  Bring();
  UINTN size = 0, key = 0, descSize = 0;
  UINT32 version = 0;
  ASSERT_EQ(bs->GetMemoryMap(&size, nullptr, &key, &descSize, &version), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(descSize, 48u);
  ASSERT_EQ(size % descSize, 0u);
  std::vector<uint8_t> buf(size);
  auto *map = reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(buf.data());
  // One byte short must fail and also write the full size back, so that a caller can retry with
  // it.
  UINTN shorter = size - 1;
  EXPECT_EQ(bs->GetMemoryMap(&shorter, map, &key, &descSize, &version), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(shorter, size);
  UINTN exact = size;
  EXPECT_EQ(bs->GetMemoryMap(&exact, map, &key, &descSize, &version), EFI_SUCCESS);
  EXPECT_EQ(exact, size);
  EXPECT_EQ(bs->GetMemoryMap(nullptr, map, &key, &descSize, &version), EFI_INVALID_PARAMETER);
  // A null map is an error only when the size would have been enough. With size 0, as in the first
  // call, the answer is EFI_BUFFER_TOO_SMALL.
  UINTN big = size + 4096;
  EXPECT_EQ(bs->GetMemoryMap(&big, nullptr, &key, &descSize, &version), EFI_INVALID_PARAMETER);
}

TEST_F(MemoryMapTest, DescriptorSizeComesFromTheMachine) {
  Bring("[memory]\ndescriptor-size = 64\n");
  Map map = Read();
  EXPECT_EQ(map.DescriptorSize, 64u);
  EXPECT_EQ(map.Bytes.size() % 64, 0u);
  ASSERT_FALSE(map.Descriptors.empty());
  // The bytes between descriptors are zero.
  for (size_t at = 0; at < map.Bytes.size(); at += 64)
    for (size_t i = sizeof(EFI_MEMORY_DESCRIPTOR); i < 64; ++i) EXPECT_EQ(map.Bytes[at + i], 0);
}

TEST_F(MemoryMapTest, MapKeyChangesOnAllocationOnly) {
  Bring();
  UINTN key1 = Read().Key;
  // Reading the map must not change the key by itself, or no caller could ever hold a current one.
  EXPECT_EQ(Read().Key, key1);
  EFI_PHYSICAL_ADDRESS at = 0;
  ASSERT_EQ(bs->AllocatePages(AllocateAnyPages, EfiLoaderData, 2, &at), EFI_SUCCESS);
  UINTN key2 = Read().Key;
  EXPECT_NE(key2, key1);
  ASSERT_EQ(bs->FreePages(at, 2), EFI_SUCCESS);
  // Freeing changes the key too. It is compared with key2, the last key read, and need not differ
  // from key1.
  EXPECT_NE(Read().Key, key2);
}

TEST_F(MemoryMapTest, EveryTypeInTheArenaInOrder) {
  Bring();
  // One page of each of these types is allocated so that it appears in the map. The other types
  // checked below must be there without the test's help.
  for (EFI_MEMORY_TYPE t : {EfiLoaderCode, EfiLoaderData, EfiBootServicesCode, EfiBootServicesData}) {
    EFI_PHYSICAL_ADDRESS at = 0;
    ASSERT_EQ(bs->AllocatePages(AllocateAnyPages, t, 1, &at), EFI_SUCCESS);
  }
  Map map = Read();
  std::set<uint32_t> types;
  // The first address after the previous descriptor. A descriptor at 0x1000 with 2 pages sets it
  // to 0x3000, and the next one may start there or higher, so gaps are allowed but overlaps are
  // not.
  uint64_t end = 0;
  for (const EFI_MEMORY_DESCRIPTOR &d : map.Descriptors) {
    types.insert(d.Type);
    EXPECT_EQ(d.PhysicalStart % 4096, 0u);
    EXPECT_GE(d.PhysicalStart, end) << "descriptors overlap or are out of order";
    end = d.PhysicalStart + d.NumberOfPages * 4096;
    EXPECT_TRUE(ArenaContains(d.PhysicalStart, d.NumberOfPages * 4096));
  }
  for (uint32_t t = 0; t <= EfiPersistentMemory; ++t) EXPECT_TRUE(types.count(t)) << "no descriptor of type " << t;
  // This type lies outside the standard enumeration, in the range UEFI leaves to OEMs. Bring got
  // an empty machine text, so the region comes from the defaults.
  EXPECT_TRUE(types.count(0x70000000u));
}

TEST_F(MemoryMapTest, RegionsOfTheMachineAreFixed) {
  Bring("[memory]\nregions = reserved:8K, 0x80000001:4K\n");
  Map map = Read();
  // Both point into map.Descriptors, so the vector must not change while they are in use.
  const EFI_MEMORY_DESCRIPTOR *reserved = nullptr, *os = nullptr;
  for (const EFI_MEMORY_DESCRIPTOR &d : map.Descriptors) {
    if (d.Type == EfiReservedMemoryType) reserved = &d;
    if (d.Type == 0x80000001u) os = &d;
    EXPECT_NE(d.Type, uint32_t(EfiPersistentMemory)) << "the default regions are replaced";
  }
  ASSERT_TRUE(reserved && os);
  // 8K is two 4096-byte pages, which is also why the next region starts 8192 bytes higher.
  EXPECT_EQ(reserved->NumberOfPages, 2u);
  EXPECT_EQ(os->PhysicalStart, reserved->PhysicalStart + 8192) << "regions sit at the bottom, in order";
  EXPECT_EQ(bs->FreePages(reserved->PhysicalStart, 2), EFI_NOT_FOUND);
  // AllocateAddress takes the wanted address from this variable, here the first page of the
  // reserved region.
  EFI_PHYSICAL_ADDRESS at = reserved->PhysicalStart;
  EXPECT_EQ(bs->AllocatePages(AllocateAddress, EfiLoaderData, 1, &at), EFI_NOT_FOUND);
  EXPECT_EQ(OutstandingFor(nullptr).PageRanges, 0u) << "regions are not charged to anyone";
}

TEST(MemoryMachineFile, BadValuesAreRefused) {
  // Each text has its bad value on the second line, which the error position relies on. Among
  // them, 36 is less than the size of the descriptor struct, 50 is not a multiple of 8, 7 is the
  // number of conventional memory, 15 is one past EfiPersistentMemory, and 5000 is not a whole
  // number of pages.
  const char *bad[] = {
      "[memory]\ndescriptor-size = 36\n",   "[memory]\ndescriptor-size = 50\n",
      "[memory]\nregions = conventional:4K\n", "[memory]\nregions = 7:4K\n",
      "[memory]\nregions = 15:4K\n",         "[memory]\nregions = reserved:5000\n",
      "[memory]\nregions = reserved\n",
  };
  for (const char *text : bad) {
    Machine m;
    std::string error;
    EXPECT_FALSE(ParseMachineText(text, "/", "m.ini", m, error)) << text;
    // rfind with position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(error.rfind("m.ini:2: ", 0), 0u) << error;
  }
}

class CpuIoTest : public MemoryMapTest {
protected:
  void SetUp() override {
    Bring();
    io = CpuIoInstance();
  }
  EFI_CPU_IO2_PROTOCOL *io = nullptr;
};

TEST_F(CpuIoTest, MemoryInsideTheArena) {
  EFI_PHYSICAL_ADDRESS page = 0;
  ASSERT_EQ(bs->AllocatePages(AllocateAnyPages, EfiBootServicesData, 1, &page), EFI_SUCCESS);
  // Arena addresses are also host pointers, so the test can look at the memory directly.
  auto *mem = reinterpret_cast<uint8_t *>(page);
  UINT32 words[2] = {0x11223344, 0x55667788};
  ASSERT_EQ(io->Mem.Write(io, EfiCpuIoWidthUint32, page, 2, words), EFI_SUCCESS);
  // The words are stored little-endian as 44 33 22 11 88 77 66 55. The 16-bit reads from offset 2
  // below therefore give 0x1122 and 0x7788.
  EXPECT_EQ(mem[0], 0x44);
  EXPECT_EQ(mem[7], 0x55);
  UINT16 back[2] = {};
  ASSERT_EQ(io->Mem.Read(io, EfiCpuIoWidthUint16, page + 2, 2, back), EFI_SUCCESS);
  EXPECT_EQ(back[0], 0x1122);
  EXPECT_EQ(back[1], 0x7788);
  UINT8 fill = 0xA5;
  // A fill width repeats the single source element over rising addresses, here bytes 16 to 19.
  ASSERT_EQ(io->Mem.Write(io, EfiCpuIoWidthFillUint8, page + 16, 4, &fill), EFI_SUCCESS);
  EXPECT_EQ(mem[19], 0xA5);
  UINT8 fifo[3] = {};
  // A FIFO width does the reverse: the address stays at page + 16 while the buffer advances.
  ASSERT_EQ(io->Mem.Read(io, EfiCpuIoWidthFifoUint8, page + 16, 3, fifo), EFI_SUCCESS);
  EXPECT_EQ(fifo[2], 0xA5);
  // Free memory reads too (the sanitizer build poisons it for images).
  ASSERT_EQ(bs->FreePages(page, 1), EFI_SUCCESS);
  EXPECT_EQ(io->Mem.Read(io, EfiCpuIoWidthUint8, page, 1, fifo), EFI_SUCCESS);
}

TEST_F(CpuIoTest, RefusesWhatTheMapDoesNotDescribe) {
  UINT64 value = 0;
  auto outside = reinterpret_cast<UINT64>(&value);  // host stack, not the arena
  EXPECT_EQ(io->Mem.Read(io, EfiCpuIoWidthUint64, outside, 1, &value), EFI_UNSUPPORTED);
  EXPECT_EQ(io->Mem.Write(io, EfiCpuIoWidthUint64, 0, 1, &value), EFI_UNSUPPORTED);
  // This 8-byte access ends exactly at 2^64, so its end address wraps to 0.
  EXPECT_EQ(io->Mem.Read(io, EfiCpuIoWidthUint64, ~0ULL - 7, 1, &value), EFI_UNSUPPORTED);
  EFI_PHYSICAL_ADDRESS page = 0;
  ASSERT_EQ(bs->AllocatePages(AllocateAnyPages, EfiBootServicesData, 1, &page), EFI_SUCCESS);
  EXPECT_EQ(io->Mem.Read(io, EfiCpuIoWidthUint32, page + 2, 1, &value), EFI_UNSUPPORTED) << "unaligned";
  EXPECT_EQ(io->Mem.Read(io, EfiCpuIoWidthMaximum, page, 1, &value), EFI_INVALID_PARAMETER);
  EXPECT_EQ(io->Mem.Read(io, EfiCpuIoWidthUint8, page, 1, nullptr), EFI_INVALID_PARAMETER);
  // 2^61 elements of 8 bytes make 2^64 bytes, which wraps to 0 in 64 bits. The count has to be
  // refused before such a product is relied on.
  EXPECT_EQ(io->Mem.Read(io, EfiCpuIoWidthUint64, page, UINTN(1) << 61, &value), EFI_UNSUPPORTED);
}

TEST_F(CpuIoTest, PortSpace) {
  UINT32 v = 0;
  EXPECT_EQ(io->Io.Read(io, EfiCpuIoWidthUint32, 0x3F8, 1, &v), EFI_SUCCESS);
  EXPECT_EQ(v, 0xFFFFFFFFu) << "no device answers";
  EXPECT_EQ(io->Io.Write(io, EfiCpuIoWidthUint32, 0x80, 1, &v), EFI_SUCCESS);
  UINT64 q = 0;
  // Ports 0xFFF8 to 0xFFFF are the last eight, so this access just fits.
  EXPECT_EQ(io->Io.Read(io, EfiCpuIoWidthUint64, 0xFFF8, 1, &q), EFI_SUCCESS);
  EXPECT_EQ(io->Io.Read(io, EfiCpuIoWidthUint8, 0x10000, 1, &q), EFI_UNSUPPORTED);
  // The first element fits at 0xFFFE, but the second would start at 0x10000, so the whole request
  // is refused.
  EXPECT_EQ(io->Io.Read(io, EfiCpuIoWidthUint16, 0xFFFE, 2, &q), EFI_UNSUPPORTED);
}

}  // namespace
}  // namespace emu::test
