// Building a function's configuration space and serving its BARs.
#include "emulator/pci/pci_function.h"

#include <sys/mman.h>

#include <cstring>

#include "emulator/pci/pci_capabilities.h"

namespace emu::pci {
namespace {

// Turns a function description into a configuration space, gives its BARs addresses, and keeps the
// memory behind them. Build writes the header bytes together with their writable masks, and Bar
// later reads both back, so a BAR's size is recorded only in its writable bits. MapBars,
// WriteConfig and BarAccess all ask Bar for the current window, which keeps them in step with
// whatever a driver last programmed. BAR memory sits either in a host mapping at the BAR's own
// address or in sparse pages, and BarAccess picks between them. BuildRom is separate and fills
// only Rom.
uint64_t AlignUp(uint64_t v, uint64_t a) { return (v + a - 1) & ~(a - 1); }

// Registers software may write in every header, and the status bits that
// clear on a write of 1.
void SetCommonMasks(ConfigSpace &c, uint8_t type) {
  c.SetWritable(kCommand, 2, 0x0547);
  c.SetClearable(kStatus, 2, 0xF900);
  c.SetWritable(kCacheLine, 2, 0xFFFF);
  c.SetWritable(kInterruptLine, 1, 0xFF);
  if (type == 1) {
    c.SetWritable(kPrimaryBus, 4, 0xFFFFFFFF);
    // Only the high nibble of each byte is writable; the low nibble, which Build sets to 1, stays
    // as a fixed type field.
    c.SetWritable(kIoBase, 2, 0xF0F0);
    c.SetClearable(kSecondaryStatus, 2, 0xF900);
    c.SetWritable(kMemoryBase, 4, 0xFFF0FFF0);
    c.SetWritable(kPrefetchBase, 4, 0xFFF0FFF0);
    c.SetWritable(kPrefetchBaseUpper, 8, ~0ULL);
    c.SetWritable(kIoBaseUpper, 4, 0xFFFFFFFF);
    c.SetWritable(kBridgeControl, 2, 0x0FFF);
  } else if (type == 2) {
    c.SetWritable(kCardBusPciBus, 4, 0xFFFFFFFF);
    c.SetClearable(kCardBusSecondaryStatus, 2, 0xF900);
    // Memory windows move in 4 KiB steps and the I/O windows below in 4-byte steps, so the lower
    // bits stay read-only.
    for (uint32_t r = kCardBusMemBase0; r < kCardBusIoBase0; r += 4) c.SetWritable(r, 4, 0xFFFFF000);
    for (uint32_t r = kCardBusIoBase0; r < 0x3C; r += 4) c.SetWritable(r, 4, 0xFFFFFFFC);
    c.SetWritable(kCardBusBridgeControl, 2, 0x07FF);
    c.SetWritable(kCardBusLegacyBase, 4, 0xFFFFFFFE);
  }
}

// The writable bits of a BAR of size bytes (its low dword; *upper the high
// dword's for a 64-bit BAR).
uint32_t BarMask(bool io, uint64_t size, uint32_t *upper) {
  // size must be a power of two. 0x4000 gives a low dword of 0xFFFFC000 and an upper one of
  // 0xFFFFFFFF; size 0 gives an empty mask, which Bar reads as not implemented.
  uint64_t mask = size ? ~(size - 1) : 0;
  if (upper) *upper = uint32_t(mask >> 32);
  // The type bits are left out, so a driver that writes all ones to size the BAR still reads its
  // type back.
  return uint32_t(mask) & (io ? ~3u : ~0xFu);
}

// Writes only the headers of one image and relies on the buffer being zeroed for the rest. The
// caller must leave size bytes free at at, with size a multiple of 512.
void PutRomImage(ZeroedBuffer &rom, size_t at, size_t size, uint16_t vendor, uint16_t device,
                 uint32_t classCode, bool efi, bool last) {
  uint8_t *p = rom.data() + at;
  p[0] = 0x55, p[1] = 0xAA;
  uint16_t units = uint16_t(size / 512);
  memcpy(p + 2, &units, 2);
  // The data structure takes 0x18 bytes from 0x1C and so ends at 0x34, clear of the EFI image that
  // starts at 0x40.
  uint16_t pcir = 0x1C;
  if (efi) {
    const uint32_t efiSig = 0x0EF1;
    const uint16_t subsystem = 11, compression = 0, imageOffset = 0x40;
#if defined(__aarch64__)
    const uint16_t machine = 0xAA64;
#else
    const uint16_t machine = 0x8664;
#endif
    memcpy(p + 4, &efiSig, 4);
    memcpy(p + 8, &subsystem, 2);
    memcpy(p + 0x0A, &machine, 2);
    memcpy(p + 0x0C, &compression, 2);
    memcpy(p + 0x16, &imageOffset, 2);
    p[0x40] = 'M', p[0x41] = 'Z';
  }
  memcpy(p + 0x18, &pcir, 2);
  uint8_t *r = p + pcir;
  memcpy(r, "PCIR", 4);
  memcpy(r + 4, &vendor, 2);
  memcpy(r + 6, &device, 2);
  const uint16_t length = 0x18;
  memcpy(r + 0x0A, &length, 2);
  r[0x0C] = 3;
  r[0x0D] = uint8_t(classCode), r[0x0E] = uint8_t(classCode >> 8), r[0x0F] = uint8_t(classCode >> 16);
  memcpy(r + 0x10, &units, 2);
  r[0x14] = efi ? 3 : 0;
  // A ROM scan goes on to the next image until it meets this bit, so only the final image may
  // carry it.
  r[0x15] = last ? 0x80 : 0;
}

} // namespace

// The old block is freed first, so pointers taken from data() die here even when the new
// allocation fails. Size 0 just empties the buffer and counts as success.
bool ZeroedBuffer::Allocate(size_t size) {
  free(data_);
  data_ = size ? static_cast<uint8_t *>(calloc(size, 1)) : nullptr;
  size_ = data_ ? size : 0;
  return data_ || !size;
}

bool PciFunction::BuildRom(const PciFunctionDesc &d, std::string &error) {
  Rom.Clear();
  // A function built from a configuration dump gets no ROM, and neither does one with RomSize 0;
  // both count as success.
  if (!d.RomSize || !d.DumpImage.empty()) return true;
  if (!Rom.Allocate(d.RomSize)) return error = "no memory for the option ROM", false;
  if (!d.RomImage.empty()) {
    // RomImage must not be longer than RomSize, because the length of the 0xFF fill is their
    // unsigned difference.
    memcpy(Rom.data(), d.RomImage.data(), d.RomImage.size());
    memset(Rom.data() + d.RomImage.size(), 0xFF, d.RomSize - d.RomImage.size());
  } else {
    // A legacy image followed by an EFI image, each half the ROM.
    size_t half = d.RomSize / 2;
    // With a 64 KiB ROM the legacy image covers bytes 0 to 0x7FFF and the EFI image starts at
    // 0x8000.
    PutRomImage(Rom, 0, half, d.VendorId, d.DeviceId, d.ClassCode, false, false);
    PutRomImage(Rom, half, half, d.VendorId, d.DeviceId, d.ClassCode, true, true);
  }
  return true;
}

// Hands out addresses upwards and takes none back until Reset. A failed call leaves the next
// address unchanged, so a smaller request may still fit.
bool BarAllocator::Take(PciBarDesc::Kind kind, bool prefetchable, uint64_t size, uint64_t &base) {
  PciRangeDesc *range = &Memory;
  uint64_t *next = &NextMemory;
  // A 64-bit BAR that is not prefetchable still draws from Memory; Memory64 serves only
  // prefetchable ones.
  if (kind == PciBarDesc::Kind::Io) range = &Io, next = &NextIo;
  else if (kind == PciBarDesc::Kind::Mem64 && prefetchable) range = &Memory64, next = &NextMemory64;
  if (range->Empty()) return false;
  // With the next address at 0x80001000 and a size of 0x4000, base becomes 0x80004000 and the next
  // address 0x80008000. The rounding needs a power of two.
  base = AlignUp(*next, size);
  // The first test catches a wrap in the rounding. Max is inclusive, and comparing size - 1 with
  // the room left avoids overflowing base + size.
  if (base < *next || base > range->Max || size - 1 > range->Max - base) return false;
  *next = base + size;
  return true;
}

unsigned PciFunction::BarCount() const {
  // Bit 7 is the multi-function flag and not part of the type. CardBus bridges get 0, so their
  // socket register in the first BAR slot is never reported or mapped as a BAR.
  uint8_t type = Config.Byte(kHeaderType) & 0x7F;
  return type == 0 ? 6 : type == 1 ? 2 : 0;
}

BarWindow PciFunction::Bar(unsigned index) const {
  BarWindow w;
  unsigned count = BarCount();
  // The walk starts at slot 0 even for a high index, because only the slots before it tell whether
  // a slot is the upper half of a 64-bit BAR.
  for (unsigned i = 0; i < count; ++i) {
    uint32_t reg = kBar0 + 4 * i;
    uint32_t value = Config.Dword(reg);
    uint32_t mask = uint32_t(Config.WritableBits(reg, 4));
    bool io = value & 1;
    bool wide = !io && ((value >> 1) & 3) == 2 && i + 1 < count;
    if (i == index) {
      w.Io = io;
      w.Memory64 = wide;
      w.Prefetchable = !io && (value & 8);
      if (wide) {
        uint64_t mask64 = mask | uint64_t(uint32_t(Config.WritableBits(reg + 4, 4))) << 32;
        if (!mask64) return w;
        w.Base = (value & ~0xFULL) | uint64_t(Config.Dword(reg + 4)) << 32;
        // The size is the complement of the mask plus one: 0xFFFFFFFFFFFFC000 gives 0x4000.
        w.Size = ~(mask64 & ~0xFULL) + 1;
      } else {
        if (!mask) return w;
        w.Base = value & (io ? ~3u : ~0xFu);
        w.Size = uint32_t(~(mask & (io ? ~3u : ~0xFu)) + 1);
        // An I/O BAR may have read-only upper bits. A mask of 0xFFE0 first gives 0xFFFF0020, and
        // the cut to 16 bits leaves 0x20.
        if (io) w.Size &= 0xFFFF;
      }
      return w;
    }
    if (wide) ++i;  // the high half answers with Size 0
  }
  // Reached for a high half and for an index beyond the header's slots, so callers may pass an
  // unchecked index and test Size.
  return w;
}

bool BarMemory::Map(uint64_t base, uint64_t size) {
  Release();
  // A 256-byte BAR, for instance, fails the page test and is served from the sparse pages instead.
  if (!size || (base | size) & 0xFFF || base + size < base) return false;
  // MAP_FIXED_NOREPLACE makes the call fail rather than overwrite something the emulator already
  // has at that address.
  void *p = mmap(reinterpret_cast<void *>(uintptr_t(base)), size, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
  if (p == MAP_FAILED) return false;
  if (p != reinterpret_cast<void *>(uintptr_t(base))) {  // a kernel that does not know the flag
    munmap(p, size);
    return false;
  }
  at_ = static_cast<uint8_t *>(p);
  size_ = size;
  return true;
}

void BarMemory::MoveTo(uint64_t base) {
  // Sizing a 64-bit BAR can produce a base such as 0xFFFFFFFFFFFFC000; adding 0x4000 wraps to 0,
  // so the memory stays put.
  if (!at_ || base == uint64_t(uintptr_t(at_)) || base & 0xFFF || base + size_ < base) return;
  // The range is ours once a mapping of our own holds it; mremap replaces it.
  void *probe = mmap(reinterpret_cast<void *>(uintptr_t(base)), size_, PROT_NONE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
  // This also covers a new range that overlaps the present mapping; the memory then stays at its
  // old address and remains usable.
  if (probe == MAP_FAILED) return;
  if (probe != reinterpret_cast<void *>(uintptr_t(base))) {
    munmap(probe, size_);
    return;
  }
  // MREMAP_FIXED discards whatever lies at the target, so the probe above must own that range
  // first. On success the probe is gone and needs no unmapping.
  void *moved = mremap(at_, size_, size_, MREMAP_MAYMOVE | MREMAP_FIXED, probe);
  if (moved == MAP_FAILED) {
    munmap(probe, size_);
    return;
  }
  at_ = static_cast<uint8_t *>(moved);
}

void BarMemory::Release() {
  if (at_) munmap(at_, size_);
  at_ = nullptr;
  size_ = 0;
}

void PciFunction::MapBars() {
  for (unsigned i = 0; i < 6; ++i) {
    mapped_[i].Release();
    BarWindow w = Bar(i);
    // A failed mapping is not an error, since BarAccess falls back to pages. I/O BARs always use
    // pages.
    if (w.Size && !w.Io) mapped_[i].Map(w.Base, w.Size);
  }
}

void PciFunction::WriteConfig(uint32_t offset, unsigned width, uint64_t value) {
  Config.Write(offset, width, value);
  // A write of any width may touch any BAR, so all mapped ones are checked; MoveTo returns at once
  // when the base is unchanged. Programming a 64-bit BAR in two dwords passes through an
  // intermediate base, and the contents follow or stay behind intact.
  for (unsigned i = 0; i < 6; ++i)
    if (mapped_[i].data()) mapped_[i].MoveTo(Bar(i).Base);
}

bool PciFunction::BarAccess(unsigned bar, uint64_t offset, unsigned width, uint64_t &value, bool write) {
  if (bar >= 6) return false;
  BarWindow w = Bar(bar);
  // Subtracting from Size rather than adding to offset keeps a huge offset from wrapping past the
  // check. The decode bits of the command register are not consulted here.
  if (!w.Size || offset >= w.Size || width > w.Size - offset) return false;
  if (uint8_t *m = mapped_[bar].data(); m && mapped_[bar].size() == w.Size) {
    for (unsigned i = 0; i < width; ++i) {
      // Bytes go lowest first: 0x11223344 with width 4 is stored as 44 33 22 11.
      if (write) m[offset + i] = uint8_t(value >> (8 * i));
      else value = (i ? value : 0) | uint64_t(m[offset + i]) << (8 * i);
    }
    return true;
  }
  for (unsigned i = 0; i < width; ++i) {
    uint64_t at = offset + i;
    // The page is looked up for each byte because an access may straddle two: offset 0x1FFE with
    // width 4 touches pages 1 and 2.
    auto it = pages_[bar].find(at >> 12);
    if (write) {
      if (it == pages_[bar].end()) {
        it = pages_[bar].emplace(at >> 12, std::make_unique<uint8_t[]>(4096)).first;
        memset(it->second.get(), 0, 4096);
      }
      it->second[at & 0xFFF] = uint8_t(value >> (8 * i));
    } else {
      if (i == 0) value = 0;
      // A page never written reads as zero and is not allocated by the read.
      if (it != pages_[bar].end()) value |= uint64_t(it->second[at & 0xFFF]) << (8 * i);
    }
  }
  return true;
}

// On failure the configuration space is left partly filled and the addresses already taken from
// alloc stay taken.
bool PciFunction::Build(const PciFunctionDesc &d, BarAllocator &alloc, std::string &error) {
  Config.Clear();
  pages_[0].clear(), pages_[1].clear(), pages_[2].clear();
  pages_[3].clear(), pages_[4].clear(), pages_[5].clear();
  // The old mappings go before the new ones are made, or they could occupy the very addresses this
  // build needs.
  for (BarMemory &m : mapped_) m.Release();
  Bus = d.Bus, Device = d.Device, Function = d.Function;
  ConfigSpace &c = Config;
  if (!d.DumpImage.empty()) {
    c.SetBytes(0, d.DumpImage.data(), uint32_t(d.DumpImage.size()));
    c.SetExtended(d.DumpImage.size() == kConfigSize);
    uint8_t type = c.Byte(kHeaderType) & 0x7F;
    // The masks depend on the header type, so the dump's bytes must be in place first.
    SetCommonMasks(c, type);
    unsigned count = BarCount();
    for (unsigned i = 0; i < count; ++i) {
      uint32_t reg = kBar0 + 4 * i, value = c.Dword(reg), upper = 0;
      bool io = value & 1, wide = !io && ((value >> 1) & 3) == 2 && i + 1 < count;
      // A dump holds a BAR's base but not its size. Without a size given the BAR gets no writable
      // bits and reports Size 0.
      if (d.BarSizes[i]) {
        c.SetWritable(reg, 4, BarMask(io, d.BarSizes[i], &upper));
        if (wide) c.SetWritable(reg + 4, 4, upper);
      }
      if (wide) ++i;
    }
  } else {
    uint8_t type = d.HeaderType;
    c.SetRaw(kVendorId, 2, d.VendorId);
    c.SetRaw(kDeviceId, 2, d.DeviceId);
    c.SetRaw(kRevision, 1, d.Revision);
    c.SetRaw(kClassCode, 3, d.ClassCode);
    c.SetRaw(kHeaderType, 1, type | (d.MultiFunction ? 0x80 : 0));
    SetCommonMasks(c, type);
    uint16_t command = 0x0004;  // bus master, as the firmware leaves a device it enumerated
    if (type == 0) {
      c.SetRaw(kSubsystemVendor, 2, d.SubsystemVendorId);
      c.SetRaw(kSubsystemId, 2, d.SubsystemId);
    } else if (type == 2) {
      c.SetRaw(kCardBusSubsystemVendor, 2, d.SubsystemVendorId);
      c.SetRaw(kCardBusSubsystemVendor + 2, 2, d.SubsystemId);
    }
    c.SetRaw(kInterruptPin, 1, d.InterruptPin);
    // Lines cycle through 0x0A to 0x0D by device number; device 6 gets 0x0C.
    if (d.InterruptPin) c.SetRaw(kInterruptLine, 1, 0x0A + d.Device % 4);
    unsigned count = BarCount();
    for (unsigned i = 0; i < 6; ++i) {
      const PciBarDesc &b = d.Bars[i];
      if (b.Type == PciBarDesc::Kind::None) continue;
      if (i >= count) return error = "this header type has no BAR " + std::to_string(i), false;
      bool io = b.Type == PciBarDesc::Kind::Io, wide = b.Type == PciBarDesc::Kind::Mem64;
      if (wide && i + 1 >= count) return error = "a 64-bit BAR needs the next BAR slot", false;
      uint64_t base = 0;
      if (!alloc.Take(b.Type, b.Prefetchable, b.Size, base))
        return error = "no room for BAR " + std::to_string(i) + " in the root bridge's ranges", false;
      uint32_t upper = 0, reg = kBar0 + 4 * i;
      // A prefetchable 64-bit BAR gets 4 | 8 = 0xC.
      uint32_t flags = io ? 1u : (wide ? 4u : 0u) | (b.Prefetchable ? 8u : 0u);
      c.SetRaw(reg, 4, (uint32_t(base) & BarMask(io, b.Size, nullptr)) | flags);
      c.SetWritable(reg, 4, BarMask(io, b.Size, &upper));
      if (wide) {
        c.SetRaw(reg + 4, 4, base >> 32);
        c.SetWritable(reg + 4, 4, upper);
        // The next slot now holds the upper dword, so a description given for it is skipped.
        ++i;
      }
      command |= io ? 1 : 2;
    }
    if (type == 1 || type == 2) {
      c.SetRaw(kPrimaryBus, 1, d.Bus);
      c.SetRaw(kSecondaryBus, 1, d.SecondaryBus);
      c.SetRaw(kSubordinateBus, 1, d.SubordinateBus);
      c.SetRaw(kSecondaryLatency, 1, type == 2 ? 0xB0 : 0);
      command |= 3;
    }
    if (type == 1) {
      // Empty windows are programmed with the base above the limit.
      const PciRangeDesc &io = d.IoWindow, &mem = d.MemoryWindow, &pf = d.PrefetchableWindow;
      uint64_t ioBase = io.Empty() ? 0xF000 : io.Min, ioLimit = io.Empty() ? 0 : io.Max;
      // A window of 0x2000 to 0x3FFF is stored as 0x21 and 0x31; the low 12 bits of the limit are
      // implied to be ones.
      c.SetRaw(kIoBase, 1, ((ioBase >> 8) & 0xF0) | 1);
      c.SetRaw(kIoLimit, 1, ((ioLimit >> 8) & 0xF0) | 1);
      c.SetRaw(kIoBaseUpper, 2, ioBase >> 16);
      c.SetRaw(kIoLimitUpper, 2, ioLimit >> 16);
      uint64_t memBase = mem.Empty() ? 0xFFF00000 : mem.Min, memLimit = mem.Empty() ? 0 : mem.Max;
      // Granularity is 1 MiB: 0x80000000 to 0x801FFFFF is stored as 0x8000 and 0x8010.
      c.SetRaw(kMemoryBase, 2, (memBase >> 16) & 0xFFF0);
      c.SetRaw(kMemoryLimit, 2, (memLimit >> 16) & 0xFFF0);
      uint64_t pfBase = pf.Empty() ? 0xFFF00000 : pf.Min, pfLimit = pf.Empty() ? 0 : pf.Max;
      c.SetRaw(kPrefetchBase, 2, ((pfBase >> 16) & 0xFFF0) | 1);
      c.SetRaw(kPrefetchLimit, 2, ((pfLimit >> 16) & 0xFFF0) | 1);
      c.SetRaw(kPrefetchBaseUpper, 4, pfBase >> 32);
      c.SetRaw(kPrefetchLimitUpper, 4, pfLimit >> 32);
    } else if (type == 2) {
      uint64_t socket = 0;
      if (!alloc.Take(PciBarDesc::Kind::Mem32, false, 4096, socket))
        return error = "no room for the CardBus socket registers", false;
      c.SetRaw(kBar0, 4, uint32_t(socket));
      c.SetWritable(kBar0, 4, 0xFFFFF000);
      // The order matters: window 0 takes the prefetchable range, which the bridge control bit set
      // below refers to.
      const PciRangeDesc *mem[2] = {&d.PrefetchableWindow, &d.MemoryWindow};
      for (unsigned w = 0; w < 2; ++w)
        if (!mem[w]->Empty()) {
          c.SetRaw(kCardBusMemBase0 + 8 * w, 4, mem[w]->Min & ~0xFFFULL);
          c.SetRaw(kCardBusMemBase0 + 8 * w + 4, 4, mem[w]->Max & ~0xFFFULL);
        }
      if (!d.PrefetchableWindow.Empty()) c.SetRaw(kCardBusBridgeControl, 2, 0x0100);
      if (!d.IoWindow.Empty()) {
        c.SetRaw(kCardBusIoBase0, 4, (d.IoWindow.Min & ~3ULL) | 1);
        c.SetRaw(kCardBusIoBase0 + 4, 4, d.IoWindow.Max & ~3ULL);
      }
    }
    if (d.RomSize) {
      uint64_t base = 0;
      if (!alloc.Take(PciBarDesc::Kind::Mem32, false, d.RomSize, base))
        return error = "no room for the option ROM in the root bridge's memory range", false;
      uint32_t reg = type == 1 ? kBridgeRom : kExpansionRom;
      c.SetRaw(reg, 4, uint32_t(base));
      // Bit 0 is the ROM enable bit. It is writable but starts clear, so the ROM has an address
      // and is not yet decoded. A 64 KiB ROM gets the mask 0xFFFF0001.
      c.SetWritable(reg, 4, (uint32_t(~(d.RomSize - 1)) & 0xFFFFF800u) | 1);
    }
    c.SetRaw(kCommand, 2, command);
    if (!AddCapabilities(c, d.Capabilities, error)) return false;
    if (!AddExtendedCapabilities(c, d.ExtendedCapabilities, error)) return false;
  }
  // These bytes come last so that they override both dumped and generated values, and before
  // MapBars so that a BAR base changed here is the one mapped.
  for (const auto &[offset, bytes] : d.ConfigBytes) {
    if (offset >= kConventionalSize) c.SetExtended(true);
    c.SetBytes(offset, bytes.data(), uint32_t(bytes.size()));
  }
  MapBars();
  return true;
}

} // namespace emu::pci
