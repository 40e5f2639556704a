// Capability structures.
#include "emulator/pci/pci_capabilities.h"

namespace emu::pci {
namespace {

struct PcieType {
  const char *Name;
  uint8_t PortType;  // Device/Port Type of the capabilities register
  bool Slot;         // a slot is implemented (root and downstream ports)
};
constexpr PcieType kPcieTypes[] = {
    {"pcie", 0, false},           {"pcie-legacy", 1, false},   {"pcie-root-port", 4, true},
    {"pcie-upstream", 5, false},  {"pcie-downstream", 6, true}, {"pcie-bridge", 7, false},
    {"pcie-integrated", 9, false},
};

const PcieType *FindPcieType(const std::string &name) {
  for (const PcieType &t : kPcieTypes)
    if (name == t.Name) return &t;
  return nullptr;
}

constexpr const char *kStandard[] = {"pm", "msi", "msix", "vendor"};
constexpr const char *kExtended[] = {"aer", "dsn", "ari", "ltr", "vsec"};

uint32_t StandardSize(const std::string &name) {
  if (name == "pm") return 8;
  if (name == "msi") return 0x10;   // 64-bit address, with per-vector masking off
  if (name == "msix") return 0x0C;
  if (name == "vendor") return 8;
  return 0x3C;                      // PCI Express capability, version 2
}

void PutPm(ConfigSpace &c, uint32_t at) {
  c.SetRaw(at + 2, 2, 0x0003);          // version 3, no PME support
  c.SetWritable(at + 4, 2, 0x0103);     // power state, PME enable
  c.SetClearable(at + 4, 2, 0x8000);    // PME status
}

void PutMsi(ConfigSpace &c, uint32_t at) {
  c.SetRaw(at + 2, 2, 0x0080 | (2 << 1));  // 64-bit, four vectors requestable
  c.SetWritable(at + 2, 2, 0x0071);        // enable, multiple message enable
  c.SetWritable(at + 4, 4, 0xFFFFFFFC);    // message address
  c.SetWritable(at + 8, 4, 0xFFFFFFFF);    // upper address
  c.SetWritable(at + 12, 2, 0xFFFF);       // data
}

void PutMsix(ConfigSpace &c, uint32_t at) {
  c.SetRaw(at + 2, 2, 0x0003);             // four table entries
  c.SetWritable(at + 2, 2, 0xC000);        // enable, function mask
  c.SetRaw(at + 4, 4, 0x00000000);         // table at BAR 0 + 0
  c.SetRaw(at + 8, 4, 0x00000800);         // pending bits at BAR 0 + 0x800
}

void PutVendor(ConfigSpace &c, uint32_t at) {
  c.SetRaw(at + 2, 1, 8);
  const uint8_t data[5] = {'E', 'M', 'U', 0, 1};
  c.SetBytes(at + 3, data, 5);
}

void PutPcie(ConfigSpace &c, uint32_t at, const PcieType &t) {
  bool endpoint = t.PortType == 0 || t.PortType == 1 || t.PortType == 9;
  c.SetRaw(at + 2, 2, 0x0002 | (t.PortType << 4) | (t.Slot ? 0x100 : 0));
  // Device: 256-byte payloads, role-based errors; endpoints: no latency
  // limits and function-level reset.
  c.SetRaw(at + 4, 4, 0x00008001 | (endpoint ? (7u << 6) | (7u << 9) | (1u << 28) : 0));
  c.SetRaw(at + 8, 2, 0x2810);             // 512-byte reads, relaxed ordering, no snoop
  c.SetWritable(at + 8, 2, 0x7FFF);
  c.SetClearable(at + 0x0A, 2, 0x000F);    // error detected bits
  uint32_t port = t.PortType == 4 || t.PortType == 6 ? 1u : 0u;
  // Link: 8 GT/s x4, L0s and L1, exit latencies 2-4 us and 32-64 us.
  c.SetRaw(at + 0x0C, 4, 3 | (4 << 4) | (3 << 10) | (6 << 12) | (6 << 15) | (port << 24));
  c.SetWritable(at + 0x10, 2, 0x0FF3);
  c.SetRaw(at + 0x12, 2, 0x1043);          // at 8 GT/s x4, slot clock
  c.SetClearable(at + 0x12, 2, 0xC000);
  if (t.Slot) {
    c.SetRaw(at + 0x14, 4, (1u << 19) | (25u << 7));  // slot 1, 25 W
    c.SetRaw(at + 0x18, 2, 0x03C0);                   // indicators off
    c.SetWritable(at + 0x18, 2, 0x1FFF);
    c.SetRaw(at + 0x1A, 2, 0x0040);                   // card present
    c.SetClearable(at + 0x1A, 2, 0x011F);
  }
  if (t.PortType == 4) {
    c.SetWritable(at + 0x1C, 2, 0x001F);
    c.SetClearable(at + 0x20, 4, 0x00010000);
  }
  c.SetRaw(at + 0x2C, 4, 0x0000000E);      // 2.5, 5 and 8 GT/s supported
  c.SetRaw(at + 0x30, 2, 0x0003);          // target 8 GT/s
  c.SetWritable(at + 0x30, 2, 0x0FFF);
}

bool Contains(const char *const *list, size_t n, const std::string &name) {
  for (size_t i = 0; i < n; ++i)
    if (name == list[i]) return true;
  return false;
}

} // namespace

bool KnownCapability(const std::string &name) {
  return Contains(kStandard, sizeof kStandard / sizeof *kStandard, name) || FindPcieType(name);
}

bool KnownExtendedCapability(const std::string &name) {
  return Contains(kExtended, sizeof kExtended / sizeof *kExtended, name);
}

bool AddCapabilities(ConfigSpace &c, const std::vector<std::string> &names, std::string &error) {
  if (names.empty()) return true;
  bool cardBus = (c.Byte(kHeaderType) & 0x7F) == 2;
  uint32_t pointer = cardBus ? kCardBusCapPtr : kCapabilityPtr;
  uint32_t at = cardBus ? 0x48 : 0x40;
  bool pcie = false;
  for (const std::string &name : names) {
    const PcieType *t = FindPcieType(name);
    if (!t && !KnownCapability(name)) return error = "unknown capability '" + name + "'", false;
    if (t && pcie) return error = "a function has one PCI Express capability", false;
    uint32_t size = StandardSize(name);
    if (at + size > 0x100) return error = "the capabilities do not fit below 0x100", false;
    c.SetRaw(pointer, 1, at);
    uint8_t id = name == "pm"       ? PCI_CAP_POWER_MANAGEMENT
                 : name == "msi"    ? PCI_CAP_MSI
                 : name == "msix"   ? PCI_CAP_MSIX
                 : name == "vendor" ? PCI_CAP_VENDOR
                                    : PCI_CAP_PCI_EXPRESS;
    c.SetRaw(at, 1, id);
    if (t) {
      PutPcie(c, at, *t);
      pcie = true;
    } else if (id == PCI_CAP_POWER_MANAGEMENT) PutPm(c, at);
    else if (id == PCI_CAP_MSI) PutMsi(c, at);
    else if (id == PCI_CAP_MSIX) PutMsix(c, at);
    else PutVendor(c, at);
    pointer = at + 1;
    at = (at + size + 3) & ~3u;
  }
  c.SetRaw(kStatus, 2, c.Word(kStatus) | kStatusCapabilities);
  return true;
}

bool AddExtendedCapabilities(ConfigSpace &c, const std::vector<std::string> &names,
                             std::string &error) {
  if (names.empty()) return true;
  c.SetExtended(true);
  uint32_t at = kExtendedStart, previous = 0;
  for (const std::string &name : names) {
    uint16_t id;
    uint32_t size;
    if (name == "aer") id = PCIE_EXT_CAP_AER, size = 0x38;
    else if (name == "dsn") id = PCIE_EXT_CAP_SERIAL_NUMBER, size = 0x0C;
    else if (name == "ari") id = PCIE_EXT_CAP_ARI, size = 0x08;
    else if (name == "ltr") id = PCIE_EXT_CAP_LTR, size = 0x08;
    else if (name == "vsec") id = PCIE_EXT_CAP_VENDOR, size = 0x10;
    else return error = "unknown extended capability '" + name + "'", false;
    if (at + size > kConfigSize) return error = "the extended capabilities do not fit", false;
    if (previous) c.SetRaw(previous, 4, c.Dword(previous) | (at << 20));
    c.SetRaw(at, 4, id | ((id == PCIE_EXT_CAP_AER ? 2u : 1u) << 16));
    switch (id) {
    case PCIE_EXT_CAP_AER:
      c.SetClearable(at + 0x04, 4, 0x03FFF030);   // uncorrectable status
      c.SetWritable(at + 0x08, 4, 0x03FFF030);    // mask
      c.SetRaw(at + 0x0C, 4, 0x00462030);         // severity
      c.SetWritable(at + 0x0C, 4, 0x03FFF030);
      c.SetClearable(at + 0x10, 4, 0x0000F1C1);   // correctable status
      c.SetRaw(at + 0x14, 4, 0x00002000);
      c.SetWritable(at + 0x14, 4, 0x0000F1C1);
      c.SetRaw(at + 0x18, 4, 0x000000A0);         // ECRC generation and check capable
      c.SetWritable(at + 0x18, 4, 0x00000140);
      c.SetWritable(at + 0x2C, 4, 0x00000007);    // root error command
      c.SetClearable(at + 0x30, 4, 0x0000007F);
      break;
    case PCIE_EXT_CAP_SERIAL_NUMBER: {
      uint32_t serial = 0x45000000u | (uint32_t(c.Word(kDeviceId)) << 8) | c.Byte(kRevision);
      c.SetRaw(at + 4, 4, serial);
      c.SetRaw(at + 8, 4, 0x00C0FFEEu);
      break;
    }
    case PCIE_EXT_CAP_ARI:
      c.SetWritable(at + 6, 2, 0x0073);
      break;
    case PCIE_EXT_CAP_LTR:
      c.SetWritable(at + 4, 4, 0x1FFF1FFF);
      break;
    default:
      c.SetRaw(at + 4, 4, 0x0001u | (1u << 16) | (0x10u << 20));  // ID 1, revision 1, 16 bytes
      c.SetRaw(at + 8, 4, 0x00554D45);                           // "EMU"
      break;
    }
    previous = at;
    at = (at + size + 3) & ~3u;
  }
  return true;
}

} // namespace emu::pci
