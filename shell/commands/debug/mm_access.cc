#include "shell/commands/debug/mm_access.h"
#include "firmware/runtime/image.h"
#include "shell/services/guids.h"
#include "shell/commands/debug/memory_map.h"

namespace {
EFI_GUID gCpuIo2Guid = EFI_CPU_IO2_PROTOCOL_GUID;

UINTN WidthCode(UINTN Width) { return Width == 1 ? 0 : Width == 2 ? 1 : Width == 4 ? 2 : 3; }

// True when one of the bridge's descriptors of ResourceType holds Value.
bool BridgeHolds(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Bridge, UINT8 ResourceType, UINT64 Value) {
  VOID *resources = nullptr;
  if (!Bridge->Configuration || EFI_ERROR(Bridge->Configuration(Bridge, &resources)) || !resources) return false;
  // The list ends at the end tag; a bound keeps a list without one finite.
  const UINT8 *at = static_cast<const UINT8 *>(resources);
  for (UINTN i = 0; i < 256 && at[0] == ACPI_ADDRESS_SPACE_DESCRIPTOR; ++i) {
    EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR d;
    __builtin_memcpy(&d, at, sizeof d);
    if (d.ResType == ResourceType && d.AddrRangeMin <= Value && Value <= d.AddrRangeMax) return true;
    at += sizeof d;
  }
  return false;
}

bool DirectAllowed(UINT64 Address, UINTN Width) { return IsRangeInMemoryMap(Address, Width); }

UINT64 DirectRead(UINT64 Address, UINTN Width) {
  switch (Width) {
    case 1: return *reinterpret_cast<volatile UINT8 *>(Address);
    case 2: return *reinterpret_cast<volatile UINT16 *>(Address);
    case 4: return *reinterpret_cast<volatile UINT32 *>(Address);
    default: return *reinterpret_cast<volatile UINT64 *>(Address);
  }
}

void DirectWrite(UINT64 Address, UINTN Width, UINT64 Value) {
  switch (Width) {
    case 1: *reinterpret_cast<volatile UINT8 *>(Address) = static_cast<UINT8>(Value); break;
    case 2: *reinterpret_cast<volatile UINT16 *>(Address) = static_cast<UINT16>(Value); break;
    case 4: *reinterpret_cast<volatile UINT32 *>(Address) = static_cast<UINT32>(Value); break;
    default: *reinterpret_cast<volatile UINT64 *>(Address) = Value; break;
  }
}

// Read or write (Write true) of one unit through whatever serves the space.
EFI_STATUS Access(const MmAccessor &A, bool Write, UINT64 Address, UINT64 *Value) {
  auto width = static_cast<EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH>(WidthCode(A.Width));
  auto cpuWidth = static_cast<EFI_CPU_IO_PROTOCOL_WIDTH>(WidthCode(A.Width));
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *bridge = A.Bridge;
  switch (A.Space) {
    case MmMem:
      if (!DirectAllowed(Address, A.Width)) return EFI_ACCESS_DENIED;
      if (Write)
        DirectWrite(Address, A.Width, *Value);
      else
        *Value = DirectRead(Address, A.Width);
      return EFI_SUCCESS;
    case MmMmio:
    case MmIo: {
      bool io = A.Space == MmIo;
      if (bridge) {
        EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_ACCESS &access = io ? bridge->Io : bridge->Mem;
        auto call = Write ? access.Write : access.Read;
        if (call && !EFI_ERROR(call(bridge, width, Address, 1, Value))) return EFI_SUCCESS;
      }
      if (A.CpuIo) {
        EFI_CPU_IO_PROTOCOL_ACCESS &access = io ? A.CpuIo->Io : A.CpuIo->Mem;
        auto call = Write ? access.Write : access.Read;
        if (call && !EFI_ERROR(call(A.CpuIo, cpuWidth, Address, 1, Value))) return EFI_SUCCESS;
      }
      // Port I/O has no safe direct form here: it reads as all ones.
      if (io) {
        if (!Write) *Value = ~0ULL;
        return EFI_SUCCESS;
      }
      if (!DirectAllowed(Address, A.Width)) return EFI_ACCESS_DENIED;
      if (Write)
        DirectWrite(Address, A.Width, *Value);
      else
        *Value = DirectRead(Address, A.Width);
      return EFI_SUCCESS;
    }
    case MmPci:
    case MmPcie: {
      if (!bridge) return EFI_NOT_FOUND;
      UINT32 segment = 0;
      UINT64 config = MmPciConfigAddress(A.Space, Address, &segment);
      auto call = Write ? bridge->Pci.Write : bridge->Pci.Read;
      return call ? call(bridge, width, config, 1, Value) : EFI_UNSUPPORTED;
    }
  }
  return EFI_UNSUPPORTED;
}
}  // namespace

UINT64 MmPciConfigAddress(MmSpace Space, UINT64 Address, UINT32 *Segment) {
  UINT64 bus, device, function, reg;
  if (Space == MmPcie) {
    *Segment = static_cast<UINT32>((Address >> 36) & 0xFF);
    bus = (Address >> 28) & 0xFF;
    device = (Address >> 20) & 0xFF;
    function = (Address >> 12) & 0xFF;
    reg = Address & 0xFFF;
  } else {
    *Segment = static_cast<UINT32>((Address >> 32) & 0xFF);
    bus = (Address >> 24) & 0xFF;
    device = (Address >> 16) & 0xFF;
    function = (Address >> 8) & 0xFF;
    reg = Address & 0xFF;
  }
  UINT64 config = bus << 24 | device << 16 | function << 8;
  if (reg >= 256) return config | (reg << 32);
  return config | reg;
}

void ChooseMmAccessor(MmSpace Space, UINTN Width, UINT64 Address, MmAccessor *Accessor) {
  Accessor->Space = Space;
  Accessor->Width = Width;
  VOID *cpuIo = nullptr;
  if (!EFI_ERROR(rt::gBS->LocateProtocol(&gCpuIo2Guid, nullptr, &cpuIo)))
    Accessor->CpuIo = static_cast<EFI_CPU_IO2_PROTOCOL *>(cpuIo);
  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  if (EFI_ERROR(rt::gBS->LocateHandleBuffer(ByProtocol, &gPciRootBridgeIoGuid, nullptr, &count, &handles))) return;
  OwnedPool<EFI_HANDLE> owned(handles);
  for (UINTN i = 0; i < count; ++i) {
    VOID *found = nullptr;
    if (EFI_ERROR(rt::gBS->HandleProtocol(handles[i], &gPciRootBridgeIoGuid, &found)) || !found) continue;
    auto *bridge = static_cast<EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *>(found);
    Accessor->AnyBridge = true;
    bool serves = false;
    if (Space == MmPci || Space == MmPcie) {
      UINT32 segment = 0;
      UINT64 config = MmPciConfigAddress(Space, Address, &segment);
      serves = bridge->SegmentNumber == segment && BridgeHolds(bridge, ACPI_ADDRESS_SPACE_TYPE_BUS, (config >> 24) & 0xFF);
    } else if (Space == MmIo) {
      serves = BridgeHolds(bridge, ACPI_ADDRESS_SPACE_TYPE_IO, Address);
    } else if (Space == MmMmio) {
      serves = BridgeHolds(bridge, ACPI_ADDRESS_SPACE_TYPE_MEM, Address);
    }
    if (serves) {
      Accessor->Bridge = bridge;
      return;
    }
  }
}

EFI_STATUS MmRead(const MmAccessor &Accessor, UINT64 Address, UINT64 *Value) {
  *Value = 0;
  return Access(Accessor, false, Address, Value);
}

EFI_STATUS MmWrite(const MmAccessor &Accessor, UINT64 Address, UINT64 Value) {
  return Access(Accessor, true, Address, &Value);
}
