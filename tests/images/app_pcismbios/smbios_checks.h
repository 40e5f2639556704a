// The SMBIOS parts of app_pcismbios.
#pragma once

namespace app {

// Both entry points (anchor, version, checksums, table) and each structure
// of the table: type, handle, length, strings.
void ReportSmbios();
// Each entry point and its table in dmidecode's --dump-bin form (entry
// point at 0 with its table address 0x20, the table at 0x20), as hex lines
// between "--- smbios3 ---" (or "--- smbios ---") and "--- end ---".
void DumpSmbios();

} // namespace app
