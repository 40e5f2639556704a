// Configuration-space dumps in the text form of `lspci -x`, `-xxx` and
// `-xxxx`: a line naming the function ("[DOMAIN:]BUS:DEV.FN text"), then
// lines "OFFSET: 16 hex bytes" from offset 0 in steps of 16, ending after
// 64, 256 or 4096 bytes. Blank lines and lines of other text between
// functions are ignored.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace emu::pci {

struct DumpedFunction {
  uint32_t Domain = 0;
  uint8_t Bus = 0, Device = 0, Function = 0;
  std::vector<uint8_t> Config;  // 64, 256 or 4096 bytes
  unsigned Line = 0;            // of the function's header line
};

// Parses text. false with "LINE: message" in error on the first fault (a
// hex line out of sequence or not 16 bytes, a function that ends at another
// size, a hex line before any function, a bad address).
bool ParseLspciDump(const std::string &text, std::vector<DumpedFunction> &out, std::string &error);

// The lspci text of one function: its header line ("BB:DD.F" or with a
// domain when it is not 0, then text) and its hex lines.
std::string FormatLspciFunction(const DumpedFunction &f, const std::string &text);

} // namespace emu::pci
