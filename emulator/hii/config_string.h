// HII configuration strings: the routing header (GUID=...&NAME=...&PATH=...),
// block names (OFFSET=...&WIDTH=...) and block values (...&VALUE=...), parsed
// strictly and bounds-checked. GUID is 32 hex digits, the GUID's bytes in
// memory order; NAME 4 hex digits per UCS-2 character; PATH 2 per device-path
// byte; OFFSET and WIDTH 1 to 16 hex digits (WIDTH not 0); VALUE exactly
// 2 x WIDTH hex digits, the block's bytes from the last to the first (the
// little-endian value written most significant digit first). Hex digits of
// either case are read; lower case is written.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "firmware/uefi_base.h"

namespace emu {

struct ConfigHeader {
  EFI_GUID Guid{};
  std::u16string Name;
  std::vector<uint8_t> Path;  // device-path bytes as given (not checked)
};

struct ConfigElement {
  std::u16string_view Text;  // the element's text in the input, without its '&'
  size_t At = 0;             // index of its first character in the input
  std::u16string Label;      // OFFSET for block elements, else the name
  uint64_t Offset = 0;       // block elements
  uint64_t Width = 0;
  bool HasValue = false;
  std::vector<uint8_t> Value;  // block byte order
  std::u16string_view Other;   // value text of a name/value element
  std::u16string_view OffsetText, WidthText;
};

// One <ConfigRequest>, <ConfigResp> or alternate response of a string.
struct ConfigSection {
  size_t At = 0;         // index of its 'G' (or of its first element without header)
  size_t End = 0;        // index just past it (the '&' of the next section or the end)
  bool HasHeader = false;
  ConfigHeader Header;
  size_t HeaderEnd = 0;  // index just past the PATH digits
  std::optional<uint16_t> AltCfg;
  size_t BodyAt = 0;     // index of the '&' before the first element (== End when none)
  std::vector<ConfigElement> Elements;
};

struct ConfigParseError {
  size_t At = 0;  // the most recent '&' before the fault, else the start
};

// Largest block a WIDTH may name (values are bounded by the string anyway).
inline constexpr uint64_t kMaxConfigWidth = 1U << 20;

// Splits a <MultiConfigRequest>/<MultiConfigResp> into sections at "&GUID=";
// each section must have a header. false and *error on the first fault.
bool ParseMultiConfig(std::u16string_view s, std::vector<ConfigSection> &out, ConfigParseError *error);
// One section at s[0]: header required unless headerOptional, then elements
// up to the end or to a following "&GUID=".
bool ParseConfigSection(std::u16string_view s, size_t at, bool headerOptional, ConfigSection &out,
                        ConfigParseError *error);

// Text forms.
std::u16string ConfigHeaderText(const ConfigHeader &h);
std::u16string HexBytesText(const uint8_t *bytes, size_t n);  // in the given order
std::u16string ValueText(const uint8_t *bytes, size_t n);     // last byte first
std::u16string HexNumberText(uint64_t v, int digits);         // zero-padded, lower case

// Length of a null-terminated UCS-2 string, at most max (max: not terminated).
size_t Ucs2Length(const char16_t *s, size_t max);
inline constexpr size_t kMaxConfigString = 1U << 24;

} // namespace emu
