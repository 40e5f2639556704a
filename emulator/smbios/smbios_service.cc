// Publishing the SMBIOS tables.
#include "emulator/smbios/smbios_service.h"

#include <cstring>

#include "emulator/core/firmware.h"
#include "emulator/smbios/smbios_table.h"
#include "firmware/config_tables.h"

namespace emu {
namespace {

EFI_GUID gSmbiosGuid = SMBIOS_TABLE_GUID;
EFI_GUID gSmbios3Guid = SMBIOS3_TABLE_GUID;

struct Published {
  EFI_PHYSICAL_ADDRESS Pages = 0;
  UINTN PageCount = 0;
  bool Has32 = false, Has64 = false;
};
Published gPublished;

} // namespace

EFI_STATUS StartSmbios(const Machine &m, std::string &error) {
  StopSmbios();
  const SmbiosDesc &d = m.Smbios;
  std::vector<uint8_t> table, ep32, ep64;
  smbios::TableFacts facts;
  bool replay = !d.DumpTable.empty();
  if (replay) {
    table = d.DumpTable;
  } else {
    std::vector<SmbiosStructureDesc> all;
    if (d.DefaultStructures) all = smbios::DefaultStructures(m.FirmwareVendor, m.FirmwareRevision, m.MemoryMiB);
    all.insert(all.end(), d.Structures.begin(), d.Structures.end());
    if (!smbios::BuildTable(all, table, facts, error)) return EFI_INVALID_PARAMETER;
  }
  // One page range: the two entry points (32 bytes each), then the table.
  size_t bytes = 0x40 + table.size();
  UINTN pages = (bytes + 4095) / 4096;
  EFI_PHYSICAL_ADDRESS base = 0;
  EFI_STATUS s = BootServices()->AllocatePages(AllocateAnyPages, EfiRuntimeServicesData, pages, &base);
  if (EFI_ERROR(s)) return error = "no memory for the SMBIOS tables", s;
  uint8_t *p = reinterpret_cast<uint8_t *>(uintptr_t(base));
  memset(p, 0, pages * 4096);
  uint64_t tableAddress = base + 0x40;
  memcpy(p + 0x40, table.data(), table.size());
  if (replay) {
    std::vector<uint8_t> ep = d.DumpEntryPoint;
    bool is64 = ep.size() >= 5 && memcmp(ep.data(), "_SM3_", 5) == 0;
    if (smbios::RelocateEntryPoint(ep, tableAddress) && ep.size() <= 0x20) (is64 ? ep64 : ep32) = ep;
  } else {
    if (d.EntryPoint32 && tableAddress <= 0xFFFFFFFFu)
      ep32 = smbios::EntryPoint32(d.Major, d.Minor, uint32_t(tableAddress), uint16_t(table.size()), facts);
    if (d.EntryPoint64) ep64 = smbios::EntryPoint64(d.Major, d.Minor, 0, tableAddress, uint32_t(table.size()));
  }
  if (!ep32.empty()) memcpy(p, ep32.data(), ep32.size());
  if (!ep64.empty()) memcpy(p + 0x20, ep64.data(), ep64.size());
  gPublished = Published{base, pages, !ep32.empty(), !ep64.empty()};
  if (gPublished.Has32) BootServices()->InstallConfigurationTable(&gSmbiosGuid, p);
  if (gPublished.Has64) BootServices()->InstallConfigurationTable(&gSmbios3Guid, p + 0x20);
  return EFI_SUCCESS;
}

void StopSmbios() {
  if (!gPublished.Pages) return;
  if (FirmwareIsUp()) {
    if (gPublished.Has32) BootServices()->InstallConfigurationTable(&gSmbiosGuid, nullptr);
    if (gPublished.Has64) BootServices()->InstallConfigurationTable(&gSmbios3Guid, nullptr);
    BootServices()->FreePages(gPublished.Pages, gPublished.PageCount);
  }
  gPublished = Published{};
}

} // namespace emu
