// Simple (one-to-one) case mapping of UCS-2 characters: ASCII, Latin-1,
// Latin Extended-A, Greek and Cyrillic. Shared by the collation protocols
// and the host volumes' case-insensitive name lookup.
#pragma once

namespace emu {

char16_t ToUpperChar(char16_t c);
char16_t ToLowerChar(char16_t c);

} // namespace emu
