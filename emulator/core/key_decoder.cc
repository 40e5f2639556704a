// Key decoding: UTF-8, control bytes and the ESC sequences of common
// terminals (xterm, VT220, the Linux console).
#include "emulator/core/key_decoder.h"

namespace emu {
namespace {

// Overwrites all four fields it touches on each call, so a key struct reused by the caller keeps
// no modifier or scan code from the key before. The VALID bits are set even when shift is 0, which
// says that the modifier state is known and empty.
void Plain(EFI_KEY_DATA &k, CHAR16 c, UINT16 scan = SCAN_NULL, UINT32 shift = 0) {
  k.Key.UnicodeChar = c;
  k.Key.ScanCode = scan;
  k.KeyState.KeyShiftState = EFI_SHIFT_STATE_VALID | shift;
  k.KeyState.KeyToggleState = EFI_TOGGLE_STATE_VALID;
}

// xterm modifier parameter (1 + bits: shift 1, alt 2, ctrl 4).
UINT32 Modifiers(int param) {
  // 0 (absent) and 1 both mean no modifier. For example, 6 gives m = 5, which is shift plus ctrl;
  // bits above 4 are ignored.
  if (param < 2) return 0;
  int m = param - 1;
  UINT32 s = 0;
  if (m & 1) s |= EFI_LEFT_SHIFT_PRESSED;
  if (m & 2) s |= EFI_LEFT_ALT_PRESSED;
  if (m & 4) s |= EFI_LEFT_CONTROL_PRESSED;
  return s;
}

UINT16 TildeKey(int n) {
  switch (n) {
  case 1: case 7: return SCAN_HOME;
  case 2: return SCAN_INSERT;
  case 3: return SCAN_DELETE;
  case 4: case 8: return SCAN_END;
  case 5: return SCAN_PAGE_UP;
  case 6: return SCAN_PAGE_DOWN;
  case 11: return SCAN_F1;
  case 12: return SCAN_F2;
  case 13: return SCAN_F3;
  case 14: return SCAN_F4;
  case 15: return SCAN_F5;
  case 17: return SCAN_F6;
  case 18: return SCAN_F7;
  case 19: return SCAN_F8;
  case 20: return SCAN_F9;
  case 21: return SCAN_F10;
  case 23: return SCAN_F11;
  case 24: return SCAN_F12;
  default: return SCAN_NULL;
  }
}

// Serves both the ESC [ and the ESC O forms, so ESC [ A and ESC O A both give Up.
UINT16 LetterKey(char c) {
  switch (c) {
  case 'A': return SCAN_UP;
  case 'B': return SCAN_DOWN;
  case 'C': return SCAN_RIGHT;
  case 'D': return SCAN_LEFT;
  case 'H': return SCAN_HOME;
  case 'F': return SCAN_END;
  case 'P': return SCAN_F1;
  case 'Q': return SCAN_F2;
  case 'R': return SCAN_F3;
  case 'S': return SCAN_F4;
  default: return SCAN_NULL;
  }
}

// Needs b[0] to be the ESC. NeedMore leaves b as it was, so the next call scans again from the
// ESC; the other results remove at least one byte, so a caller's loop makes progress.
DecodeResult Escape(std::string &b, bool atEnd, EFI_KEY_DATA &k) {
  if (b.size() < 2) {
    if (!atEnd) return DecodeResult::NeedMore;
    b.erase(0, 1);
    Plain(k, 0, SCAN_ESC);
    return DecodeResult::Key;
  }
  char intro = b[1];
  // Takes only the ESC. The byte after it stays for the next call, so ESC x gives Esc and then x.
  if (intro != '[' && intro != 'O') {
    b.erase(0, 1);
    Plain(k, 0, SCAN_ESC);
    return DecodeResult::Key;
  }
  // Parameters, then a final byte in 0x40..0x7E.
  size_t i = 2;
  // Must come before the parameter scan: '[' lies in the final-byte range and would end the
  // sequence there, leaving the letter to be read as text.
  if (intro == '[' && i < b.size() && b[i] == '[') {  // Linux console F1..F5: ESC [ [ A..E
    if (i + 1 >= b.size()) return atEnd ? (b.clear(), DecodeResult::None) : DecodeResult::NeedMore;
    char f = b[i + 1];
    b.erase(0, i + 2);
    if (f >= 'A' && f <= 'E') {
      Plain(k, 0, UINT16(SCAN_F1 + (f - 'A')));
      return DecodeResult::Key;
    }
    return DecodeResult::None;
  }
  int params[4] = {0, 0, 0, 0};
  int count = 0;
  bool any = false;
  for (; i < b.size(); ++i) {
    char c = b[i];
    if (c >= '0' && c <= '9') {
      // A value stops growing once it reaches 1000, so it is at most 9999 and a long run of digits
      // cannot overflow the int.
      if (count < 4 && params[count] < 1000) params[count] = params[count] * 10 + (c - '0');
      any = true;
    } else if (c == ';') {
      if (count < 3) ++count;
    } else if (c >= 0x40 && c <= 0x7E) {
      break;
    } else if (c < 0x20 || c > 0x7E) {
      // The offending byte itself stays in b. If it is a new ESC, the next call starts a fresh
      // sequence with it.
      b.erase(0, i);  // broken sequence: drop its start
      return DecodeResult::None;
    }
    if (i > 32) {
      b.erase(0, i);
      return DecodeResult::None;
    }
  }
  if (i >= b.size()) {
    if (!atEnd) return DecodeResult::NeedMore;
    b.clear();
    return DecodeResult::None;
  }
  char final = b[i];
  b.erase(0, i + 1);
  UINT16 scan = SCAN_NULL;
  UINT32 mods = 0;
  if (final == '~') {
    scan = TildeKey(params[0]);
    mods = Modifiers(count >= 1 ? params[1] : 0);
  } else {
    scan = LetterKey(final);
    // Modifiers come second when there are two parameters, as in ESC [ 1;5 C (ctrl + Right). A
    // lone parameter before a letter is the modifier itself, as in ESC O 5 P (ctrl + F1).
    mods = Modifiers(count >= 1 ? params[1] : (any ? params[0] : 0));
  }
  if (scan == SCAN_NULL) return DecodeResult::None;
  Plain(k, 0, scan, mods);
  return DecodeResult::Key;
}

}  // namespace

DecodeResult KeyDecoder::Decode(std::string &b, bool atEnd, EFI_KEY_DATA &k) {
  if (b.empty()) return DecodeResult::None;
  auto c = uint8_t(b[0]);
  // Read and cleared before any byte is handled, so the flag covers just the next byte. The
  // empty-input return above leaves it alone, so a CR LF pair split across two reads is still one
  // Enter.
  bool afterCr = AfterCr;
  AfterCr = false;
  if (c == '\n' && afterCr) {
    b.erase(0, 1);
    return DecodeResult::None;
  }
  if (c == 0x1B) return Escape(b, atEnd, k);
  if (c == '\r' || c == '\n') {
    // CR LF is one Enter; so is a lone CR or LF.
    AfterCr = c == '\r';
    b.erase(0, 1);
    Plain(k, CHAR_CARRIAGE_RETURN);
    return DecodeResult::Key;
  }
  // Has to precede the general control range, which would otherwise report 0x08 as a ctrl key.
  if (c == 0x7F || c == 0x08) {
    b.erase(0, 1);
    Plain(k, CHAR_BACKSPACE);
    return DecodeResult::Key;
  }
  if (c == '\t') {
    b.erase(0, 1);
    Plain(k, CHAR_TAB);
    return DecodeResult::Key;
  }
  if (c < 0x20) {
    b.erase(0, 1);
    if (c == 0) return DecodeResult::None;
    Plain(k, CHAR16(c), SCAN_NULL, EFI_LEFT_CONTROL_PRESSED);
    return DecodeResult::Key;
  }
  if (c < 0x80) {
    b.erase(0, 1);
    Plain(k, CHAR16(c));
    return DecodeResult::Key;
  }
  // The high bits of the lead byte give the length: 0xE2 >> 4 is 14, so three bytes. Leads that
  // match no pattern, such as 0xF8, fall to 1 and are dropped too.
  size_t n = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  if (n == 1) {  // stray continuation byte
    b.erase(0, 1);
    return DecodeResult::None;
  }
  if (b.size() < n) {
    if (!atEnd) return DecodeResult::NeedMore;
    b.clear();
    return DecodeResult::None;
  }
  uint32_t cp = n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  for (size_t i = 1; i < n; ++i) {
    auto d = uint8_t(b[i]);
    // Drops only the bytes before the mismatch; the mismatching byte may begin a character or key
    // of its own.
    if ((d >> 6) != 2) {
      b.erase(0, i);
      return DecodeResult::None;
    }
    cp = (cp << 6) | (d & 0x3F);
  }
  b.erase(0, n);
  // CHAR16 holds a single 16-bit unit, so a code point such as U+1F600 becomes U+FFFD instead of
  // being cut to a wrong character.
  if (cp > 0xFFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  Plain(k, CHAR16(cp));
  return DecodeResult::Key;
}

} // namespace emu
