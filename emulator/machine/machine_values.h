// Value forms of machine files (docs/machine.md) for the section parsers
// that live with their subsystems: numbers, sizes, booleans, ranges, hex
// byte strings and files named relative to the machine file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace emu {

// Decimal or 0x hexadecimal, at most max.
bool ParseMachineNumber(const std::string &v, uint64_t max, uint64_t &out);
// A number of bytes with an optional K, M or G suffix (powers of 1024).
bool ParseMachineSize(const std::string &v, uint64_t &out);
// yes/no, true/false, on/off, 1/0.
bool ParseMachineBool(const std::string &v, bool &out);
// "LOW-HIGH" (numbers, LOW <= HIGH).
bool ParseMachineRange(const std::string &v, uint64_t &low, uint64_t &high);
// Hex digit pairs, blanks between them allowed ("0a 0b0c"); not empty.
bool ParseMachineHexBytes(const std::string &v, std::vector<uint8_t> &out);
// Comma-separated items, each trimmed; empty items dropped.
std::vector<std::string> SplitMachineList(const std::string &v);
// A host path given in a machine file: relative paths are taken from baseDir.
std::string ResolveMachinePath(const std::string &baseDir, const std::string &path);

} // namespace emu
