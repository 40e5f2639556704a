// One emulated PCI function: its configuration space, the memory behind its
// BARs and its option ROM, built from the machine description.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "emulator/pci/pci_config_space.h"
#include "emulator/pci/pci_desc.h"

namespace emu::pci {

// Address space handed out to BARs: the next free address of each kind.
struct BarAllocator {
  PciRangeDesc Io, Memory, Memory64;
  uint64_t NextIo = 0, NextMemory = 0, NextMemory64 = 0;
  void Reset(const PciRangeDesc &io, const PciRangeDesc &mem, const PciRangeDesc &mem64) {
    Io = io, Memory = mem, Memory64 = mem64;
    NextIo = io.Min, NextMemory = mem.Min, NextMemory64 = mem64.Min;
  }
  // An aligned base of size bytes; false when the range has no room.
  bool Take(PciBarDesc::Kind kind, bool prefetchable, uint64_t size, uint64_t &base);
};

// What one BAR decodes now (from the configuration space).
struct BarWindow {
  bool Io = false, Memory64 = false, Prefetchable = false;
  uint64_t Base = 0, Size = 0;  // Size 0: the BAR is not implemented
};

// A zero-filled block from calloc, so that the pages of a large option ROM
// that hold nothing but zeros are never touched.
class ZeroedBuffer {
public:
  ZeroedBuffer() = default;
  ZeroedBuffer(const ZeroedBuffer &) = delete;
  ZeroedBuffer &operator=(const ZeroedBuffer &) = delete;
  ~ZeroedBuffer() { free(data_); }
  bool Allocate(size_t size);  // replaces the contents; false without memory
  void Clear() { Allocate(0); }
  uint8_t *data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

private:
  uint8_t *data_ = nullptr;
  size_t size_ = 0;
};

// The memory of a memory BAR mapped at the BAR's address, when that range
// of the emulator's address space is free (not under the sanitizer's
// shadow, not the arena): a driver that reaches its BAR by address, as
// drivers do with the identity Map, finds the bytes the PCI I/O protocols
// serve. Zero until written; host pages are taken only when touched.
class BarMemory {
public:
  BarMemory() = default;
  BarMemory(const BarMemory &) = delete;
  BarMemory &operator=(const BarMemory &) = delete;
  ~BarMemory() { Release(); }
  // Maps size bytes (whole pages) at base; false, nothing mapped, when the
  // range is taken or not of whole pages.
  bool Map(uint64_t base, uint64_t size);
  // Moves the mapping, with its contents, to base when that range is free;
  // else it stays where it is (still the BAR's memory).
  void MoveTo(uint64_t base);
  void Release();
  uint8_t *data() const { return at_; }
  uint64_t size() const { return size_; }

private:
  uint8_t *at_ = nullptr;
  uint64_t size_ = 0;
};

class PciFunction {
public:
  uint8_t Bus = 0, Device = 0, Function = 0;
  ConfigSpace Config;
  ZeroedBuffer Rom;   // option ROM image (RomSize bytes), empty: none

  // Builds the configuration space from its description; BARs (and the
  // ROM) get their bases from alloc. false and a message on an
  // inconsistent description.
  bool Build(const PciFunctionDesc &d, BarAllocator &alloc, std::string &error);
  // The option ROM's contents (Rom), independent of the space.
  bool BuildRom(const PciFunctionDesc &d, std::string &error);

  // BAR index (0-5) → its current window; a 64-bit BAR answers at its low
  // index; the high half reports Size 0.
  BarWindow Bar(unsigned index) const;
  // BAR slots of the header type: 6 (device), 2 (PCI-to-PCI bridge), 0.
  unsigned BarCount() const;
  bool MemoryDecode() const { return Config.Word(kCommand) & 2; }
  bool IoDecode() const { return Config.Word(kCommand) & 1; }

  // Memory behind the BARs, zero until written: mapped at the BAR's address
  // where it can be (BarMemory), else sparse 4 KiB pages. offset is within
  // the BAR; false when it is not.
  bool BarAccess(unsigned bar, uint64_t offset, unsigned width, uint64_t &value, bool write);
  // A configuration write by a driver; a memory BAR given a new base takes
  // its mapped memory there.
  void WriteConfig(uint32_t offset, unsigned width, uint64_t value);

private:
  void MapBars();
  std::unordered_map<uint64_t, std::unique_ptr<uint8_t[]>> pages_[6];
  BarMemory mapped_[6];
};

} // namespace emu::pci
