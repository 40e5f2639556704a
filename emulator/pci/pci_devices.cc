// Bring-up of the PCI platform: models built from the machine, handles
// installed, in bus, device, function order per root bridge.
#include "emulator/pci/pci_devices.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <tuple>

#include "emulator/core/firmware.h"
#include "emulator/machine/device_path_builder.h"
#include "emulator/pci/pci_platform.h"

namespace emu {
namespace {

using pci::FunctionDevice;
using pci::RootBridge;

EFI_GUID gRootBridgeIoGuid = EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_GUID;
EFI_GUID gPciIoGuid = EFI_PCI_IO_PROTOCOL_GUID;
EFI_GUID gDevicePathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;

// The handle whose device path is exactly Path; nullptr when none.
EFI_HANDLE HandleAtExactPath(std::vector<uint8_t> &Path) {
  auto *dp = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data());
  EFI_HANDLE handle = nullptr;
  if (EFI_ERROR(BootServices()->LocateDevicePath(&gDevicePathGuid, &dp, &handle))) return nullptr;
  return dp->Type == 0x7F && dp->SubType == 0xFF ? handle : nullptr;
}

void AppendDescriptor(std::vector<uint8_t> &out, uint8_t type, uint8_t specific, uint64_t granularity,
                      const PciRangeDesc &r) {
  if (r.Empty()) return;
  EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR d{};
  d.Desc = ACPI_ADDRESS_SPACE_DESCRIPTOR;
  d.Len = sizeof d - 3;
  d.ResType = type;
  d.SpecificFlag = specific;
  d.AddrSpaceGranularity = granularity;
  d.AddrRangeMin = r.Min;
  d.AddrRangeMax = r.Max;
  d.AddrLen = r.Max - r.Min + 1;
  const uint8_t *p = reinterpret_cast<const uint8_t *>(&d);
  out.insert(out.end(), p, p + sizeof d);
}

std::vector<uint8_t> RootDescriptors(const PciRootBridgeDesc &d) {
  std::vector<uint8_t> out;
  AppendDescriptor(out, ACPI_ADDRESS_SPACE_TYPE_BUS, 0, 0, d.Buses);
  AppendDescriptor(out, ACPI_ADDRESS_SPACE_TYPE_IO, 0, 0, d.Io);
  AppendDescriptor(out, ACPI_ADDRESS_SPACE_TYPE_MEM, 0, 32, d.Memory);
  AppendDescriptor(out, ACPI_ADDRESS_SPACE_TYPE_MEM, 0x06, 64, d.Memory64);
  out.push_back(ACPI_END_TAG_DESCRIPTOR);
  out.push_back(0);
  return out;
}

std::string Where(const std::string &origin) { return origin.empty() ? "built-in PCI device: " : origin + ": "; }

std::string AddressText(const PciFunctionDesc &f) {
  char b[16];
  snprintf(b, sizeof b, "%02x:%02x.%x", f.Bus, f.Device, f.Function);
  return b;
}

// Device-path text of a function: the bridges leading to its bus, then it.
std::string FunctionPathText(const std::vector<const PciFunctionDesc *> &onRoot, const PciFunctionDesc &f,
                             unsigned depth = 0) {
  char node[32];
  snprintf(node, sizeof node, "/Pci(0x%x,0x%x)", f.Device, f.Function);
  if (f.Bus == 0 || depth > 255) return node;
  for (const PciFunctionDesc *b : onRoot)
    if (b->HeaderType == 1 && b->Bus < f.Bus && b->SecondaryBus == f.Bus)
      return FunctionPathText(onRoot, *b, depth + 1) + node;
  return node;
}

// The root bridge's records: functions in bus, device, function order
// with their device paths and ROMs; their spaces are built when
// BuildFunctions runs.
bool BuildRoot(size_t index, const PciRootBridgeDesc &desc, const std::vector<PciFunctionDesc> &functions,
               RootBridge &r, std::string &error) {
  r.Desc = desc;
  pci::InstallRootBridgeIoMembers(r.Io);
  r.Io.SegmentNumber = desc.Segment;
  r.Io.ParentHandle = FirmwareImageHandle();
  if (desc.HasDescriptors) r.Descriptors = RootDescriptors(desc);
  for (const PciFunctionDesc &f : functions)
    if (f.RootBridge == index) r.FunctionDescs.push_back(f);
  std::stable_sort(r.FunctionDescs.begin(), r.FunctionDescs.end(), [](const PciFunctionDesc &a, const PciFunctionDesc &b) {
    return std::make_tuple(a.Bus, a.Device, a.Function) < std::make_tuple(b.Bus, b.Device, b.Function);
  });
  std::vector<const PciFunctionDesc *> onRoot;
  for (const PciFunctionDesc &f : r.FunctionDescs) onRoot.push_back(&f);
  char root[40];
  snprintf(root, sizeof root, "PciRoot(0x%x)", desc.Uid);
  for (size_t i = 0; i < onRoot.size(); ++i) {
    const PciFunctionDesc &f = *onRoot[i];
    if (i && onRoot[i - 1]->Bus == f.Bus && onRoot[i - 1]->Device == f.Device && onRoot[i - 1]->Function == f.Function)
      return error = Where(f.Origin) + "a second function at " + AddressText(f), false;
    if (desc.HasDescriptors && (f.Bus < desc.Buses.Min || f.Bus > desc.Buses.Max))
      return error = Where(f.Origin) + AddressText(f) + " is on a bus its root bridge does not have", false;
    auto dev = std::make_unique<FunctionDevice>();
    dev->Root = &r;
    dev->Model.Bus = f.Bus, dev->Model.Device = f.Device, dev->Model.Function = f.Function;
    pci::InstallPciIoMembers(dev->PciIo);
    std::string e;
    if (!dev->Model.BuildRom(f, e)) return error = Where(f.Origin) + AddressText(f) + ": " + e, false;
    dev->PciIo.RomSize = dev->Model.Rom.size();
    dev->PciIo.RomImage = dev->Model.Rom.empty() ? nullptr : dev->Model.Rom.data();
    if (!AppendDevicePathText(root + FunctionPathText(onRoot, f), dev->DevicePath, e))
      return error = Where(f.Origin) + e, false;
    AppendEndNode(dev->DevicePath);
    r.Functions.push_back(std::move(dev));
  }
  std::string e;
  if (!AppendDevicePathText(root, r.DevicePath, e)) return error = Where(desc.Origin) + e, false;
  AppendEndNode(r.DevicePath);
  // What the machine file describes is checked now; the built-in devices
  // are built at their first access.
  bool described = !desc.Origin.empty();
  for (const PciFunctionDesc &f : r.FunctionDescs) described |= !f.Origin.empty();
  return !described || pci::BuildFunctions(r, error);
}

} // namespace

EFI_STATUS StartPciDevices(const Machine &m, std::string &error) {
  StopPciDevices();
  std::vector<PciRootBridgeDesc> roots;
  std::vector<PciFunctionDesc> functions;
  if (m.PciDefaultDevices) {
    roots = DefaultPciRootBridges();
    functions = DefaultPciFunctions();
  }
  roots.insert(roots.end(), m.PciRootBridges.begin(), m.PciRootBridges.end());
  functions.insert(functions.end(), m.PciFunctions.begin(), m.PciFunctions.end());
  for (const PciFunctionDesc &f : functions)
    if (f.RootBridge >= roots.size()) {
      error = Where(f.Origin) + "root bridge " + std::to_string(f.RootBridge) + " does not exist";
      return EFI_INVALID_PARAMETER;
    }
  auto &bridges = pci::RootBridges();
  for (size_t i = 0; i < roots.size(); ++i) {
    auto r = std::make_unique<RootBridge>();
    if (!BuildRoot(i, roots[i], functions, *r, error)) {
      StopPciDevices();
      return EFI_INVALID_PARAMETER;
    }
    bridges.push_back(std::move(r));
  }
  EFI_BOOT_SERVICES *bs = BootServices();
  for (auto &r : bridges) {
    EFI_STATUS s = bs->InstallMultipleProtocolInterfaces(&r->Handle, &gRootBridgeIoGuid, &r->Io, &gDevicePathGuid,
                                                         r->DevicePath.data(), nullptr);
    if (EFI_ERROR(s)) {
      error = Where(r->Desc.Origin) + "the root bridge's device path is already in use";
      r->Handle = nullptr;
      StopPciDevices();
      return EFI_INVALID_PARAMETER;
    }
    for (auto &f : r->Functions) {
      // A device already installed at the function's own path (the display
      // of the graphics output) is that function: PciIo joins its handle.
      f->Handle = HandleAtExactPath(f->DevicePath);
      f->SharedHandle = f->Handle != nullptr;
      s = f->SharedHandle ? bs->InstallMultipleProtocolInterfaces(&f->Handle, &gPciIoGuid, &f->PciIo, nullptr)
                          : bs->InstallMultipleProtocolInterfaces(&f->Handle, &gPciIoGuid, &f->PciIo, &gDevicePathGuid,
                                                                  f->DevicePath.data(), nullptr);
      if (EFI_ERROR(s)) {
        f->Handle = nullptr;
        error = "PCI function on segment " + std::to_string(r->Desc.Segment) + ": its device path is already in use";
        StopPciDevices();
        return EFI_INVALID_PARAMETER;
      }
      VOID *iface = nullptr;
      bs->OpenProtocol(r->Handle, &gRootBridgeIoGuid, &iface, FirmwareImageHandle(), f->Handle,
                       EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
    }
  }
  return EFI_SUCCESS;
}

void StopPciDevices() {
  auto &bridges = pci::RootBridges();
  if (FirmwareIsUp()) {
    EFI_BOOT_SERVICES *bs = BootServices();
    for (auto &r : bridges) {
      for (auto &f : r->Functions) {
        if (!f->Handle) continue;
        if (r->Handle) bs->CloseProtocol(r->Handle, &gRootBridgeIoGuid, FirmwareImageHandle(), f->Handle);
        if (f->SharedHandle)
          bs->UninstallMultipleProtocolInterfaces(f->Handle, &gPciIoGuid, &f->PciIo, nullptr);
        else
          bs->UninstallMultipleProtocolInterfaces(f->Handle, &gPciIoGuid, &f->PciIo, &gDevicePathGuid,
                                                  f->DevicePath.data(), nullptr);
      }
      if (r->Handle)
        bs->UninstallMultipleProtocolInterfaces(r->Handle, &gRootBridgeIoGuid, &r->Io, &gDevicePathGuid,
                                                r->DevicePath.data(), nullptr);
    }
  }
  bridges.clear();
}

} // namespace emu
