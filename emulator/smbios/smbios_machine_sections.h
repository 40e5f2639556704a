// The [smbios] and [smbios-structure] sections of machine files
// (docs/machine.md), called by the machine-file parser.
#pragma once
#include <string>

#include "emulator/machine/machine.h"

namespace emu {

bool IsSmbiosSection(const std::string &section);
// [smbios-structure] appends a structure (origin "FILE:LINE" of the header).
void BeginSmbiosSection(const std::string &section, const std::string &origin, Machine &m);
// One key. Dump files are read here: a bad one is refused with its reason.
bool ApplySmbiosKey(const std::string &section, const std::string &key, const std::string &value,
                    const std::string &baseDir, Machine &m, std::string &error);
// After the last line: entry-point and table come together; a replayed
// table takes no structures.
bool FinishSmbiosSections(Machine &m, std::string &error);

} // namespace emu
