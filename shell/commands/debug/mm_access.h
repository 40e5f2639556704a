// One unit of mm's address spaces: the root bridge that serves an address,
// and reads and writes of 1, 2, 4 or 8 bytes through the bridge, the CPU
// I/O protocol or (memory only) directly.
#pragma once
#include "firmware/cpu_io2.h"
#include "firmware/pci_root_bridge_io.h"
#include "firmware/runtime/owned_pool.h"

enum MmSpace : UINT8 { MmMem = 0, MmMmio = 1, MmIo = 2, MmPci = 3, MmPcie = 4 };

// What an access goes through; the protocols are the firmware's (borrowed).
struct MmAccessor {
  MmSpace Space = MmMem;
  UINTN Width = 1;                                   // bytes: 1, 2, 4 or 8
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Bridge = nullptr;  // the bridge serving the address, or null
  EFI_CPU_IO2_PROTOCOL *CpuIo = nullptr;              // may be null
  bool AnyBridge = false;                             // some root bridge exists
};

// The configuration address of the root bridge for a PCI or PCIE address of
// mm's forms (bus << 24 | device << 16 | function << 8 | register, a
// register of 256 and more in the upper half) and its segment.
UINT64 MmPciConfigAddress(MmSpace Space, UINT64 Address, UINT32 *Segment);

// Fills Accessor for the space and address: the CPU I/O protocol and the
// first root bridge whose resources hold the address (for PCI and PCIE its
// segment and bus).
void ChooseMmAccessor(MmSpace Space, UINTN Width, UINT64 Address, MmAccessor *Accessor);

// One unit at Address. MEM and the direct fallback of MMIO touch only what
// the firmware's memory map describes: EFI_ACCESS_DENIED elsewhere.
EFI_STATUS MmRead(const MmAccessor &Accessor, UINT64 Address, UINT64 *Value);
EFI_STATUS MmWrite(const MmAccessor &Accessor, UINT64 Address, UINT64 Value);
