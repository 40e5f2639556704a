// app_pcismbios: shows the firmware's PCI root bridges, PCI functions and
// SMBIOS tables for the emulator's system test. Load options: none (report
// and rule checks), "lspci" (the configuration spaces in lspci -xxxx form),
// "smbios" (the SMBIOS tables as dmidecode dumps), "report" (the report
// alone, for machines without the built-in devices).
#include "firmware/loaded_image.h"
#include "output.h"
#include "pci_checks.h"
#include "smbios_checks.h"

namespace {

EFI_GUID gLoadedImageGuid = EFI_LOADED_IMAGE_PROTOCOL_GUID;

// The first word of the load options after the image name.
bool Mode(const CHAR16 *word) {
  VOID *p = nullptr;
  if (EFI_ERROR(rt::gBS->HandleProtocol(rt::gImageHandle, &gLoadedImageGuid, &p))) return false;
  auto *li = static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(p);
  if (!li->LoadOptions) return false;
  auto *s = static_cast<const CHAR16 *>(li->LoadOptions);
  UINTN n = li->LoadOptionsSize / 2, i = 0;
  while (i < n && s[i] && s[i] != u' ') ++i;
  while (i < n && s[i] == u' ') ++i;
  UINTN k = 0;
  while (word[k] && i + k < n && s[i + k] == word[k]) ++k;
  return !word[k] && (i + k == n || s[i + k] == 0 || s[i + k] == u' ');
}

} // namespace

EFI_STATUS ImageMain(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  if (Mode(u"lspci")) {
    app::DumpPciConfig();
  } else if (Mode(u"smbios")) {
    app::DumpSmbios();
  } else {
    app::ReportPci();
    if (!Mode(u"report")) app::CheckPciRules();
    app::ReportSmbios();
  }
  return EFI_SUCCESS;
}
