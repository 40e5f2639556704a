// Lookups and access rules shared by the PCI protocols.
#include "emulator/pci/pci_platform.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "emulator/core/firmware.h"

namespace emu::pci {

// Keeps the list of live root bridges and carries out the work both PCI protocols rely on: finding
// the record behind a protocol pointer, building the functions, routing memory and I/O accesses,
// and handling DMA buffers. Lookups by protocol pointer build a bridge's functions on first use,
// so callers receive records whose configuration spaces exist. SpaceAccess then offers an address
// to each decoding function in turn. The list is allocated once and never destroyed, so it stays
// usable during program exit.
std::vector<std::unique_ptr<RootBridge>> &RootBridges() {
  static std::vector<std::unique_ptr<RootBridge>> *bridges = new std::vector<std::unique_ptr<RootBridge>>;
  return *bridges;
}

namespace {

// A failed build yields null and drops the message. Built stays false then, so the next lookup
// tries again.
RootBridge *Ready(RootBridge *r) {
  std::string error;
  if (r && !r->Built && !BuildFunctions(*r, error)) return nullptr;
  return r;
}

std::string Where(const PciFunctionDesc &f) {
  char b[48];
  snprintf(b, sizeof b, "%02x:%02x.%x: ", f.Bus, f.Device, f.Function);
  return (f.Origin.empty() ? std::string("built-in PCI device ") : f.Origin + ": ") + b;
}

} // namespace

RootBridge *FromRootBridgeIo(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *p) {
  for (auto &r : RootBridges())
    if (&r->Io == p) return Ready(r.get());
  return nullptr;
}

// Compares addresses instead of casting p, so an unknown pointer is never dereferenced.
FunctionDevice *FromPciIo(EFI_PCI_IO_PROTOCOL *p) {
  if (!p) return nullptr;
  for (auto &r : RootBridges())
    for (auto &f : r->Functions)
      if (&f->PciIo == p) return Ready(r.get()) ? f.get() : nullptr;
  return nullptr;
}

// Relies on FunctionDescs matching Functions index by index, and on bus order, which puts a bridge
// ahead of the functions behind it.
bool BuildFunctions(RootBridge &r, std::string &error) {
  BarAllocator rootAlloc;
  rootAlloc.Reset(r.Desc.Io, r.Desc.Memory, r.Desc.Memory64);
  std::vector<std::pair<const PciFunctionDesc *, BarAllocator>> bridges;
  for (size_t i = 0; i < r.Functions.size(); ++i) {
    const PciFunctionDesc &f = r.FunctionDescs[i];
    BarAllocator *alloc = &rootAlloc;
    // The last match wins, which picks the innermost bridge: with buses 1-3 behind one bridge and
    // 2-3 behind another on bus 1, a function on bus 2 uses the second. The pointer is looked up
    // afresh for each function because emplace_back may move the allocators.
    for (auto &[b, a] : bridges)
      if (f.Bus >= b->SecondaryBus && f.Bus <= b->SubordinateBus) alloc = &a;
    std::string e;
    if (!r.Functions[i]->Model.Build(f, *alloc, e)) return error = Where(f) + e, false;
    if (f.HeaderType == 1 && f.DumpImage.empty()) {
      bridges.emplace_back(&f, BarAllocator{});
      bridges.back().second.Reset(f.IoWindow, f.MemoryWindow, f.PrefetchableWindow);
    }
  }
  r.Built = true;
  return true;
}

FunctionDevice *FindFunction(RootBridge &r, uint32_t bus, uint32_t dev, uint32_t fn) {
  // Packs the address as the list is sorted, so 00:1f.2 becomes 0xFA. The binary search needs that
  // order, and dev and fn must stay within 31 and 7 or they spill into the next field.
  uint32_t key = bus << 8 | dev << 3 | fn;
  auto it = std::lower_bound(r.Functions.begin(), r.Functions.end(), key, [](const auto &f, uint32_t k) {
    return uint32_t(f->Model.Bus << 8 | f->Model.Device << 3 | f->Model.Function) < k;
  });
  if (it == r.Functions.end()) return nullptr;
  const PciFunction &m = (*it)->Model;
  return uint32_t(m.Bus << 8 | m.Device << 3 | m.Function) == key ? it->get() : nullptr;
}

bool DecodeWidth(uint32_t width, Stride &s) {
  if (width >= EfiPciWidthMaximum) return false;
  // The codes come in groups of four (plain, FIFO, fill), each running through 1, 2, 4 and 8
  // bytes. Code 6 is a FIFO width: 6 & 3 is 2, so the unit is 4 bytes.
  s.Size = 1u << (width & 3);
  s.AddressMoves = width < EfiPciWidthFifoUint8 || width >= EfiPciWidthFillUint8;
  s.BufferMoves = width < EfiPciWidthFillUint8;
  return true;
}

void LoadUnit(const uint8_t *p, unsigned size, uint64_t &v) {
  // Cleared first because memcpy fills only size bytes of v.
  v = 0;
  memcpy(&v, p, size);
}

void StoreUnit(uint8_t *p, unsigned size, uint64_t v) { memcpy(p, &v, size); }

namespace {

bool InRange(const PciRangeDesc &r, uint64_t a, unsigned size) {
  // Subtracting from Max avoids overflow in a + size. With Max 0xFFFF, 4 bytes at 0xFFFE fail, as
  // 3 exceeds 1.
  return !r.Empty() && a >= r.Min && a <= r.Max && size - 1 <= r.Max - a;
}

} // namespace

bool SpaceAccess(RootBridge &r, bool io, uint64_t address, unsigned size, uint64_t &value, bool write) {
  const PciRangeDesc *ranges[2] = {io ? &r.Desc.Io : &r.Desc.Memory, io ? nullptr : &r.Desc.Memory64};
  // An access must fit wholly in one range; it may not straddle the two memory ranges.
  bool inside = !r.Desc.HasDescriptors || InRange(*ranges[0], address, size) ||
                (ranges[1] && InRange(*ranges[1], address, size));
  if (io && (address > 0x10000 || size > 0x10000 - address)) inside = false;
  if (!inside) return false;
  for (auto &f : r.Functions) {
    PciFunction &m = f->Model;
    if (io ? !m.IoDecode() : !m.MemoryDecode()) continue;
    for (unsigned i = 0; i < m.BarCount(); ++i) {
      BarWindow w = m.Bar(i);
      // Comparing the offset with the size avoids computing Base + Size, which could wrap.
      if (!w.Size || w.Io != io || address < w.Base || address - w.Base >= w.Size) continue;
      if (m.BarAccess(i, address - w.Base, size, value, write)) return true;
    }
    if (io || m.Rom.empty()) continue;
    // A bridge header has two BARs and keeps its ROM register at a different offset.
    uint32_t romReg = m.BarCount() == 2 ? kBridgeRom : kExpansionRom;
    uint32_t rom = m.Config.Dword(romReg);
    uint64_t base = rom & 0xFFFFF800u;
    // Bit 0 of the register enables the ROM. Writes that hit it are accepted and dropped.
    if ((rom & 1) && address >= base && address - base < m.Rom.size() && size <= m.Rom.size() - (address - base)) {
      if (!write) {
        value = 0;
        memcpy(&value, m.Rom.data() + (address - base), size);
      }
      return true;
    }
  }
  if (!write) value = ~0ULL;  // nothing decodes it: a master abort reads all ones
  return true;
}

EFI_STATUS MapBuffer(std::vector<void *> &mappings, bool validOperation, VOID *host, UINTN *bytes,
                     EFI_PHYSICAL_ADDRESS *device, VOID **mapping) {
  if (!validOperation || !host || !bytes || !device || !mapping) return EFI_INVALID_PARAMETER;
  *device = reinterpret_cast<uintptr_t>(host);
  *mapping = host;
  // The host pointer itself is the mapping token. Mapping a buffer twice adds two entries, and
  // each unmap removes one.
  mappings.push_back(host);
  return EFI_SUCCESS;
}

EFI_STATUS UnmapBuffer(std::vector<void *> &mappings, VOID *mapping) {
  auto it = std::find(mappings.begin(), mappings.end(), mapping);
  if (!mapping || it == mappings.end()) return EFI_INVALID_PARAMETER;
  mappings.erase(it);
  return EFI_SUCCESS;
}

EFI_STATUS AllocateDmaBuffer(EFI_MEMORY_TYPE type, UINTN pages, VOID **host, UINT64 attributes) {
  if (!host || (type != EfiBootServicesData && type != EfiRuntimeServicesData)) return EFI_INVALID_PARAMETER;
  constexpr uint64_t kAllowed = EFI_PCI_ATTRIBUTE_MEMORY_WRITE_COMBINE | EFI_PCI_ATTRIBUTE_MEMORY_CACHED |
                                EFI_PCI_ATTRIBUTE_DUAL_ADDRESS_CYCLE;
  if (attributes & ~kAllowed) return EFI_UNSUPPORTED;
  EFI_PHYSICAL_ADDRESS a = 0;
  EFI_STATUS s = BootServices()->AllocatePages(AllocateAnyPages, type, pages, &a);
  if (!EFI_ERROR(s)) *host = reinterpret_cast<VOID *>(uintptr_t(a));
  return s;
}

EFI_STATUS FreeDmaBuffer(UINTN pages, VOID *host) {
  if (!host) return EFI_INVALID_PARAMETER;
  return BootServices()->FreePages(reinterpret_cast<uintptr_t>(host), pages);
}

} // namespace emu::pci
