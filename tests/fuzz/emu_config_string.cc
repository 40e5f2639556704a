// Fuzzes the HII configuration-string parser and the block conversions:
// the input (UCS-2) either parses or is refused with a position inside it;
// what BlockToConfig makes of a request parses back through ConfigToBlock
// to the same bytes; nothing is read outside the input or the block.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "emulator/hii/config_routing.h"
#include "emulator/hii/config_string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::u16string text(size / 2, u'\0');
  if (size / 2) memcpy(text.data(), data, size / 2 * 2);
  std::vector<emu::ConfigSection> sections;
  emu::ConfigParseError err;
  if (!emu::ParseMultiConfig(text, sections, &err) && err.At > text.size()) abort();
  for (const emu::ConfigSection &s : sections)
    if (s.At > s.End || s.End > text.size()) abort();

  std::vector<uint8_t> block(64);
  for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 7 + 1);
  std::u16string config;
  size_t progress = 0;
  if (emu::BlockToConfigText(text, block.data(), block.size(), config, progress) == EFI_SUCCESS) {
    std::vector<uint8_t> back(block.size(), 0);
    size_t n = back.size(), at = 0;
    if (emu::ConfigToBlockBytes(config, back.data(), n, at) != EFI_SUCCESS) abort();
    for (size_t i = 0; i < back.size(); ++i)
      if (back[i] && back[i] != block[i]) abort();
  } else if (progress > text.size()) {
    abort();
  }
  std::vector<uint8_t> small(8, 0);
  size_t n = small.size(), at = 0;
  EFI_STATUS s = emu::ConfigToBlockBytes(text, small.data(), n, at);
  if (s == EFI_SUCCESS && n >= small.size()) abort();
  if (at > text.size()) abort();
  return 0;
}
