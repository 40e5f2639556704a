// The configuration space of one PCI function: 4 KiB of bytes with, per
// bit, whether software may write it (WriteMask) or clears it by writing 1
// (ClearMask). Everything else is read-only, so identification fields keep
// their value and a BAR reads back its size mask after an all-ones write:
// its writable bits are the address bits above its size.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "firmware/pci_config.h"

namespace emu::pci {

inline constexpr uint32_t kConfigSize = PCIE_CONFIG_SPACE_SIZE;  // with the extended space
inline constexpr uint32_t kConventionalSize = PCI_CONFIG_SPACE_SIZE;

// Offsets of firmware/pci_config.h under short names.
enum : uint32_t {
  kVendorId = PCI_CFG_VENDOR_ID, kDeviceId = PCI_CFG_DEVICE_ID, kCommand = PCI_CFG_COMMAND,
  kStatus = PCI_CFG_STATUS, kRevision = PCI_CFG_REVISION_ID, kClassCode = PCI_CFG_CLASS_CODE,
  kCacheLine = PCI_CFG_CACHE_LINE_SIZE, kLatency = PCI_CFG_LATENCY_TIMER, kHeaderType = PCI_CFG_HEADER_TYPE,
  kBist = PCI_CFG_BIST, kBar0 = PCI_CFG_BAR0, kCardBusCis = PCI_CFG_CARDBUS_CIS,
  kSubsystemVendor = PCI_CFG_SUBSYSTEM_VENDOR_ID, kSubsystemId = PCI_CFG_SUBSYSTEM_ID,
  kExpansionRom = PCI_CFG_EXPANSION_ROM, kCapabilityPtr = PCI_CFG_CAPABILITY_PTR,
  kInterruptLine = PCI_CFG_INTERRUPT_LINE, kInterruptPin = PCI_CFG_INTERRUPT_PIN, kMinGnt = PCI_CFG_MIN_GNT,
  kMaxLat = PCI_CFG_MAX_LAT,
  kPrimaryBus = PCI_CFG_PRIMARY_BUS, kSecondaryBus = PCI_CFG_SECONDARY_BUS,
  kSubordinateBus = PCI_CFG_SUBORDINATE_BUS, kSecondaryLatency = PCI_CFG_SECONDARY_LATENCY,
  kIoBase = PCI_CFG_IO_BASE, kIoLimit = PCI_CFG_IO_LIMIT, kSecondaryStatus = PCI_CFG_SECONDARY_STATUS,
  kMemoryBase = PCI_CFG_MEMORY_BASE, kMemoryLimit = PCI_CFG_MEMORY_LIMIT, kPrefetchBase = PCI_CFG_PREFETCH_BASE,
  kPrefetchLimit = PCI_CFG_PREFETCH_LIMIT, kPrefetchBaseUpper = PCI_CFG_PREFETCH_BASE_UPPER,
  kPrefetchLimitUpper = PCI_CFG_PREFETCH_LIMIT_UPPER, kIoBaseUpper = PCI_CFG_IO_BASE_UPPER,
  kIoLimitUpper = PCI_CFG_IO_LIMIT_UPPER, kBridgeRom = PCI_CFG_BRIDGE_ROM, kBridgeControl = PCI_CFG_BRIDGE_CONTROL,
  kCardBusCapPtr = PCI_CFG_CARDBUS_CAPABILITY_PTR, kCardBusSecondaryStatus = PCI_CFG_CARDBUS_SECONDARY_STATUS,
  kCardBusPciBus = PCI_CFG_CARDBUS_PCI_BUS, kCardBusBus = PCI_CFG_CARDBUS_BUS,
  kCardBusSubordinate = PCI_CFG_CARDBUS_SUBORDINATE_BUS, kCardBusLatency = PCI_CFG_CARDBUS_LATENCY,
  kCardBusMemBase0 = PCI_CFG_CARDBUS_MEMORY_BASE0, kCardBusIoBase0 = PCI_CFG_CARDBUS_IO_BASE0,
  kCardBusBridgeControl = PCI_CFG_CARDBUS_BRIDGE_CONTROL,
  kCardBusSubsystemVendor = PCI_CFG_CARDBUS_SUBSYSTEM_VENDOR_ID, kCardBusLegacyBase = PCI_CFG_CARDBUS_LEGACY_BASE,
};
inline constexpr uint16_t kStatusCapabilities = PCI_STATUS_CAPABILITIES;
inline constexpr uint32_t kExtendedStart = PCIE_EXTENDED_CAP_START;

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
