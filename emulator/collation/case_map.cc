// Case mapping tables as ranges and alternating pairs.
#include "emulator/collation/case_map.h"

namespace emu {
namespace {

// Latin Extended-A: pairs (upper even, lower odd) except two odd-based runs.
bool IsExtAUpperFirst(char16_t c) {
  return (c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177);
}
bool IsExtALowerFirst(char16_t c) {  // pairs (upper odd, lower even)
  // Here the parity is reversed: 0x139 is upper case and 0x13A its lower case. 0x138, 0x149 and
  // 0x178 lie in neither range, so no parity rule touches them.
  return (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
}

} // namespace

char16_t ToUpperChar(char16_t c) {
  if (c < 0x80) return c >= u'a' && c <= u'z' ? char16_t(c - 0x20) : c;
  // 0xF7 is the division sign, in the middle of the letters but without case.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return char16_t(c - 0x20);
  // The upper case of 0xFF lies outside Latin-1, so the fixed offset of 0x20 cannot reach it.
  if (c == 0xFF) return 0x178;
  // Clearing the low bit gives the upper case: 0x101 becomes 0x100, and 0x100 stays.
  if (IsExtAUpperFirst(c)) return (c & 1) ? char16_t(c - 1) : c;
  if (IsExtALowerFirst(c)) return (c & 1) ? c : char16_t(c - 1);
  // Final sigma, 0x3C2, is left alone: the offset would give 0x3A2, which is no letter.
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return char16_t(c - 0x20);
  if (c >= 0x430 && c <= 0x44F) return char16_t(c - 0x20);
  // This Cyrillic row sits 0x50 above its capitals: 0x451 becomes 0x401.
  if (c >= 0x450 && c <= 0x45F) return char16_t(c - 0x50);
  return c;
}

char16_t ToLowerChar(char16_t c) {
  if (c < 0x80) return c >= u'A' && c <= u'Z' ? char16_t(c + 0x20) : c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return char16_t(c + 0x20);
  if (c == 0x178) return 0xFF;
  if (IsExtAUpperFirst(c)) return (c & 1) ? c : char16_t(c + 1);
  if (IsExtALowerFirst(c)) return (c & 1) ? char16_t(c + 1) : c;
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return char16_t(c + 0x20);
  if (c >= 0x410 && c <= 0x42F) return char16_t(c + 0x20);
  if (c >= 0x400 && c <= 0x40F) return char16_t(c + 0x50);
  return c;
}

} // namespace emu
