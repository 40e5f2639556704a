// EFI_PCI_IO_PROTOCOL of one emulated function.
#include <cstring>

#include "emulator/core/firmware.h"
#include "emulator/pci/pci_platform.h"

namespace emu::pci {
namespace {

// Serves a driver's PCI I/O calls for one emulated function. Entry points turn This back into its
// FunctionDevice through FromPciIo and refuse the call when that fails. Configuration, memory and
// I/O calls end in ConfigAccess or BarTransfer, which decode the width into a Stride and move one
// unit at a time between the caller's buffer and the function's Model; polling and copying build
// on BarTransfer. Attribute state is split: the three bits named here live in the command
// register, all others in the device's Attributes field.
constexpr uint64_t kCommandAttributes =
    EFI_PCI_ATTRIBUTE_IO | EFI_PCI_ATTRIBUTE_MEMORY | EFI_PCI_ATTRIBUTE_BUS_MASTER;

EFI_STATUS ConfigAccess(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH width, UINT32 offset,
                        UINTN count, VOID *buffer, bool write) {
  FunctionDevice *f = FromPciIo(This);
  Stride s;
  if (!f || !buffer || !DecodeWidth(width, s)) return EFI_INVALID_PARAMETER;
  uint32_t size = f->Model.Config.Size();
  // No larger count could fit the space, and refusing it here keeps the multiplication below from
  // overflowing.
  if (s.AddressMoves && count > kConfigSize) return EFI_UNSUPPORTED;
  // When the address stands still, however many units are moved only one unit of space is touched.
  // A count of 0 needs none, so it succeeds even at the very end of the space.
  uint64_t span = s.AddressMoves ? uint64_t(count) * s.Size : (count ? s.Size : 0);
  // The whole range is checked before the first unit moves, so a refused write changes nothing.
  if (offset > size || span > size - offset) return EFI_UNSUPPORTED;
  uint8_t *b = static_cast<uint8_t *>(buffer);
  for (UINTN i = 0; i < count; ++i) {
    uint64_t v = 0;
    if (write) {
      LoadUnit(b, s.Size, v);
      // WriteConfig, not Config.Write, because a new BAR base must carry the mapped memory with
      // it.
      f->Model.WriteConfig(offset, s.Size, v);
    } else {
      StoreUnit(b, s.Size, f->Model.Config.Read(offset, s.Size));
    }
    if (s.AddressMoves) offset += s.Size;
    if (s.BufferMoves) b += s.Size;
  }
  return EFI_SUCCESS;
}

// BAR-relative access; BarIndex EFI_PCI_IO_PASS_THROUGH_BAR takes Offset
// as an address of the root bridge's space.
EFI_STATUS BarTransfer(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH width, UINT8 bar, UINT64 offset,
                       UINTN count, VOID *buffer, bool io, bool write) {
  FunctionDevice *f = FromPciIo(This);
  Stride s;
  if (!f || !buffer || !DecodeWidth(width, s)) return EFI_INVALID_PARAMETER;
  // A pass-through access has no BAR to be checked against, so its range is judged unit by unit in
  // SpaceAccess.
  if (bar != EFI_PCI_IO_PASS_THROUGH_BAR) {
    BarWindow w = f->Model.Bar(bar);
    // Bar answers Size 0 for an index out of range, so calling it before this test does no harm. A
    // memory call on an I/O BAR, or the reverse, is refused as well.
    if (bar >= 6 || !w.Size || w.Io != io) return EFI_INVALID_PARAMETER;
    uint64_t span = s.AddressMoves ? uint64_t(count) * s.Size : (count ? s.Size : 0);
    if (offset > w.Size || span > w.Size - offset) return EFI_UNSUPPORTED;
  }
  uint8_t *b = static_cast<uint8_t *>(buffer);
  for (UINTN i = 0; i < count; ++i) {
    uint64_t v = 0;
    if (write) LoadUnit(b, s.Size, v);
    bool ok = bar == EFI_PCI_IO_PASS_THROUGH_BAR ? SpaceAccess(*f->Root, io, offset, s.Size, v, write)
                                                 : f->Model.BarAccess(bar, offset, s.Size, v, write);
    // A pass-through transfer can stop here partway; units already moved stay moved.
    if (!ok) return EFI_UNSUPPORTED;
    if (!write) StoreUnit(b, s.Size, v);
    if (s.AddressMoves) offset += s.Size;
    if (s.BufferMoves) b += s.Size;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PciRead(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH w, UINT32 o, UINTN n, VOID *b) {
  return ConfigAccess(This, w, o, n, b, false);
}
EFI_STATUS EFIAPI PciWrite(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH w, UINT32 o, UINTN n, VOID *b) {
  return ConfigAccess(This, w, o, n, b, true);
}
EFI_STATUS EFIAPI MemRead(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH w, UINT8 bar, UINT64 o,
                          UINTN n, VOID *b) {
  return BarTransfer(This, w, bar, o, n, b, false, false);
}
EFI_STATUS EFIAPI MemWrite(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH w, UINT8 bar, UINT64 o,
                           UINTN n, VOID *b) {
  return BarTransfer(This, w, bar, o, n, b, false, true);
}
EFI_STATUS EFIAPI IoRead(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH w, UINT8 bar, UINT64 o,
                         UINTN n, VOID *b) {
  return BarTransfer(This, w, bar, o, n, b, true, false);
}
EFI_STATUS EFIAPI IoWrite(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH w, UINT8 bar, UINT64 o,
                          UINTN n, VOID *b) {
  return BarTransfer(This, w, bar, o, n, b, true, true);
}

EFI_STATUS PollBar(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH width, UINT8 bar, UINT64 offset,
                   UINT64 mask, UINT64 value, UINT64 delay, UINT64 *result, bool io) {
  Stride s;
  // Polling reads one unit repeatedly, so only the plain widths are accepted, those where both
  // address and buffer advance.
  if (!DecodeWidth(width, s) || !s.AddressMoves || !s.BufferMoves) return EFI_INVALID_PARAMETER;
  // Each try clears the whole 64-bit result first, since a narrower read fills only its low bytes
  // and the comparison with mask and value uses all of them.
  return Poll(
      [&](UINT64 *out) {
        *out = 0;
        return BarTransfer(This, width, bar, offset, 1, out, io, false);
      },
      mask, value, delay, result);
}

EFI_STATUS EFIAPI PollMem(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH w, UINT8 bar, UINT64 o,
                          UINT64 mask, UINT64 value, UINT64 delay, UINT64 *result) {
  return PollBar(This, w, bar, o, mask, value, delay, result, false);
}
EFI_STATUS EFIAPI PollIo(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH w, UINT8 bar, UINT64 o,
                         UINT64 mask, UINT64 value, UINT64 delay, UINT64 *result) {
  return PollBar(This, w, bar, o, mask, value, delay, result, true);
}

EFI_STATUS EFIAPI CopyMem(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH width, UINT8 destBar,
                          UINT64 destOffset, UINT8 srcBar, UINT64 srcOffset, UINTN count) {
  Stride s;
  if (!FromPciIo(This) || !DecodeWidth(width, s) || !s.AddressMoves || !s.BufferMoves)
    return EFI_INVALID_PARAMETER;
  // When the destination starts inside the source, a forward copy would overwrite units not yet
  // read. Copying four 4-byte units from offset 0 to 4 therefore runs in the order 3, 2, 1, 0.
  // Only equal BAR indexes are compared.
  bool backwards = destBar == srcBar && destOffset > srcOffset && destOffset < srcOffset + uint64_t(count) * s.Size;
  for (UINTN i = 0; i < count; ++i) {
    uint64_t step = uint64_t(backwards ? count - 1 - i : i) * s.Size, v = 0;
    // Each unit passes through v, which is wide enough for the largest width, so source and
    // destination may be different BARs.
    EFI_STATUS st = BarTransfer(This, width, srcBar, srcOffset + step, 1, &v, false, false);
    if (!EFI_ERROR(st)) st = BarTransfer(This, width, destBar, destOffset + step, 1, &v, false, true);
    // Ranges are checked per unit, so an error can leave part of the destination already written.
    if (EFI_ERROR(st)) return st;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Map(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_OPERATION op, VOID *host, UINTN *bytes,
                      EFI_PHYSICAL_ADDRESS *device, VOID **mapping) {
  FunctionDevice *f = FromPciIo(This);
  if (!f) return EFI_INVALID_PARAMETER;
  // The operation is passed on only as a valid-or-not flag; the kinds of transfer are not told
  // apart. The mapping is recorded in this function's own Mappings, so it must be unmapped through
  // the same protocol instance.
  return MapBuffer(f->Mappings, op < EfiPciIoOperationMaximum, host, bytes, device, mapping);
}

EFI_STATUS EFIAPI Unmap(EFI_PCI_IO_PROTOCOL *This, VOID *mapping) {
  FunctionDevice *f = FromPciIo(This);
  return f ? UnmapBuffer(f->Mappings, mapping) : EFI_INVALID_PARAMETER;
}

// The allocation type is accepted and ignored.
EFI_STATUS EFIAPI AllocateBuffer(EFI_PCI_IO_PROTOCOL *This, EFI_ALLOCATE_TYPE, EFI_MEMORY_TYPE type, UINTN pages,
                                 VOID **host, UINT64 attributes) {
  if (!FromPciIo(This)) return EFI_INVALID_PARAMETER;
  return AllocateDmaBuffer(type, pages, host, attributes);
}

EFI_STATUS EFIAPI FreeBuffer(EFI_PCI_IO_PROTOCOL *This, UINTN pages, VOID *host) {
  if (!FromPciIo(This)) return EFI_INVALID_PARAMETER;
  return FreeDmaBuffer(pages, host);
}

// There are no posted writes to push out: BarTransfer has already stored its data when it returns.
EFI_STATUS EFIAPI Flush(EFI_PCI_IO_PROTOCOL *This) { return FromPciIo(This) ? EFI_SUCCESS : EFI_INVALID_PARAMETER; }

// All four outputs are required, and none is written unless all are present. The segment belongs
// to the root bridge, the rest to the function.
EFI_STATUS EFIAPI GetLocation(EFI_PCI_IO_PROTOCOL *This, UINTN *segment, UINTN *bus, UINTN *device, UINTN *function) {
  FunctionDevice *f = FromPciIo(This);
  if (!f || !segment || !bus || !device || !function) return EFI_INVALID_PARAMETER;
  *segment = f->Root->Desc.Segment;
  *bus = f->Model.Bus;
  *device = f->Model.Device;
  *function = f->Model.Function;
  return EFI_SUCCESS;
}

// What the function can do: decodes its BARs (bridges both), bus mastering,
// its ROM, 64-bit DMA.
uint64_t SupportedAttributes(const FunctionDevice &f) {
  uint64_t a = EFI_PCI_ATTRIBUTE_BUS_MASTER | EFI_PCI_ATTRIBUTE_DUAL_ADDRESS_CYCLE;
  // A count other than 6 means a bridge header, which forwards both kinds of access even without
  // BARs of its own.
  if (f.Model.BarCount() != 6) a |= EFI_PCI_ATTRIBUTE_IO | EFI_PCI_ATTRIBUTE_MEMORY;
  for (unsigned i = 0; i < f.Model.BarCount(); ++i) {
    BarWindow w = f.Model.Bar(i);
    // One implemented BAR of a kind is enough; high halves and empty slots report Size 0 and add
    // nothing.
    if (w.Size) a |= w.Io ? EFI_PCI_ATTRIBUTE_IO : EFI_PCI_ATTRIBUTE_MEMORY;
  }
  if (!f.Model.Rom.empty()) a |= EFI_PCI_ATTRIBUTE_EMBEDDED_ROM;
  return a;
}

// The command register is read afresh each time, so a driver that changes it by a configuration
// write sees the change here. A command of 0x0006 yields memory and bus master.
uint64_t CurrentAttributes(const FunctionDevice &f) {
  uint16_t command = f.Model.Config.Word(kCommand);
  return f.Attributes | ((command & 1) ? EFI_PCI_ATTRIBUTE_IO : 0) | ((command & 2) ? EFI_PCI_ATTRIBUTE_MEMORY : 0) |
         ((command & 4) ? EFI_PCI_ATTRIBUTE_BUS_MASTER : 0);
}

void ApplyAttributes(FunctionDevice &f, uint64_t a) {
  ConfigSpace &c = f.Model.Config;
  // Only the low three bits are rebuilt; the other command bits keep the driver's settings.
  uint16_t command = uint16_t(c.Word(kCommand) & ~7u);
  command |= (a & EFI_PCI_ATTRIBUTE_IO ? 1 : 0) | (a & EFI_PCI_ATTRIBUTE_MEMORY ? 2 : 0) |
             (a & EFI_PCI_ATTRIBUTE_BUS_MASTER ? 4 : 0);
  // No BAR changes here, so the mapped memory need not be looked at and Config is written
  // directly.
  c.Write(kCommand, 2, command);
  // The command bits are kept out of the stored field. Otherwise CurrentAttributes would go on
  // reporting a bit that a configuration write had since cleared.
  f.Attributes = a & ~kCommandAttributes;
}

EFI_STATUS EFIAPI Attributes(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_ATTRIBUTE_OPERATION op,
                             UINT64 attributes, UINT64 *result) {
  FunctionDevice *f = FromPciIo(This);
  if (!f || op >= EfiPciIoAttributeOperationMaximum) return EFI_INVALID_PARAMETER;
  uint64_t supported = SupportedAttributes(*f);
  switch (op) {
  case EfiPciIoAttributeOperationGet:
  case EfiPciIoAttributeOperationSupported:
    if (!result) return EFI_INVALID_PARAMETER;
    *result = op == EfiPciIoAttributeOperationGet ? CurrentAttributes(*f) : supported;
    return EFI_SUCCESS;
  case EfiPciIoAttributeOperationSet:
    // Checked before anything changes, so one unsupported bit rejects the whole request.
    if (attributes & ~supported) return EFI_UNSUPPORTED;
    // Set replaces the full state: attributes of 0 turns off decoding and bus mastering too.
    ApplyAttributes(*f, attributes);
    return EFI_SUCCESS;
  case EfiPciIoAttributeOperationEnable:
    if (attributes & ~supported) return EFI_UNSUPPORTED;
    ApplyAttributes(*f, CurrentAttributes(*f) | attributes);
    return EFI_SUCCESS;
  // With the range checked above and the other operations handled, what remains is Disable.
  default:
    if (attributes & ~supported) return EFI_UNSUPPORTED;
    ApplyAttributes(*f, CurrentAttributes(*f) & ~attributes);
    return EFI_SUCCESS;
  }
}

// Only a prefetchable memory BAR may be write-combined or cached; others support no attributes at
// all.
uint64_t BarSupports(const BarWindow &w) {
  return !w.Io && w.Prefetchable ? EFI_PCI_ATTRIBUTE_MEMORY_WRITE_COMBINE | EFI_PCI_ATTRIBUTE_MEMORY_CACHED : 0;
}

EFI_STATUS EFIAPI GetBarAttributes(EFI_PCI_IO_PROTOCOL *This, UINT8 bar, UINT64 *supports, VOID **resources) {
  FunctionDevice *f = FromPciIo(This);
  if (!f || (!supports && !resources)) return EFI_INVALID_PARAMETER;
  BarWindow w = f->Model.Bar(bar);
  // The high half of a 64-bit BAR also ends here, since only its low index has a size.
  if (bar >= 6 || !w.Size) return EFI_UNSUPPORTED;
  if (supports) *supports = BarSupports(w);
  if (resources) {
    size_t size = sizeof(EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR) + sizeof(EFI_ACPI_END_TAG_DESCRIPTOR);
    // The pool is charged to the image holding the return address, so this must stay in the
    // function the driver calls directly; in a helper the address would point back into the
    // emulator. One block holds both descriptors, and on success it is the caller's to free.
    auto *d = static_cast<EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR *>(
        AllocatePoolFor(ImageContaining(__builtin_return_address(0)), EfiBootServicesData, size));
    if (!d) return EFI_OUT_OF_RESOURCES;
    memset(d, 0, size);
    d->Desc = ACPI_ADDRESS_SPACE_DESCRIPTOR;
    // The length field does not count the 3 bytes of the descriptor's own tag and length.
    d->Len = sizeof(EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR) - 3;
    d->ResType = w.Io ? ACPI_ADDRESS_SPACE_TYPE_IO : ACPI_ADDRESS_SPACE_TYPE_MEM;
    d->SpecificFlag = w.Prefetchable ? 0x06 : 0;
    // For memory this gives the width of the addresses the BAR can hold, not an alignment.
    d->AddrSpaceGranularity = w.Io ? 0 : w.Memory64 ? 64 : 32;
    d->AddrRangeMin = w.Base;
    // The maximum is inclusive: base 0x80004000 with size 0x4000 gives 0x80007FFF.
    d->AddrRangeMax = w.Base + w.Size - 1;
    d->AddrLen = w.Size;
    // The end tag must follow directly, as a reader finds it by stepping over the first
    // descriptor. Its remaining byte stays zero from the memset.
    auto *end = reinterpret_cast<EFI_ACPI_END_TAG_DESCRIPTOR *>(d + 1);
    end->Desc = ACPI_END_TAG_DESCRIPTOR;
    *resources = d;
  }
  return EFI_SUCCESS;
}

// Only validates the request: nothing is stored, and the caller's offset and length are left as
// they were.
EFI_STATUS EFIAPI SetBarAttributes(EFI_PCI_IO_PROTOCOL *This, UINT64 attributes, UINT8 bar, UINT64 *offset,
                                   UINT64 *length) {
  FunctionDevice *f = FromPciIo(This);
  if (!f || !offset || !length) return EFI_INVALID_PARAMETER;
  BarWindow w = f->Model.Bar(bar);
  if (bar >= 6 || !w.Size) return EFI_UNSUPPORTED;
  if (attributes & ~BarSupports(w)) return EFI_UNSUPPORTED;
  // The range may end exactly at the BAR's end, and the subtraction keeps large values from
  // wrapping.
  if (*offset > w.Size || *length > w.Size - *offset) return EFI_UNSUPPORTED;
  return EFI_SUCCESS;
}

} // namespace

// Fills in the function pointers only; any other field of p keeps what the caller put there. The
// paired members take the read function first, then the write.
void InstallPciIoMembers(EFI_PCI_IO_PROTOCOL &p) {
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
  p.GetLocation = GetLocation;
  p.Attributes = Attributes;
  p.GetBarAttributes = GetBarAttributes;
  p.SetBarAttributes = SetBarAttributes;
}

} // namespace emu::pci
