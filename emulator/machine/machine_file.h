// Machine files (the INI-like text format of docs/machine.md) and the quick
// command-line options that change a machine without a file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "emulator/machine/machine.h"
#include "emulator/machine/machine_values.h"

namespace emu {

// Reads the machine file at path on top of m (start from Machine{}, the
// built-in default). Relative host paths in the file are taken from the
// file's directory. false and "file:line: message" in error on the first
// fault (m may then be partly changed).
bool LoadMachineFile(const std::string &path, Machine &m, std::string &error);
// The same for text already in memory; baseDir resolves relative paths,
// origin names the text in messages.
bool ParseMachineText(const std::string &text, const std::string &baseDir,
                      const std::string &origin, Machine &m, std::string &error);

// The value forms of machine files for the section parsers of other
// subsystems (bool, size and the others in machine_values.h): a number
// (decimal or 0x, any size), and the [variable] value kinds (string:,
// wstring:, hex:, uint8:/uint16:/uint32:, devpath:).
bool ParseMachineNumber(const std::string &v, uint64_t &out);
bool ParseMachineValue(const std::string &v, std::vector<uint8_t> &data, std::string &error);

// Applies one quick option: "--volume" with "DIR" or "DIR:ro" (appended to
// m.Volumes: FS0:, FS1:, ... in the order given), "--vars" with a store
// file, "--virtual-clock" (value ignored). false and a message for another
// option or a bad value.
bool ApplyQuickOption(const std::string &option, const std::string &value, Machine &m,
                      std::string &error);

// Completes a machine before use: the default variable store file when none
// is set (DefaultVariableStorePath). Call after the file and quick options.
void FinishMachine(Machine &m);

// Checks the host side of what the machine names, before the firmware is
// built: every volume's directory exists and can be read, every disk image
// is a regular file at least one block long that can be opened as the disk
// needs (read-write unless read-only), and the variable store file, when it
// exists, is a regular file. false and "ORIGIN: volume directory DIR:
// reason" (or "disk image FILE", "variable store FILE") on the first fault;
// main ends with the machine-error status then.
bool CheckMachineHostFiles(const Machine &m, std::string &error);

// build/vars/default.vars next to the emulator's build directory (the
// directory above the one holding the uefi-emu executable); never a path in
// the user's home.
std::string DefaultVariableStorePath();

} // namespace emu
