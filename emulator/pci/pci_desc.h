// PCI root bridges and functions of the machine description: the [pci],
// [pci-root-bridge] and [pci-function] sections (docs/machine.md) and the
// built-in default set.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace emu {

struct PciRangeDesc {
  uint64_t Min = 0, Max = 0;  // inclusive; Max < Min: no range
  bool Empty() const { return Max < Min; }
};

struct PciRootBridgeDesc {
  uint32_t Segment = 0;
  uint32_t Uid = 0;             // PciRoot(UID) of its device path
  bool HasDescriptors = true;   // false: Configuration is EFI_UNSUPPORTED (buses 0-255)
  PciRangeDesc Buses{0, 0xFF};
  PciRangeDesc Io{0x1000, 0xFFFF};
  PciRangeDesc Memory{0x80000000, 0xBFFFFFFF};          // 32-bit, non-prefetchable
  PciRangeDesc Memory64{0x8000000000, 0x80FFFFFFFF};    // 64-bit, prefetchable
  uint64_t Supports = 0, Attributes = 0;                // EFI_PCI_ATTRIBUTE_* bits
  std::string Origin;                                   // "FILE:LINE" or empty
};

struct PciBarDesc {
  enum class Kind : uint8_t { None, Mem32, Mem64, Io } Type = Kind::None;
  uint64_t Size = 0;            // a power of two (16 and up for memory, 4 and up for I/O)
  bool Prefetchable = false;
};

struct PciFunctionDesc {
  size_t RootBridge = 0;        // index into the machine's root bridges
  uint8_t Bus = 0, Device = 0, Function = 0;
  bool AddressSet = false;
  uint16_t VendorId = 0x1B36, DeviceId = 0x0001;
  uint32_t ClassCode = 0xFF0000;    // base class << 16 | subclass << 8 | programming interface
  uint8_t Revision = 1;
  uint16_t SubsystemVendorId = 0, SubsystemId = 0;
  uint8_t HeaderType = 0;           // 0 device, 1 PCI-to-PCI bridge, 2 CardBus bridge
  bool MultiFunction = false;
  uint8_t InterruptPin = 0;         // 0 none, 1-4 INTA#-INTD#
  PciBarDesc Bars[6];               // a 64-bit BAR takes its slot and the next
  uint64_t BarSizes[6] = {};        // dumped functions: size mask of each BAR (0: read-only)
  uint32_t RomSize = 0;             // option ROM (a power of two, 2 KiB and up); 0: none
  std::vector<uint8_t> RomImage;    // its contents (rom-file), else a built image
  std::vector<std::string> Capabilities;          // pm, msi, msix, pcie[-TYPE], vendor
  std::vector<std::string> ExtendedCapabilities;  // aer, dsn, ari, ltr, vsec
  // Bridges: bus numbers and windows
  uint8_t SecondaryBus = 0, SubordinateBus = 0;
  PciRangeDesc IoWindow{1, 0}, MemoryWindow{1, 0}, PrefetchableWindow{1, 0};
  // A configuration space replayed from a dump: 64, 256 or 4096 bytes.
  std::vector<uint8_t> DumpImage;
  // config = OFFSET: BYTES lines, applied last (anything, hostile lists too).
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> ConfigBytes;
  std::string Origin;               // "FILE:LINE" of the section
};

// The built-in machine: root bridge 0 (segment 0, descriptors) with a host
// bridge, storage, display, test endpoint, USB, NIC, a PCI Express root
// port with a device behind it and a CardBus bridge; root bridge 1
// (segment 1, no descriptors) with one serial controller.
std::vector<PciRootBridgeDesc> DefaultPciRootBridges();
std::vector<PciFunctionDesc> DefaultPciFunctions();

} // namespace emu
