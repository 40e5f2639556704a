// The field-by-field decode of one PCI function's configuration space (pci -i):
// the common header, the type 0, 1 and 2 headers, BARs with their sizes, the
// PCI Express capability and the extended capabilities. The decoder reads a
// 256-byte copy of the header space and reaches the device only through
// PciConfigAccess (BAR sizing writes, the extended space), so it runs as well
// over a buffer as over a root bridge.
#pragma once
#include "firmware/uefi_base.h"
#include "shell/core/shell_status.h"

constexpr UINT32 kPciHeaderSpaceSize = 0x100;
constexpr UINT32 kPciConfigSpaceSize = 0x1000;

// Access to the function's configuration space. Offset + Width * Count never
// exceeds kPciConfigSpaceSize; Width is 1, 2 or 4 bytes; Buffer holds Count
// units of Width bytes.
struct PciConfigAccess {
  void *Context;
  EFI_STATUS (*Read)(void *Context, UINT32 Offset, UINT32 Width, UINTN Count, void *Buffer);
  EFI_STATUS (*Write)(void *Context, UINT32 Offset, UINT32 Width, UINTN Count, const void *Buffer);
};

// Which extended capabilities -_e asks for.
enum class PciExtendedView : UINT8 { RawDump, All, One };
struct PciExtendedSelection {
  PciExtendedView View;
  UINT16 Id;  // for One
};

// Decodes Config (the first kPciHeaderSpaceSize bytes of the space, read
// before) and, after the PCI Express capability, the extended space. BAR
// sizing writes through Access and restores each BAR and the command
// register. SHELL_SUCCESS, also when a break stops the decode.
SHELL_STATUS DecodePciConfigSpace(const UINT8 *Config, const PciConfigAccess &Access,
                                  PciExtendedSelection Extended);

// Pieces the decoder is made of (pci_decode_*.cc).
// Reads a little-endian value of Width bytes (1, 2 or 4) at Offset of Bytes.
inline UINT32 PciReadLe(const UINT8 *Bytes, UINT32 Offset, UINT32 Width) {
  UINT32 value = 0;
  for (UINT32 i = 0; i < Width; i++) value |= UINT32(Bytes[Offset + i]) << (8 * i);
  return value;
}
// The offset of the PCI Express capability (ID 0x10) in the capability list
// starting at the pointer at PointerOffset, or 0 when there is none. The walk
// ends at a pointer below 0x40 or unaligned, and at one already visited (a
// cyclic list).
UINT32 FindPciExpressCapability(const UINT8 *Config, UINT32 PointerOffset);
// The PCI Express capability at CapOffset of Config.
SHELL_STATUS DecodePciExpressCapability(const UINT8 *Config, UINT32 CapOffset);
// The extended space, read through Access; LinkWidth is the Link
// Capabilities' maximum width (the lanes of the Secondary PCI Express
// capability).
void DecodePciExtendedSpace(const PciConfigAccess &Access, PciExtendedSelection Extended,
                            UINT32 LinkWidth);
// The extended capability walk over Space, the kPciConfigSpaceSize -
// kPciHeaderSpaceSize bytes from 0x100.
void WalkPciExtendedCapabilities(const UINT8 *Space, PciExtendedSelection Extended, UINT32 LinkWidth);
