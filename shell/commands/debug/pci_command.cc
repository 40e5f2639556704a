// pci: lists the PCI functions behind every root bridge, or dumps and
// decodes the configuration space of one function.
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "shell/commands/debug/pci_class_codes.h"
#include "shell/commands/debug/pci_decode.h"
#include "shell/core/command_handlers.h"
#include "shell/services/command_run.h"
#include "shell/services/format.h"
#include "shell/services/guids.h"
#include "shell/services/messages.h"
#include "shell/services/shell_protocol.h"
#include "shell/services/text_util.h"

namespace {
constexpr const CHAR16 *kName = u"pci";
const ArgTableEntry kPciFlags[] = {
    {u"-s", KindSwitchValue}, {u"-i", KindSwitch}, {u"-_e", KindSwitchValue}, {nullptr, KindEnd}};
constexpr CommandSpec kPci = {.Name = kName, .Flags = kPciFlags};

// Bound on the descriptors read from one Configuration list.
constexpr UINTN kMaxDescriptors = 64;

struct BusRange {
  UINT32 Minimum;
  UINT32 Maximum;
};

// The bus ranges of a root bridge: its bus-number descriptors, or 0-255
// when it has no descriptor list. Count 0 with Status success: a list
// without bus ranges.
struct BusRanges {
  BusRange Ranges[kMaxDescriptors];
  UINTN Count;
};

EFI_STATUS ReadBusRanges(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *RootBridge, BusRanges *Out) {
  Out->Count = 0;
  VOID *resources = nullptr;
  EFI_STATUS status = RootBridge->Configuration(RootBridge, &resources);
  if (status == EFI_UNSUPPORTED) {
    Out->Ranges[0] = {0, 0xFF};
    Out->Count = 1;
    return EFI_SUCCESS;
  }
  if (EFI_ERROR(status) || resources == nullptr) return EFI_ERROR(status) ? status : EFI_NOT_FOUND;
  const UINT8 *at = static_cast<const UINT8 *>(resources);
  for (UINTN i = 0; i < kMaxDescriptors && at[0] == ACPI_ADDRESS_SPACE_DESCRIPTOR; i++) {
    EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR d;
    __builtin_memcpy(&d, at, sizeof d);
    if (d.ResType == ACPI_ADDRESS_SPACE_TYPE_BUS && d.AddrRangeMin <= d.AddrRangeMax && d.AddrRangeMin <= 0xFF) {
      Out->Ranges[Out->Count++] = {UINT32(d.AddrRangeMin), d.AddrRangeMax > 0xFF ? 0xFFu : UINT32(d.AddrRangeMax)};
    }
    at += sizeof d;
  }
  return EFI_SUCCESS;
}

// The handles of every root bridge (LocateHandle into a buffer grown to the
// size it reports). *Handles is the caller's.
EFI_STATUS LocateRootBridges(OwnedPool<EFI_HANDLE> *Handles, UINTN *Count) {
  UINTN size = sizeof(EFI_HANDLE);
  OwnedPool<EFI_HANDLE> buffer = AllocateOwned<EFI_HANDLE>(1);
  if (!buffer) return EFI_OUT_OF_RESOURCES;
  EFI_STATUS status = rt::gBS->LocateHandle(ByProtocol, &gPciRootBridgeIoGuid, nullptr, &size, buffer.get());
  if (status == EFI_BUFFER_TOO_SMALL) {
    buffer = AllocateOwned<EFI_HANDLE>(size / sizeof(EFI_HANDLE) + 1);
    if (!buffer) return EFI_OUT_OF_RESOURCES;
    status = rt::gBS->LocateHandle(ByProtocol, &gPciRootBridgeIoGuid, nullptr, &size, buffer.get());
  }
  if (EFI_ERROR(status)) return status;
  *Count = size / sizeof(EFI_HANDLE);
  *Handles = static_cast<OwnedPool<EFI_HANDLE> &&>(buffer);
  return EFI_SUCCESS;
}

UINT64 ConfigAddress(UINT32 Bus, UINT32 Device, UINT32 Function, UINT32 Register) {
  UINT64 address = EFI_PCI_ADDRESS(Bus, Device, Function, 0);
  if (Register >= kPciHeaderSpaceSize) return address | (UINT64(Register) << 32);
  return address | Register;
}

// One function reached through its root bridge: the decoder's access.
struct RootBridgeFunction {
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *RootBridge;
  UINT32 Bus, Device, Function;
};

EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH WidthOf(UINT32 Bytes) {
  return Bytes == 1 ? EfiPciWidthUint8 : Bytes == 2 ? EfiPciWidthUint16 : EfiPciWidthUint32;
}
EFI_STATUS ReadFunction(void *Context, UINT32 Offset, UINT32 Width, UINTN Count, void *Buffer) {
  auto *f = static_cast<RootBridgeFunction *>(Context);
  return f->RootBridge->Pci.Read(f->RootBridge, WidthOf(Width), ConfigAddress(f->Bus, f->Device, f->Function, Offset),
                                 Count, Buffer);
}
EFI_STATUS WriteFunction(void *Context, UINT32 Offset, UINT32 Width, UINTN Count, const void *Buffer) {
  auto *f = static_cast<RootBridgeFunction *>(Context);
  return f->RootBridge->Pci.Write(f->RootBridge, WidthOf(Width), ConfigAddress(f->Bus, f->Device, f->Function, Offset),
                                  Count, const_cast<void *>(Buffer));
}

SHELL_STATUS ListFunctions(const EFI_HANDLE *Handles, UINTN Count) {
  BOOLEAN titled = FALSE;
  OwnedPool<BusRanges> ranges = AllocateOwned<BusRanges>(1);
  if (!ranges) {
    Print(Debug1Msg::STR_PCI_OUT_OF_MEMORY, kName);
    return SHELL_OUT_OF_RESOURCES;
  }
  for (UINTN h = 0; h < Count; h++) {
    EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *rootBridge = nullptr;
    if (EFI_ERROR(rt::gBS->HandleProtocol(Handles[h], &gPciRootBridgeIoGuid, reinterpret_cast<VOID **>(&rootBridge))) ||
        EFI_ERROR(ReadBusRanges(rootBridge, ranges.get()))) {
      Print(Debug1Msg::STR_PCI_HANDLE_CONFIG_ERROR, kName);
      return SHELL_NOT_FOUND;
    }
    for (UINTN r = 0; r < ranges->Count; r++) {
      for (UINT32 bus = ranges->Ranges[r].Minimum; bus <= ranges->Ranges[r].Maximum; bus++) {
        for (UINT32 device = 0; device < 32; device++) {
          for (UINT32 function = 0; function < 8; function++) {
            if (IsExecutionBreakPending()) return SHELL_ABORTED;
            UINT16 vendor = 0xFFFF;
            rootBridge->Pci.Read(rootBridge, EfiPciWidthUint16, ConfigAddress(bus, device, function, 0), 1, &vendor);
            if (vendor == 0xFFFF) {
              if (function == 0) break;
              continue;
            }
            if (!titled) {
              Print(Debug1Msg::STR_PCI_LIST_TITLE);
              titled = TRUE;
            }
            UINT32 header[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
            for (UINT32 i = 0; i < 4; i++) {
              rootBridge->Pci.Read(rootBridge, EfiPciWidthUint32, ConfigAddress(bus, device, function, 4 * i), 1,
                                   &header[i]);
            }
            const UINT8 *bytes = reinterpret_cast<const UINT8 *>(header);
            PciClassNames names = LookUpPciClass(bytes[0x0B], bytes[0x0A], bytes[0x09]);
            Print(Debug1Msg::STR_PCI_LIST_ADDRESS, rootBridge->SegmentNumber, bus, device, function);
            Print(Debug1Msg::STR_PCI_LIST_CLASS, names.BaseClass, names.SubClass);
            Print(Debug1Msg::STR_PCI_LIST_IDS, header[0] & 0xFFFF, header[0] >> 16, UINT32(bytes[0x09]));
            if (function == 0 && (bytes[0x0E] & 0x80) == 0) break;
          }
        }
      }
    }
  }
  return SHELL_SUCCESS;
}

// A hexadecimal argument no greater than Maximum; each failure is reported.
SHELL_STATUS ConvertHexArgument(const CHAR16 *Text, UINT64 Maximum, UINT64 *Value) {
  if (EFI_ERROR(ConvertTextToUint64(Text, Value, TRUE, TRUE))) {
    Print(Debug1Msg::STR_PCI_PARAM_NOT_HEX, kName, Text);
    return SHELL_INVALID_PARAMETER;
  }
  if (*Value > Maximum) {
    Print(Debug1Msg::STR_GEN_PARAM_INV, kName, Text);
    return SHELL_INVALID_PARAMETER;
  }
  return SHELL_SUCCESS;
}

// The first root bridge of Segment whose bus ranges hold Bus.
EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *FindRootBridge(const EFI_HANDLE *Handles, UINTN Count, UINT32 Segment,
                                                UINT32 Bus, BusRanges *Ranges) {
  for (UINTN h = 0; h < Count; h++) {
    EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *rootBridge = nullptr;
    if (EFI_ERROR(rt::gBS->HandleProtocol(Handles[h], &gPciRootBridgeIoGuid, reinterpret_cast<VOID **>(&rootBridge))) ||
        EFI_ERROR(ReadBusRanges(rootBridge, Ranges))) {
      return nullptr;
    }
    if (rootBridge->SegmentNumber != Segment) continue;
    for (UINTN r = 0; r < Ranges->Count; r++) {
      if (Ranges->Ranges[r].Minimum <= Bus && Bus <= Ranges->Ranges[r].Maximum) return rootBridge;
    }
  }
  return nullptr;
}

PciExtendedSelection ExtendedSelection(const ParsedArgs *Args) {
  if (!ArgsHasFlag(Args, u"-_e")) return {PciExtendedView::RawDump, 0};
  const CHAR16 *text = ArgsFlagValue(Args, u"-_e");
  UINT64 id = 0;
  if (text == nullptr || EFI_ERROR(ConvertTextToUint64(text, &id, TRUE, TRUE)) || id > 0xFFFF) {
    return {PciExtendedView::All, 0};
  }
  return {PciExtendedView::One, UINT16(id)};
}

SHELL_STATUS ShowFunction(const ParsedArgs *Args, const EFI_HANDLE *Handles, UINTN Count) {
  UINT64 segment = 0, bus = 0, device = 0, function = 0;
  const CHAR16 *segmentText = ArgsFlagValue(Args, u"-s");
  SHELL_STATUS checked = SHELL_SUCCESS;
  if (segmentText != nullptr) checked = ConvertHexArgument(segmentText, 0xFFFFFFFFu, &segment);
  if (checked == SHELL_SUCCESS) checked = ConvertHexArgument(ArgsPositional(Args, 1), 0xFF, &bus);
  if (checked == SHELL_SUCCESS) checked = ConvertHexArgument(ArgsPositional(Args, 2), 0x1F, &device);
  const CHAR16 *functionText = ArgsPositional(Args, 3);
  if (checked == SHELL_SUCCESS && functionText != nullptr) checked = ConvertHexArgument(functionText, 7, &function);
  if (checked != SHELL_SUCCESS) return checked;

  OwnedPool<BusRanges> ranges = AllocateOwned<BusRanges>(1);
  OwnedPool<UINT8> config = AllocateOwnedZero<UINT8>(kPciHeaderSpaceSize);
  if (!ranges || !config) {
    Print(Debug1Msg::STR_PCI_OUT_OF_MEMORY, kName);
    return SHELL_OUT_OF_RESOURCES;
  }
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *rootBridge = FindRootBridge(Handles, Count, UINT32(segment), UINT32(bus), ranges.get());
  if (rootBridge == nullptr) {
    Print(Debug1Msg::STR_PCI_NO_FIND, kName, UINT32(segment), UINT32(bus));
    return SHELL_NOT_FOUND;
  }
  RootBridgeFunction target = {rootBridge, UINT32(bus), UINT32(device), UINT32(function)};
  if (EFI_ERROR(ReadFunction(&target, 0, 1, kPciHeaderSpaceSize, config.get()))) {
    Print(Debug1Msg::STR_PCI_NO_CONFIG, kName);
    return SHELL_ACCESS_DENIED;
  }
  Print(Debug1Msg::STR_PCI_INFO, UINT32(segment), UINT32(bus), UINT32(device), UINT32(function), UINT32(segment),
        UINT32(bus), UINT32(device), UINT32(function));
  PrintHexDump(2, 0, 0x40, config.get());
  PrintFormatAt(-1, -1, u"\r\n");
  PrintHexDump(2, 0x40, kPciHeaderSpaceSize - 0x40, config.get() + 0x40);
  if (!ArgsHasFlag(Args, u"-i")) return SHELL_SUCCESS;
  PciConfigAccess access = {&target, ReadFunction, WriteFunction};
  return DecodePciConfigSpace(config.get(), access, ExtendedSelection(Args));
}

SHELL_STATUS RunPci(const ParsedArgs *Args) {
  UINTN positionals = ArgsCount(Args) - 1;
  if (positionals == 1) {
    Print(Debug1Msg::STR_GEN_TOO_FEW, kName);
    return SHELL_INVALID_PARAMETER;
  }
  if (positionals > 3) {
    Print(Debug1Msg::STR_GEN_TOO_MANY, kName);
    return SHELL_INVALID_PARAMETER;
  }
  if (ArgsHasFlag(Args, u"-s") && ArgsFlagValue(Args, u"-s") == nullptr) {
    Print(Debug1Msg::STR_GEN_NO_VALUE, kName, u"-s");
    return SHELL_INVALID_PARAMETER;
  }
  OwnedPool<EFI_HANDLE> handles;
  UINTN count = 0;
  EFI_STATUS status = LocateRootBridges(&handles, &count);
  if (status == EFI_OUT_OF_RESOURCES) {
    Print(Debug1Msg::STR_PCI_OUT_OF_MEMORY, kName);
    return SHELL_OUT_OF_RESOURCES;
  }
  if (EFI_ERROR(status)) {
    Print(Debug1Msg::STR_PCI_NO_ROOT_BRIDGE, kName);
    return SHELL_NOT_FOUND;
  }
  if (positionals == 0) return ListFunctions(handles.get(), count);
  return ShowFunction(Args, handles.get(), count);
}
}  // namespace

SHELL_STATUS ShellCommandRunPci(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kPci, Debug1Msg::STR_GEN_PROBLEM, RunPci);
}
