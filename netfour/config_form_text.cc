// Dotted-decimal address texts of the setup form.
#include "config_form_text.h"

namespace {
// Converts between dotted-decimal text and 32-bit addresses in host order. ParseAddressListText
// cuts a text at spaces and gives the words to ParseAddressText, with their length as the limit;
// FormatAddressText goes the other way. Nothing is kept between calls.
bool IsDigit(CHAR16 c) { return c >= u'0' && c <= u'9'; }
} // namespace

bool ParseAddressText(const CHAR16 *Text, UINTN Limit, UINT32 *Address) {
  if (!Text || !Address) return false;
  UINT32 value = 0, part = 0;
  UINTN parts = 0; // completed parts
  UINTN i = 0;
  for (; i < Limit && Text[i]; ++i) {
    CHAR16 c = Text[i];
    if (IsDigit(c)) {
      if (parts == 4) return false; // a fifth part
      part = part * 10 + (c - u'0');
      // Checked after each digit, so part stays at most 255 and cannot overflow.
      if (part > 255) return false;
    } else if (c == u'.') {
      if (parts == 4) return false;
      value = value << 8 | part;
      part = 0;
      ++parts;
      if (parts == 4) {
        // A dot may follow the fourth part; nothing may follow it.
        if (i + 1 < Limit && Text[i + 1]) return false;
        *Address = value;
        return true;
      }
    } else {
      return false;
    }
  }
  // Without a trailing dot, three dots must have been seen; an empty text fails here.
  if (parts != 3) return false;
  *Address = value << 8 | part;
  return true;
}

bool ParseAddressListText(const CHAR16 *Text, UINTN Limit, UINT32 *Out, UINTN Capacity, UINTN *Count) {
  if (!Text || !Count) return false;
  *Count = 0;
  UINTN i = 0;
  while (i < Limit && Text[i]) {
    if (Text[i] == u' ') {
      ++i;
      continue;
    }
    UINTN start = i;
    while (i < Limit && Text[i] && Text[i] != u' ') ++i;
    UINT32 a;
    if (!ParseAddressText(Text + start, i - start, &a)) return false;
    // On failure Out and *Count keep the words parsed so far.
    if (*Count == Capacity) return false;
    Out[(*Count)++] = a;
  }
  return true;
}

UINTN FormatAddressText(UINT32 Address, CHAR16 *Out, UINTN Capacity) {
  if (Capacity < 16) {
    if (Capacity) Out[0] = 0;
    return 0;
  }
  UINTN n = 0;
  for (int shift = 24; shift >= 0; shift -= 8) {
    UINT32 b = Address >> shift & 0xFF;
    if (b >= 100) Out[n++] = static_cast<CHAR16>(u'0' + b / 100);
    if (b >= 10) Out[n++] = static_cast<CHAR16>(u'0' + b / 10 % 10);
    Out[n++] = static_cast<CHAR16>(u'0' + b % 10);
    if (shift) Out[n++] = u'.';
  }
  Out[n] = 0;
  return n;
}
