// The built-in PCI devices.
#include "emulator/pci/pci_desc.h"

namespace emu {
namespace {

using Kind = PciBarDesc::Kind;

PciFunctionDesc Function(uint8_t bus, uint8_t dev, uint8_t fn, uint16_t vendor, uint16_t device,
                         uint32_t classCode) {
  PciFunctionDesc f;
  f.Bus = bus, f.Device = dev, f.Function = fn;
  f.AddressSet = true;
  f.VendorId = vendor, f.DeviceId = device, f.ClassCode = classCode;
  return f;
}

void Bar(PciFunctionDesc &f, unsigned i, Kind kind, uint64_t size, bool prefetchable = false) {
  f.Bars[i] = PciBarDesc{kind, size, prefetchable};
}

PciFunctionDesc Ahci(uint8_t dev, uint8_t fn, bool multi) {
  PciFunctionDesc f = Function(0, dev, fn, 0x8086, 0x2922, 0x010601);
  f.Revision = 2, f.MultiFunction = multi, f.InterruptPin = 1;
  f.SubsystemVendorId = 0x1AF4, f.SubsystemId = 0x1100;
  Bar(f, 4, Kind::Io, 32);
  Bar(f, 5, Kind::Mem32, 4096);
  f.Capabilities = {"msi", "pm"};
  return f;
}

} // namespace

std::vector<PciRootBridgeDesc> DefaultPciRootBridges() {
  PciRootBridgeDesc main;
  main.Buses = {0x00, 0x3F};
  main.Supports = 0x78008;  // VGA and ISA 16-bit decodes, VGA memory, dual address cycles
  PciRootBridgeDesc second;
  second.Segment = 1, second.Uid = 1;
  second.HasDescriptors = false;
  return {main, second};
}

std::vector<PciFunctionDesc> DefaultPciFunctions() {
  std::vector<PciFunctionDesc> v;
  PciFunctionDesc host = Function(0, 0, 0, 0x1B36, 0x0008, 0x060000);
  host.Revision = 0;
  v.push_back(host);
  // Storage behind the default device paths of volumes (Pci(1,0), Pci(2,0)),
  // CD-ROMs (Pci(1,1)) and disks (Pci(3,0)).
  v.push_back(Ahci(1, 0, true));
  v.push_back(Ahci(1, 1, true));
  v.push_back(Ahci(2, 0, false));
  PciFunctionDesc scsi = Function(0, 3, 0, 0x1AF4, 0x1048, 0x010000);
  scsi.SubsystemVendorId = 0x1AF4, scsi.SubsystemId = 0x1100, scsi.InterruptPin = 1;
  Bar(scsi, 1, Kind::Mem32, 4096);
  Bar(scsi, 4, Kind::Mem64, 16384, true);
  scsi.Capabilities = {"msix", "vendor"};
  v.push_back(scsi);
  PciFunctionDesc display = Function(0, 4, 0, 0x1234, 0x1111, 0x030000);
  display.Revision = 2, display.SubsystemVendorId = 0x1AF4, display.SubsystemId = 0x1100;
  Bar(display, 0, Kind::Mem32, 16 << 20, true);
  Bar(display, 2, Kind::Mem32, 4096);
  display.RomSize = 64 * 1024;
  v.push_back(display);
  // The test endpoint: every BAR kind, an option ROM, PCI Express.
  PciFunctionDesc ep = Function(0, 5, 0, 0x1B36, 0x0005, 0x118000);
  ep.SubsystemVendorId = 0x1B36, ep.SubsystemId = 0x0005, ep.InterruptPin = 1;
  Bar(ep, 0, Kind::Mem32, 4096);
  Bar(ep, 1, Kind::Io, 64);
  Bar(ep, 2, Kind::Mem64, 1 << 20, true);
  Bar(ep, 4, Kind::Mem32, 1 << 20);
  ep.RomSize = 32 * 1024;
  ep.Capabilities = {"pm", "msi", "msix", "pcie"};
  ep.ExtendedCapabilities = {"aer", "dsn", "ari", "ltr", "vsec"};
  v.push_back(ep);
  PciFunctionDesc usb = Function(0, 0x14, 0, 0x1B36, 0x000D, 0x0C0330);
  usb.InterruptPin = 1;
  Bar(usb, 0, Kind::Mem64, 16384);
  usb.Capabilities = {"msix", "pcie-integrated"};
  v.push_back(usb);
  // The network card behind the first [nic]'s default path Pci(0x1C,0).
  PciFunctionDesc nic = Function(0, 0x1C, 0, 0x8086, 0x10D3, 0x020000);
  nic.Revision = 0, nic.SubsystemVendorId = 0x8086, nic.SubsystemId = 0xA01F, nic.InterruptPin = 1;
  Bar(nic, 0, Kind::Mem32, 128 * 1024);
  Bar(nic, 1, Kind::Mem32, 128 * 1024);
  Bar(nic, 2, Kind::Io, 32);
  Bar(nic, 3, Kind::Mem32, 16384);
  nic.RomSize = 64 * 1024;
  nic.Capabilities = {"pm", "msi", "pcie", "msix"};
  nic.ExtendedCapabilities = {"aer", "dsn"};
  v.push_back(nic);
  PciFunctionDesc port = Function(0, 0x1E, 0, 0x1B36, 0x000C, 0x060400);
  port.HeaderType = 1, port.InterruptPin = 1;
  port.SecondaryBus = 1, port.SubordinateBus = 1;
  port.IoWindow = {0xE000, 0xEFFF};
  port.MemoryWindow = {0xB0000000, 0xB00FFFFF};
  port.PrefetchableWindow = {0x80F0000000, 0x80F00FFFFF};
  port.Capabilities = {"pcie-root-port", "msi"};
  port.ExtendedCapabilities = {"aer"};
  v.push_back(port);
  PciFunctionDesc nvme = Function(1, 0, 0, 0x1B36, 0x0010, 0x010802);
  nvme.Revision = 2, nvme.InterruptPin = 1;
  Bar(nvme, 0, Kind::Mem64, 16384);
  nvme.Capabilities = {"msix", "pcie"};
  nvme.ExtendedCapabilities = {"aer"};
  v.push_back(nvme);
  PciFunctionDesc cardbus = Function(0, 0x1F, 0, 0x1180, 0x0476, 0x060700);
  cardbus.HeaderType = 2, cardbus.Revision = 0xB3, cardbus.InterruptPin = 1;
  cardbus.SubsystemVendorId = 0x1180, cardbus.SubsystemId = 0x0476;
  cardbus.SecondaryBus = 2, cardbus.SubordinateBus = 5;
  cardbus.PrefetchableWindow = {0xB1000000, 0xB1FFFFFF};
  cardbus.MemoryWindow = {0xB2000000, 0xB2FFFFFF};
  cardbus.IoWindow = {0xF000, 0xF0FF};
  cardbus.Capabilities = {"pm"};
  v.push_back(cardbus);
  // Root bridge 1: a serial port.
  PciFunctionDesc serial = Function(0, 0, 0, 0x1B36, 0x0002, 0x070002);
  serial.RootBridge = 1, serial.InterruptPin = 1;
  Bar(serial, 0, Kind::Io, 8);
  v.push_back(serial);
  return v;
}

} // namespace emu
