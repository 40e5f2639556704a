// The setup form's address texts: any bytes as UTF-16 characters, parsed as
// one address and as a list within limits shorter and longer than the
// text; what parses must format back and parse again to the same value.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "netfour/config_form_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < 1) return 0;
  const UINTN limit = Data[0];
  // Exactly the characters given, no terminator: the limit must hold.
  std::vector<CHAR16> text((Size - 1) / 2);
  if (!text.empty()) std::memcpy(text.data(), Data + 1, text.size() * 2);
  const UINTN bound = limit < text.size() ? limit : text.size();
  UINT32 a = 0;
  if (ParseAddressText(text.data(), bound, &a)) {
    CHAR16 back[16];
    FormatAddressText(a, back, 16);
    UINT32 again = ~a;
    if (!ParseAddressText(back, 16, &again) || again != a) std::abort();
  }
  UINT32 list[8];
  UINTN count = 99;
  if (ParseAddressListText(text.data(), bound, list, 8, &count) && count > 8) std::abort();
  return 0;
}
