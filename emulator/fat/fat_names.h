// FAT names: 8.3 short names as stored (11 bytes, space padded), VFAT long
// names (UCS-2 in 13-character slots tied to their short entry by a
// checksum), the short name made for a new long name (basis name plus a
// ~N tail), and the case-insensitive comparison FAT lookups use.
#pragma once
#include <cstdint>
#include <string>

namespace emu::fat {

inline constexpr size_t kMaxLongName = 255;
inline constexpr size_t kLfnChars = 13;  // characters per long-name slot

// The checksum of a short name that every long-name slot of it carries.
uint8_t ShortNameChecksum(const uint8_t name[11]);

// A long name as given to Open or SetInfo, checked: 1 to 255 characters, no
// control characters or " * / : < > ? \ |; trailing spaces and periods are
// dropped (as FAT drivers do), and what is left may not be empty, "." or
// "..". False when the name cannot be held.
bool CleanLongName(const std::u16string &in, std::u16string &out);

// Whether name is stored as a short entry alone: an 8.3 name in upper case
// of the short-name characters. Fills the 11 stored bytes when it is.
bool ExactShortName(const std::u16string &name, uint8_t out[11]);

// The basis of the short name made for a long name (upper case, invalid
// characters as '_', base cut to 8 and extension to 3), as stored.
void ShortNameBasis(const std::u16string &name, uint8_t out[11]);
// The basis with the numeric tail ~n (1 <= n <= 999999) in its base.
void ApplyNumericTail(const uint8_t basis[11], uint32_t n, uint8_t out[11]);

// The text of a stored short name ("NAME.EXT"); the case flags of the
// entry (kLowerBase, kLowerExt) make those parts lower case. Bytes of 0x80
// and up are taken as Latin-1.
inline constexpr uint8_t kLowerBase = 0x08, kLowerExt = 0x10;
std::u16string ShortNameText(const uint8_t name[11], uint8_t caseFlags);

// Upper case of a character for comparisons (ASCII and Latin-1 letters).
char16_t FoldChar(char16_t c);
bool NamesMatch(const std::u16string &a, const std::u16string &b);

} // namespace emu::fat
