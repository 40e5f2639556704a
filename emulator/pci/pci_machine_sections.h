// The [pci], [pci-root-bridge] and [pci-function] sections of machine files
// (docs/machine.md), called by the machine-file parser.
#pragma once
#include <string>

#include "emulator/machine/machine.h"

namespace emu {

// Whether section is one of these; a repeatable one appends its element
// (origin "FILE:LINE" of the header).
bool IsPciSection(const std::string &section);
void BeginPciSection(const std::string &section, const std::string &origin, Machine &m);
// One key of the current section. false and a message on an unknown key or
// a bad value (a dump file that cannot be read or parsed: its own
// "DUMP:LINE: message").
bool ApplyPciKey(const std::string &section, const std::string &key, const std::string &value,
                 const std::string &baseDir, Machine &m, std::string &error);
// After the last line: every function has an address; message names the
// section.
bool FinishPciSections(const Machine &m, std::string &error);

} // namespace emu
