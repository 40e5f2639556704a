// EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL over the emulated functions.
#include <cstring>

#include "emulator/core/firmware.h"
#include "emulator/pci/pci_platform.h"

namespace emu::pci {
namespace {

// Implements the root bridge protocol as thin entry points over a few shared routines.
// Configuration calls go through ConfigAccess to one function's model, while memory and I/O calls
// go through SpaceTransfer, which hands SpaceAccess one unit at a time. Polling and copying are
// built on the same accesses. Each call first finds its RootBridge from the protocol pointer,
// which also builds the functions if needed, and an unknown pointer gives EFI_INVALID_PARAMETER.
// Mappings and attributes are kept per bridge. InstallRootBridgeIoMembers connects the entry
// points to a protocol instance.
constexpr uint64_t kRootAttributes =
    EFI_PCI_ATTRIBUTE_ISA_MOTHERBOARD_IO | EFI_PCI_ATTRIBUTE_ISA_IO | EFI_PCI_ATTRIBUTE_VGA_PALETTE_IO |
    EFI_PCI_ATTRIBUTE_VGA_MEMORY | EFI_PCI_ATTRIBUTE_VGA_IO | EFI_PCI_ATTRIBUTE_IDE_PRIMARY_IO |
    EFI_PCI_ATTRIBUTE_IDE_SECONDARY_IO | EFI_PCI_ATTRIBUTE_MEMORY_WRITE_COMBINE |
    EFI_PCI_ATTRIBUTE_MEMORY_CACHED | EFI_PCI_ATTRIBUTE_MEMORY_DISABLE |
    EFI_PCI_ATTRIBUTE_DUAL_ADDRESS_CYCLE | EFI_PCI_ATTRIBUTE_ISA_IO_16 |
    EFI_PCI_ATTRIBUTE_VGA_PALETTE_IO_16 | EFI_PCI_ATTRIBUTE_VGA_IO_16;

// Configuration address: bus 31:24, device 23:16, function 15:8, register
// 7:0, or the extended register in 63:32 when it is not 0.
struct ConfigAddress {
  uint32_t Bus, Device, Function, Register;
};

// Address 0x00010310 is bus 0, device 1, function 3, register 0x10. With 0x100 in the upper half
// the register is 0x100 and the low byte is ignored. The bus is checked only when the bridge has
// descriptors.
bool DecodeConfigAddress(const RootBridge &r, uint64_t a, ConfigAddress &c) {
  c.Bus = (a >> 24) & 0xFF;
  c.Device = (a >> 16) & 0xFF;
  c.Function = (a >> 8) & 0xFF;
  uint32_t ext = uint32_t(a >> 32);
  c.Register = ext ? ext : uint32_t(a & 0xFF);
  if (c.Device > 31 || c.Function > 7 || c.Register >= kConfigSize) return false;
  if (r.Desc.HasDescriptors && (c.Bus < r.Desc.Buses.Min || c.Bus > r.Desc.Buses.Max)) return false;
  return true;
}

EFI_STATUS ConfigAccess(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH width,
                        UINT64 address, UINTN count, VOID *buffer, bool write) {
  RootBridge *r = FromRootBridgeIo(This);
  Stride s;
  ConfigAddress c;
  if (!r || !buffer || !DecodeWidth(width, s) || !DecodeConfigAddress(*r, address, c))
    return EFI_INVALID_PARAMETER;
  // Bounding count first keeps the multiplication below from overflowing.
  if (s.AddressMoves && count > kConfigSize) return EFI_INVALID_PARAMETER;
  // A FIFO width stays on one register, so it spans a single unit however large count is.
  uint64_t span = s.AddressMoves ? uint64_t(count) * s.Size : (count ? s.Size : 0);
  // Register is already below kConfigSize, so the subtraction cannot wrap.
  if (span > kConfigSize - c.Register) return EFI_INVALID_PARAMETER;
  // Null is not an error here. Reads of an absent function return all ones and writes to it are
  // dropped, both with success, which is how a bus scan recognizes an empty slot.
  FunctionDevice *f = FindFunction(*r, c.Bus, c.Device, c.Function);
  uint8_t *b = static_cast<uint8_t *>(buffer);
  uint32_t reg = c.Register;
  for (UINTN i = 0; i < count; ++i) {
    uint64_t v = ~0ULL;
    if (write) {
      LoadUnit(b, s.Size, v);
      // Writes go through the model's WriteConfig, while reads take the stored bytes directly.
      if (f) f->Model.WriteConfig(reg, s.Size, v);
    } else {
      if (f) v = f->Model.Config.Read(reg, s.Size);
      StoreUnit(b, s.Size, v);
    }
    // A FIFO width keeps the register fixed, a fill width keeps the buffer fixed and so repeats
    // one value.
    if (s.AddressMoves) reg += s.Size;
    if (s.BufferMoves) b += s.Size;
  }
  return EFI_SUCCESS;
}

// Serves both memory and I/O space, chosen by io. With count 0 nothing is accessed and the call
// succeeds.
EFI_STATUS SpaceTransfer(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH width,
                         UINT64 address, UINTN count, VOID *buffer, bool io, bool write) {
  RootBridge *r = FromRootBridgeIo(This);
  Stride s;
  if (!r || !buffer || !DecodeWidth(width, s)) return EFI_INVALID_PARAMETER;
  uint8_t *b = static_cast<uint8_t *>(buffer);
  uint64_t a = address;
  for (UINTN i = 0; i < count; ++i) {
    uint64_t v = 0;
    if (write) LoadUnit(b, s.Size, v);
    // The range is checked unit by unit, so a transfer that runs out of it fails after the earlier
    // units have already taken effect.
    if (!SpaceAccess(*r, io, a, s.Size, v, write)) return EFI_INVALID_PARAMETER;
    if (!write) StoreUnit(b, s.Size, v);
    if (s.AddressMoves) a += s.Size;
    if (s.BufferMoves) b += s.Size;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PciRead(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH w,
                          UINT64 a, UINTN n, VOID *b) {
  return ConfigAccess(This, w, a, n, b, false);
}
EFI_STATUS EFIAPI PciWrite(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH w,
                           UINT64 a, UINTN n, VOID *b) {
  return ConfigAccess(This, w, a, n, b, true);
}
EFI_STATUS EFIAPI MemRead(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH w,
                          UINT64 a, UINTN n, VOID *b) {
  return SpaceTransfer(This, w, a, n, b, false, false);
}
EFI_STATUS EFIAPI MemWrite(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH w,
                           UINT64 a, UINTN n, VOID *b) {
  return SpaceTransfer(This, w, a, n, b, false, true);
}
EFI_STATUS EFIAPI IoRead(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH w,
                         UINT64 a, UINTN n, VOID *b) {
  return SpaceTransfer(This, w, a, n, b, true, false);
}
EFI_STATUS EFIAPI IoWrite(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH w,
                          UINT64 a, UINTN n, VOID *b) {
  return SpaceTransfer(This, w, a, n, b, true, true);
}

EFI_STATUS PollSpace(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH width,
                     UINT64 address, UINT64 mask, UINT64 value, UINT64 delay, UINT64 *result, bool io) {
  Stride s;
  // Polling compares one value from one address, so the FIFO and fill widths are refused.
  if (!DecodeWidth(width, s) || !s.AddressMoves || !s.BufferMoves) return EFI_INVALID_PARAMETER;
  // The read stores only the unit's bytes, so the lambda clears the 64-bit result first; otherwise
  // old upper bytes would reach the mask comparison. Poll checks result for null before calling
  // it, and SpaceTransfer checks This.
  return Poll(
      [&](UINT64 *out) {
        *out = 0;
        return SpaceTransfer(This, width, address, 1, out, io, false);
      },
      mask, value, delay, result);
}

EFI_STATUS EFIAPI PollMem(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH w,
                          UINT64 a, UINT64 mask, UINT64 value, UINT64 delay, UINT64 *result) {
  return PollSpace(This, w, a, mask, value, delay, result, false);
}
EFI_STATUS EFIAPI PollIo(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH w,
                         UINT64 a, UINT64 mask, UINT64 value, UINT64 delay, UINT64 *result) {
  return PollSpace(This, w, a, mask, value, delay, result, true);
}

EFI_STATUS EFIAPI CopyMem(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH width,
                          UINT64 dest, UINT64 src, UINTN count) {
  RootBridge *r = FromRootBridgeIo(This);
  Stride s;
  if (!r || !DecodeWidth(width, s) || !s.AddressMoves || !s.BufferMoves) return EFI_INVALID_PARAMETER;
  if (dest == src || count == 0) return EFI_SUCCESS;
  // When the destination starts inside the source, copying upward would overwrite units not yet
  // read. Four 4-byte units from 0x1000 to 0x1004 overlap, so the copy starts at step 12 and works
  // down to 0.
  bool backwards = dest > src && dest < src + uint64_t(count) * s.Size;
  for (UINTN i = 0; i < count; ++i) {
    uint64_t step = uint64_t(backwards ? count - 1 - i : i) * s.Size, v = 0;
    // Each unit is read and written before the next one, so a failure leaves the units copied so
    // far in place.
    if (!SpaceAccess(*r, false, src + step, s.Size, v, false) ||
        !SpaceAccess(*r, false, dest + step, s.Size, v, true))
      return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Map(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_OPERATION op,
                      VOID *host, UINTN *bytes, EFI_PHYSICAL_ADDRESS *device, VOID **mapping) {
  RootBridge *r = FromRootBridgeIo(This);
  if (!r) return EFI_INVALID_PARAMETER;
  // The operation only has to be a known one; the mapping is the same for each of them.
  return MapBuffer(r->Mappings, op < EfiPciOperationMaximum, host, bytes, device, mapping);
}

EFI_STATUS EFIAPI Unmap(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, VOID *mapping) {
  RootBridge *r = FromRootBridgeIo(This);
  // The token is looked up in this bridge's own list, so one obtained from another bridge is
  // refused unless this bridge has mapped the same host address.
  return r ? UnmapBuffer(r->Mappings, mapping) : EFI_INVALID_PARAMETER;
}

// The allocation type is ignored, and pages are taken from anywhere.
EFI_STATUS EFIAPI AllocateBuffer(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_ALLOCATE_TYPE, EFI_MEMORY_TYPE type,
                                 UINTN pages, VOID **host, UINT64 attributes) {
  if (!FromRootBridgeIo(This)) return EFI_INVALID_PARAMETER;
  return AllocateDmaBuffer(type, pages, host, attributes);
}

EFI_STATUS EFIAPI FreeBuffer(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, UINTN pages, VOID *host) {
  if (!FromRootBridgeIo(This)) return EFI_INVALID_PARAMETER;
  return FreeDmaBuffer(pages, host);
}

// Accesses reach the models at once, so there is nothing to flush and only the pointer is checked.
EFI_STATUS EFIAPI Flush(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This) {
  return FromRootBridgeIo(This) ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI GetAttributes(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, UINT64 *supports, UINT64 *attributes) {
  RootBridge *r = FromRootBridgeIo(This);
  // Either output may be null, but not both.
  if (!r || (!supports && !attributes)) return EFI_INVALID_PARAMETER;
  if (supports) *supports = r->Desc.Supports;
  if (attributes) *attributes = r->Attributes;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetAttributes(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, UINT64 attributes, UINT64 *base,
                                UINT64 *length) {
  RootBridge *r = FromRootBridgeIo(This);
  if (!r) return EFI_INVALID_PARAMETER;
  // A bit must be both supported by the description and known to this protocol. One bit outside
  // that set refuses the whole request and leaves the current attributes unchanged.
  if (attributes & ~(r->Desc.Supports & kRootAttributes)) return EFI_UNSUPPORTED;
  constexpr uint64_t kRanged = EFI_PCI_ATTRIBUTE_MEMORY_WRITE_COMBINE | EFI_PCI_ATTRIBUTE_MEMORY_CACHED |
                               EFI_PCI_ATTRIBUTE_MEMORY_DISABLE;
  // These three attributes apply to an address range, so the caller must supply one.
  if ((attributes & kRanged) && (!base || !length)) return EFI_INVALID_PARAMETER;
  // Replaces the full set, so a bit missing from the request is turned off.
  r->Attributes = attributes;
  return EFI_SUCCESS;
}

// Hands out a pointer into the bridge's own Descriptors. The caller must not free it, and it holds
// only as long as that vector is left alone.
EFI_STATUS EFIAPI Configuration(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, VOID **resources) {
  RootBridge *r = FromRootBridgeIo(This);
  if (!r || !resources) return EFI_INVALID_PARAMETER;
  if (!r->Desc.HasDescriptors) return EFI_UNSUPPORTED;
  *resources = r->Descriptors.data();
  return EFI_SUCCESS;
}

} // namespace

// Sets the function pointers only; ParentHandle and SegmentNumber are left as they are. In the
// Mem, Io and Pci pairs the read function comes first.
void InstallRootBridgeIoMembers(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL &p) {
  p.PollMem = PollMem;
  p.PollIo = PollIo;
  p.Mem = {MemRead, MemWrite};
  p.Io = {IoRead, IoWrite};
  p.Pci = {PciRead, PciWrite};
  p.CopyMem = CopyMem;
  p.Map = Map;
  p.Unmap = Unmap;
  p.AllocateBuffer = AllocateBuffer;
  p.FreeBuffer = FreeBuffer;
  p.Flush = Flush;
  p.GetAttributes = GetAttributes;
  p.SetAttributes = SetAttributes;
  p.Configuration = Configuration;
}

} // namespace emu::pci
