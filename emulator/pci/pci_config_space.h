// The configuration space of one PCI function: 4 KiB of bytes with, per
// bit, whether software may write it (WriteMask) or clears it by writing 1
// (ClearMask). Everything else is read-only, so identification fields keep
// their value and a BAR reads back its size mask after an all-ones write:
// its writable bits are the address bits above its size.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace emu::pci {

inline constexpr uint32_t kConfigSize = 4096;        // with the extended space
inline constexpr uint32_t kConventionalSize = 256;

// Offsets of the common header and of the type 0/1/2 headers used here.
enum : uint32_t {
  kVendorId = 0x00, kDeviceId = 0x02, kCommand = 0x04, kStatus = 0x06, kRevision = 0x08,
  kClassCode = 0x09, kCacheLine = 0x0C, kLatency = 0x0D, kHeaderType = 0x0E, kBist = 0x0F,
  kBar0 = 0x10, kCardBusCis = 0x28, kSubsystemVendor = 0x2C, kSubsystemId = 0x2E,
  kExpansionRom = 0x30, kCapabilityPtr = 0x34, kInterruptLine = 0x3C, kInterruptPin = 0x3D,
  kMinGnt = 0x3E, kMaxLat = 0x3F,
  // Type 1 (PCI-to-PCI bridge)
  kPrimaryBus = 0x18, kSecondaryBus = 0x19, kSubordinateBus = 0x1A, kSecondaryLatency = 0x1B,
  kIoBase = 0x1C, kIoLimit = 0x1D, kSecondaryStatus = 0x1E, kMemoryBase = 0x20,
  kMemoryLimit = 0x22, kPrefetchBase = 0x24, kPrefetchLimit = 0x26, kPrefetchBaseUpper = 0x28,
  kPrefetchLimitUpper = 0x2C, kIoBaseUpper = 0x30, kIoLimitUpper = 0x32, kBridgeRom = 0x38,
  kBridgeControl = 0x3E,
  // Type 2 (CardBus bridge)
  kCardBusCapPtr = 0x14, kCardBusSecondaryStatus = 0x16, kCardBusPciBus = 0x18,
  kCardBusBus = 0x19, kCardBusSubordinate = 0x1A, kCardBusLatency = 0x1B,
  kCardBusMemBase0 = 0x1C, kCardBusIoBase0 = 0x2C, kCardBusBridgeControl = 0x3E,
  kCardBusSubsystemVendor = 0x40, kCardBusLegacyBase = 0x44,
};
inline constexpr uint16_t kStatusCapabilities = 0x0010;
inline constexpr uint32_t kExtendedStart = 0x100;

// The bytes past 0x100 are stored only once something is placed there.
class ConfigSpace {
public:
  ConfigSpace() { Clear(); }
  void Clear() {
    bytes_.assign(kConventionalSize, 0);
    writeMask_.assign(kConventionalSize, 0);
    clearMask_.assign(kConventionalSize, 0);
    extended_ = false;
  }

  // Software access, width 1, 2, 4 or 8 bytes, little-endian; bytes past
  // the end of the space (offset + width > 4096) read 0 and take no write.
  uint64_t Read(uint32_t offset, unsigned width) const;
  void Write(uint32_t offset, unsigned width, uint64_t value);

  // The model's own access, bypassing the masks.
  uint8_t Byte(uint32_t offset) const { return offset < bytes_.size() ? bytes_[offset] : 0; }
  uint16_t Word(uint32_t offset) const { return uint16_t(Raw(offset, 2)); }
  uint32_t Dword(uint32_t offset) const { return uint32_t(Raw(offset, 4)); }
  uint64_t Raw(uint32_t offset, unsigned width) const;
  void SetRaw(uint32_t offset, unsigned width, uint64_t value);
  void SetBytes(uint32_t offset, const uint8_t *data, uint32_t size);
  void SetWritable(uint32_t offset, unsigned width, uint64_t mask);
  void SetClearable(uint32_t offset, unsigned width, uint64_t mask);
  uint64_t WritableBits(uint32_t offset, unsigned width) const;

  // Whether the function has the PCI Express extended space (0x100-0xFFF);
  // without it that range reads 0 and ignores writes.
  bool Extended() const { return extended_; }
  void SetExtended(bool on) {
    extended_ = on;
    if (on) Reserve(0, kConfigSize);
  }
  uint32_t Size() const { return extended_ ? kConfigSize : kConventionalSize; }

private:
  // Room for bytes up to offset + width (at most the whole space).
  void Reserve(uint32_t offset, unsigned width);
  std::vector<uint8_t> bytes_, writeMask_, clearMask_;
  bool extended_;
};

} // namespace emu::pci
