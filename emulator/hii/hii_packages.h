// HII package lists in the database's own form: string packages decoded into
// tables of strings by id, every other package kept as its bytes after its
// length (and for forms, device paths and GUID packages, its inner format)
// has been checked. Decoding never reads outside the given bytes.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "firmware/hii.h"

namespace emu {

struct HiiStringPackage {
  std::string Languages;            // the header's Language field: "primary;secondary;..."
  uint8_t LanguageWindow[32] = {};  // kept as given
  EFI_STRING_ID LanguageName = 0;
  // Strings[id - 1]; an absent entry is a skipped or reserved id.
  std::vector<std::optional<std::u16string>> Strings;

  std::string_view Primary() const {
    return std::string_view(Languages).substr(0, Languages.find(';'));
  }
  std::string_view Secondary() const {
    size_t semi = Languages.find(';');
    return semi == std::string::npos ? std::string_view() : std::string_view(Languages).substr(semi + 1);
  }
};

struct HiiPackage {
  uint8_t Type = 0;
  std::vector<uint8_t> Bytes;              // whole package (not used for strings)
  std::optional<HiiStringPackage> Strings; // set for EFI_HII_PACKAGE_STRINGS
  EFI_GUID Guid{};                         // GUID packages: their GUID
};

struct HiiPackageList {
  EFI_GUID Guid{};
  std::vector<HiiPackage> Packages;        // in order, without the end package
};

// Largest package list accepted.
inline constexpr size_t kMaxHiiPackageListSize = 16U << 20;

// Decodes a package list of size bytes (size bounds the list's own length
// field). EFI_INVALID_PARAMETER for any malformed length, block or header.
EFI_STATUS DecodeHiiPackageList(const uint8_t *data, size_t size, HiiPackageList &out);
// Decodes one package (header included) of exactly size bytes.
EFI_STATUS DecodeHiiPackage(const uint8_t *data, size_t size, HiiPackage &out);
// The standard byte form of a list (string packages re-encoded with UCS-2
// and skip blocks), ending with an end package.
std::vector<uint8_t> EncodeHiiPackageList(const HiiPackageList &list);
std::vector<uint8_t> EncodeHiiPackage(const HiiPackage &p);

// Case-insensitive comparison of language tags.
bool SameLanguage(std::string_view a, std::string_view b);

} // namespace emu
