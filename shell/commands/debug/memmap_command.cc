// memmap: the firmware's memory map, one line per descriptor, and the
// pages and bytes of each memory type.
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "shell/commands/debug/memory_map.h"
#include "shell/core/command_handlers.h"
#include "shell/services/command_run.h"
#include "shell/services/messages.h"

namespace {
const ArgTableEntry kMemmapFlags[] = {{u"-sfo", KindSwitch}, {nullptr, KindEnd}};
constexpr const CHAR16 *kName = u"memmap";
constexpr CommandSpec kMemmap = {.Name = kName, .Flags = kMemmapFlags};

struct MemoryTypeName {
  const CHAR16 *Normal;
  const CHAR16 *Sfo;
  bool Counted;  // part of Total Memory
};
// By EFI_MEMORY_TYPE value; types past the table are skipped.
constexpr MemoryTypeName kTypes[] = {
    {u"Reserved", u"Reserved", false},
    {u"LoaderCode", u"LoaderCode", true},
    {u"LoaderData", u"LoaderData", true},
    {u"BS_Code", u"BootServiceCode", true},
    {u"BS_Data", u"BootServiceData", true},
    {u"RT_Code", u"RuntimeCode", true},
    {u"RT_Data", u"RuntimeData", true},
    {u"Available", u"Available", true},
    {u"Unusable", u"UnusableMemory", false},
    {u"ACPI_Recl", u"ACPIReclaimMemory", true},
    {u"ACPI_NVS", u"ACPIMemoryNVS", true},
    {u"MMIO", u"MemoryMappedIO", false},
    {u"MMIO_Port", u"MemoryMappedIOPortSpace", false},
    {u"PalCode", u"PalCode", true},
    {u"Persistent", u"Persistent", true},
};
constexpr UINTN kTypeCount = sizeof(kTypes) / sizeof(kTypes[0]);
enum : UINT32 {
  kReserved, kLoaderCode, kLoaderData, kBsCode, kBsData, kRtCode, kRtData, kAvailable, kUnusable,
  kAcpiReclaim, kAcpiNvs, kMmio, kMmioPort, kPalCode, kPersistent,
};

SHELL_STATUS RunMemmap(const ParsedArgs *Args) {
  if (ArgsCount(Args) > 1) {
    Print(Debug1Msg::STR_GEN_TOO_MANY, kName);
    return SHELL_INVALID_PARAMETER;
  }
  bool sfo = ArgsHasFlag(Args, u"-sfo");
  OwnedPool<UINT8> map;
  UINTN mapSize = 0;
  UINTN descriptorSize = 0;
  if (!ReadMemoryMap(&map, &mapSize, &descriptorSize)) {
    Print(Debug1Msg::STR_MEMMAP_GET_FAILED, kName);
    return SHELL_ACCESS_DENIED;
  }
  if (sfo)
    Print(Debug1Msg::STR_GEN_SFO_HEADER, kName);
  else
    Print(Debug1Msg::STR_MEMMAP_LIST_HEADER);
  UINT64 pages[kTypeCount] = {};
  UINT64 totalPages = 0;
  for (UINTN offset = 0; offset + sizeof(EFI_MEMORY_DESCRIPTOR) <= mapSize; offset += descriptorSize) {
    const auto *descriptor = reinterpret_cast<const EFI_MEMORY_DESCRIPTOR *>(map.get() + offset);
    if (descriptor->Type >= kTypeCount) continue;
    const MemoryTypeName &type = kTypes[descriptor->Type];
    UINT64 count = descriptor->NumberOfPages;
    UINT64 end = descriptor->PhysicalStart + count * EFI_PAGE_SIZE - 1;
    if (sfo)
      Print(Debug1Msg::STR_MEMMAP_LIST_ITEM_SFO, type.Sfo, descriptor->PhysicalStart, end, count,
            descriptor->Attribute);
    else
      Print(Debug1Msg::STR_MEMMAP_LIST_ITEM, type.Normal, descriptor->PhysicalStart, end, count,
            descriptor->Attribute);
    pages[descriptor->Type] += count;
    if (type.Counted) totalPages += count;
  }
  auto bytes = [&](UINT32 Type) { return pages[Type] * EFI_PAGE_SIZE; };
  UINT64 totalBytes = totalPages * EFI_PAGE_SIZE;
  if (sfo) {
    Print(Debug1Msg::STR_MEMMAP_LIST_SUMM_SFO, totalBytes, bytes(kReserved), bytes(kBsCode), bytes(kBsData),
          bytes(kRtCode), bytes(kRtData), bytes(kLoaderCode), bytes(kLoaderData), bytes(kAvailable),
          bytes(kMmio), bytes(kMmioPort), bytes(kUnusable), bytes(kAcpiReclaim), bytes(kAcpiNvs),
          bytes(kPalCode), bytes(kPersistent));
    return SHELL_SUCCESS;
  }
  Print(Debug1Msg::STR_MEMMAP_LIST_SUMM, pages[kReserved], bytes(kReserved), pages[kLoaderCode],
        bytes(kLoaderCode), pages[kLoaderData], bytes(kLoaderData), pages[kBsCode], bytes(kBsCode),
        pages[kBsData], bytes(kBsData), pages[kRtCode], bytes(kRtCode), pages[kRtData], bytes(kRtData),
        pages[kAcpiReclaim], bytes(kAcpiReclaim), pages[kAcpiNvs], bytes(kAcpiNvs), pages[kMmio],
        bytes(kMmio), pages[kMmioPort], bytes(kMmioPort), pages[kPalCode], bytes(kPalCode),
        pages[kAvailable], bytes(kAvailable), pages[kPersistent], bytes(kPersistent),
        totalBytes / 0x100000, totalBytes);
  return SHELL_SUCCESS;
}
}  // namespace

SHELL_STATUS ShellCommandRunMemmap(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kMemmap, Debug1Msg::STR_GEN_PROBLEM, RunMemmap);
}
