// dmem: dumps system memory (or memory-mapped I/O through the PCI root
// bridge); by default the System Table with the addresses of its tables.
#include "firmware/config_tables.h"
#include "firmware/pci_root_bridge_io.h"
#include "firmware/runtime/image.h"
#include "shell/services/guids.h"
#include "firmware/runtime/owned_pool.h"
#include "shell/commands/debug/memory_map.h"
#include "shell/core/command_handlers.h"
#include "shell/services/command_run.h"
#include "shell/services/format.h"
#include "shell/services/messages.h"
#include "shell/services/text_util.h"

namespace {
const ArgTableEntry kDmemFlags[] = {{u"-mmio", KindSwitch}, {nullptr, KindEnd}};
constexpr const CHAR16 *kName = u"dmem";
constexpr CommandSpec kDmem = {.Name = kName, .Flags = kDmemFlags};
constexpr UINT64 kDefaultSize = 0x200;

UINT64 Address(const void *Pointer) { return reinterpret_cast<UINTN>(Pointer); }

void PrintSystemTableSummary() {
  static const EFI_GUID kAcpi20 = EFI_ACPI_20_TABLE_GUID;
  static const EFI_GUID kAcpi10 = ACPI_10_TABLE_GUID;
  static const EFI_GUID kSal = SAL_SYSTEM_TABLE_GUID;
  static const EFI_GUID kSmbios = SMBIOS_TABLE_GUID;
  static const EFI_GUID kSmbios3 = SMBIOS3_TABLE_GUID;
  static const EFI_GUID kMps = MPS_TABLE_GUID;
  UINT64 acpi20 = 0, acpi10 = 0, sal = 0, smbios = 0, mps = 0;
  const EFI_SYSTEM_TABLE *st = rt::gST;
  for (UINTN i = 0; st->ConfigurationTable && i < st->NumberOfTableEntries; ++i) {
    const EFI_CONFIGURATION_TABLE &entry = st->ConfigurationTable[i];
    UINT64 table = Address(entry.VendorTable);
    if (entry.VendorGuid == kAcpi20) acpi20 = table;
    if (entry.VendorGuid == kAcpi10) acpi10 = table;
    if (entry.VendorGuid == kSal) sal = table;
    if (entry.VendorGuid == kSmbios || entry.VendorGuid == kSmbios3) smbios = table;
    if (entry.VendorGuid == kMps) mps = table;
  }
  Print(Debug1Msg::STR_DMEM_SYSTEM_TABLE, Address(st), st->Hdr.HeaderSize, st->Hdr.Revision, Address(st->ConIn),
        Address(st->ConOut), Address(st->StdErr), Address(st->RuntimeServices), Address(st->BootServices), sal,
        acpi10, acpi20, mps, smbios);
}

SHELL_STATUS DumpMmio(UINT64 Start, UINT64 Size) {
  VOID *found = nullptr;
  if (EFI_ERROR(rt::gBS->LocateProtocol(&gPciRootBridgeIoGuid, nullptr, &found)) || !found) {
    Print(Debug1Msg::STR_DMEM_NO_ROOT_BRIDGE, kName);
    return SHELL_NOT_FOUND;
  }
  auto *bridge = static_cast<EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *>(found);
  OwnedPool<UINT8> buffer = AllocateOwned<UINT8>(static_cast<UINTN>(Size));
  if (!buffer) return SHELL_OUT_OF_RESOURCES;
  if (EFI_ERROR(bridge->Mem.Read(bridge, EfiPciWidthUint8, Start, static_cast<UINTN>(Size), buffer.get()))) {
    Print(Debug1Msg::STR_DMEM_MMIO_FAIL, kName);
    return SHELL_NOT_FOUND;
  }
  Print(Debug1Msg::STR_DMEM_MMIO_HEADER, Start, Size);
  PrintHexDump(2, static_cast<UINTN>(Start), static_cast<UINTN>(Size), buffer.get());
  return SHELL_SUCCESS;
}

bool HexArgument(const CHAR16 *Text, UINT64 *Value) {
  if (IsValidNumberText(Text, TRUE) && !EFI_ERROR(ConvertTextToUint64(Text, Value, TRUE, FALSE))) return true;
  Print(Debug1Msg::STR_GEN_PARAM_INV, kName, Text);
  return false;
}

SHELL_STATUS RunDmem(const ParsedArgs *Args) {
  UINTN count = ArgsCount(Args);
  if (count > 3) {
    Print(Debug1Msg::STR_GEN_TOO_MANY, kName);
    return SHELL_INVALID_PARAMETER;
  }
  UINT64 start = Address(rt::gST);
  UINT64 size = kDefaultSize;
  if (count >= 2 && !HexArgument(ArgsPositional(Args, 1), &start)) return SHELL_INVALID_PARAMETER;
  if (count >= 3 && !HexArgument(ArgsPositional(Args, 2), &size)) return SHELL_INVALID_PARAMETER;
  if (size == 0) return SHELL_SUCCESS;
  // The System Table itself is always readable, even where the firmware
  // keeps it outside its memory map: the default dump is cut to it then.
  bool inSystemTable = start >= Address(rt::gST) && size <= sizeof(EFI_SYSTEM_TABLE) &&
                       start - Address(rt::gST) <= sizeof(EFI_SYSTEM_TABLE) - size;
  if (count < 2 && !IsRangeInMemoryMap(start, size)) {
    size = rt::gST->Hdr.HeaderSize <= sizeof(EFI_SYSTEM_TABLE) ? rt::gST->Hdr.HeaderSize : sizeof(EFI_SYSTEM_TABLE);
    inSystemTable = true;
  }
  // A range that wraps, or (for memory) leaves the firmware's memory map,
  // is refused instead of read.
  if (start + (size - 1) < start ||
      (!ArgsHasFlag(Args, u"-mmio") && !inSystemTable && !IsRangeInMemoryMap(start, size))) {
    Print(Debug1Msg::STR_DMEM_OUT_OF_MAP, kName, start, start + (size - 1));
    return SHELL_INVALID_PARAMETER;
  }
  if (ArgsHasFlag(Args, u"-mmio")) return DumpMmio(start, size);
  Print(Debug1Msg::STR_DMEM_HEADER, start, size);
  PrintHexDump(2, static_cast<UINTN>(start), static_cast<UINTN>(size), reinterpret_cast<const void *>(start));
  if (start == Address(rt::gST)) PrintSystemTableSummary();
  return SHELL_SUCCESS;
}
}  // namespace

SHELL_STATUS ShellCommandRunDmem(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kDmem, Debug1Msg::STR_GEN_PROBLEM, RunDmem);
}
