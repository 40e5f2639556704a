// The PCI parts of app_pcismbios.
#pragma once

namespace app {

// Every root bridge (segment, device path, attributes, descriptors) and
// every function (location, path, IDs, BARs sized as the pci command sizes
// them, ROM, capability lists, attributes).
void ReportPci();
// Configuration-space and access rules checked on the machine's test
// endpoint (1B36:0005), one line per rule.
void CheckPciRules();
// Every function reachable through the root bridges in `lspci -xxxx` form
// between "--- lspci ---" and "--- end ---" lines.
void DumpPciConfig();

} // namespace app
