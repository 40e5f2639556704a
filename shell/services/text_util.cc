// Wide-string helpers and numeric text conversion.
#include "shell/services/guids.h"
#include "shell/services/text_util.h"

#include "firmware/runtime/image.h"
#include "firmware/unicode_collation.h"
#include "shell/core/shell_state.h"

// ---- Collation ----------------------------------------------------------------

EFI_STATUS InitializeTextCollation() {
  if (ShellState.Collation != nullptr) return EFI_SUCCESS;
  if (rt::gBS == nullptr) return EFI_NOT_FOUND;
  void *found = nullptr;
  if (EFI_ERROR(rt::gBS->LocateProtocol(&gUnicodeCollation2Guid, nullptr, &found)) || found == nullptr) {
    found = nullptr;
    if (EFI_ERROR(rt::gBS->LocateProtocol(&gUnicodeCollationGuid, nullptr, &found))) found = nullptr;
  }
  ShellState.Collation = static_cast<EFI_UNICODE_COLLATION_PROTOCOL *>(found);
  return found != nullptr ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// Only the pointer is dropped; a located protocol is not ours to free.
void ReleaseTextCollation() { ShellState.Collation = nullptr; }

// ---- Length, copy, duplicate ---------------------------------------------------

UINTN StrLen(const CHAR16 *Text) {
  if (Text == nullptr) return 0;
  UINTN n = 0;
  while (Text[n] != 0) ++n;
  return n;
}

// Bytes, terminator included: "ab" gives 6, and null gives 2 like an empty string.
UINTN StrSize(const CHAR16 *Text) { return (StrLen(Text) + 1) * sizeof(CHAR16); }

UINTN AsciiStrLen(const CHAR8 *Text) {
  if (Text == nullptr) return 0;
  UINTN n = 0;
  while (Text[n] != 0) ++n;
  return n;
}

// Cuts the text to fit and returns the characters stored, without the terminator. With room for 4,
// "abcdef" becomes "abc" and the result is 3.
UINTN StrCopy(CHAR16 *Destination, UINTN DestinationChars, const CHAR16 *Source) {
  if (Destination == nullptr || DestinationChars == 0) return 0;
  UINTN n = 0;
  if (Source != nullptr) {
    while (n + 1 < DestinationChars && Source[n] != 0) {
      Destination[n] = Source[n];
      ++n;
    }
  }
  Destination[n] = 0;
  return n;
}

// Count is tested before the character is read, so Source needs no terminator within its first
// Count characters. The copy is pool memory for the caller to free; null means a null Source or a
// failed allocation.
CHAR16 *StrnDup(const CHAR16 *Source, UINTN Count) {
  if (Source == nullptr) return nullptr;
  UINTN n = 0;
  while (n < Count && Source[n] != 0) ++n;
  auto *copy = static_cast<CHAR16 *>(rt::Allocate((n + 1) * sizeof(CHAR16)));
  if (copy == nullptr) return nullptr;
  for (UINTN i = 0; i < n; ++i) copy[i] = Source[i];
  copy[n] = 0;
  return copy;
}

CHAR16 *StrDup(const CHAR16 *Source) {
  if (Source == nullptr) return nullptr;
  return StrnDup(Source, StrLen(Source));
}

CHAR16 *AsciiToWideDup(const CHAR8 *Source) {
  if (Source == nullptr) return nullptr;
  UINTN n = AsciiStrLen(Source);
  auto *copy = static_cast<CHAR16 *>(rt::Allocate((n + 1) * sizeof(CHAR16)));
  if (copy == nullptr) return nullptr;
  // Going through UINT8 keeps a signed CHAR8 from extending its sign: 0xE9 must become 0x00E9, not
  // 0xFFE9.
  for (UINTN i = 0; i < n; ++i) copy[i] = (CHAR16)(UINT8)Source[i];
  copy[n] = 0;
  return copy;
}

CHAR8 *WideToAsciiDup(const CHAR16 *Source) {
  if (Source == nullptr) return nullptr;
  UINTN n = StrLen(Source);
  auto *copy = static_cast<CHAR8 *>(rt::Allocate(n + 1));
  if (copy == nullptr) return nullptr;
  // Characters up to 0xFF keep their low byte, the reverse of AsciiToWideDup; larger ones cannot
  // fit and become '?'.
  for (UINTN i = 0; i < n; ++i) copy[i] = Source[i] > 0xFF ? '?' : (CHAR8)Source[i];
  copy[n] = 0;
  return copy;
}

// ---- Comparison -------------------------------------------------------------------

CHAR16 CharToUpper(CHAR16 C) { return (C >= u'a' && C <= u'z') ? (CHAR16)(C - 0x20) : C; }
CHAR16 CharToLower(CHAR16 C) { return (C >= u'A' && C <= u'Z') ? (CHAR16)(C + 0x20) : C; }

void StrToLowerAscii(CHAR16 *Text) {
  for (; Text != nullptr && *Text != 0; ++Text) *Text = CharToLower(*Text);
}
void StrToUpperAscii(CHAR16 *Text) {
  for (; Text != nullptr && *Text != 0; ++Text) *Text = CharToUpper(*Text);
}

INTN StrCmp(const CHAR16 *A, const CHAR16 *B) {
  // Null sorts before any string, even an empty one, and two nulls are equal. The other
  // comparisons keep the same rule.
  if (A == nullptr || B == nullptr) return (A == nullptr ? 0 : 1) - (B == nullptr ? 0 : 1);
  while (*A != 0 && *A == *B) ++A, ++B;
  return (INTN)*A - (INTN)*B;
}

INTN StrnCmp(const CHAR16 *A, const CHAR16 *B, UINTN Count) {
  if (Count == 0) return 0;
  if (A == nullptr || B == nullptr) return (A == nullptr ? 0 : 1) - (B == nullptr ? 0 : 1);
  for (; Count > 0; --Count, ++A, ++B) {
    // The zero test stops at a shared terminator, so a Count beyond the end of both strings reads
    // nothing past them.
    if (*A != *B || *A == 0) return (INTN)*A - (INTN)*B;
  }
  return 0;
}

// Both strings must be non-null. Callers without a limit pass the largest UINTN as Count and rely
// on the terminator to stop the loop.
static INTN AsciiFoldCompare(const CHAR16 *A, const CHAR16 *B, UINTN Count) {
  for (; Count > 0; --Count, ++A, ++B) {
    CHAR16 a = CharToUpper(*A), b = CharToUpper(*B);
    if (a != b || a == 0) return (INTN)a - (INTN)b;
  }
  return 0;
}

// The comparison of the first Count characters as far as ASCII settles it
// (every collation folds ASCII letters alike): FALSE when a character
// before the end or the first difference is not ASCII, or the difference is
// a letter against one of [\]^_` (which sorts between 'Z' and 'a', so the
// order depends on the way a collation folds).
static BOOLEAN AsciiDecides(const CHAR16 *A, const CHAR16 *B, UINTN Count, INTN *Result) {
  for (; Count > 0; --Count, ++A, ++B) {
    CHAR16 a = *A, b = *B;
    // *Result is not set on this path; the caller has to ask the collation.
    if (a >= 0x80 || b >= 0x80) return FALSE;
    CHAR16 ua = CharToUpper(a), ub = CharToUpper(b);
    if (ua == ub) {
      if (a == 0) break;
      continue;
    }
    auto isLetter = [](CHAR16 u) { return u >= u'A' && u <= u'Z'; };
    auto inGap = [](CHAR16 u) { return u >= u'[' && u <= u'`'; };
    // For 'a' against '_' (0x5F), folding up gives 0x41, which is smaller, while folding down
    // gives 0x61, which is larger.
    if (isLetter(ua) != isLetter(ub) && (inGap(ua) || inGap(ub))) return FALSE;
    *Result = (INTN)ua - (INTN)ub;
    return TRUE;
  }
  *Result = 0;
  return TRUE;
}

INTN StriCmp(const CHAR16 *A, const CHAR16 *B) {
  if (A == nullptr || B == nullptr) return (A == nullptr ? 0 : 1) - (B == nullptr ? 0 : 1);
  EFI_UNICODE_COLLATION_PROTOCOL *c = ShellState.Collation;
  INTN result = 0;
  // Plain ASCII text is settled here without a firmware call; only undecided pairs go on to
  // StriColl.
  if (c != nullptr && AsciiDecides(A, B, ~(UINTN)0, &result)) return result;
  if (c != nullptr) return c->StriColl(c, const_cast<CHAR16 *>(A), const_cast<CHAR16 *>(B));
  return AsciiFoldCompare(A, B, ~(UINTN)0);
}

INTN StrniCmp(const CHAR16 *A, const CHAR16 *B, UINTN Count) {
  if (Count == 0) return 0;
  if (A == nullptr || B == nullptr) return (A == nullptr ? 0 : 1) - (B == nullptr ? 0 : 1);
  EFI_UNICODE_COLLATION_PROTOCOL *c = ShellState.Collation;
  if (c == nullptr) return AsciiFoldCompare(A, B, Count);
  INTN result = 0;
  if (AsciiDecides(A, B, Count, &result)) return result;
  // Collation compares whole strings: compare the first Count characters.
  CHAR16 a[64], b[64];
  UINTN la = 0, lb = 0;
  while (la < Count && A[la] != 0) ++la;
  while (lb < Count && B[lb] != 0) ++lb;
  // The buffers hold 63 characters and a terminator. Longer pieces are compared by ASCII folding,
  // even when they contain other letters.
  if (la >= 64 || lb >= 64) return AsciiFoldCompare(A, B, Count);
  for (UINTN i = 0; i < la; ++i) a[i] = A[i];
  for (UINTN i = 0; i < lb; ++i) b[i] = B[i];
  a[la] = b[lb] = 0;
  return c->StriColl(c, a, b);
}

static BOOLEAN AsciiMetaMatch(const CHAR16 *s, const CHAR16 *p, UINTN depth) {
  if (depth > 64) return FALSE;
  while (*p != 0) {
    if (*p == u'*') {
      while (*p == u'*') ++p;
      if (*p == 0) return TRUE;
      // The rest of the pattern is tried at each remaining character. The empty end of s needs no
      // try, since that rest starts with something other than '*' and so needs a character.
      for (; *s != 0; ++s)
        if (AsciiMetaMatch(s, p, depth + 1)) return TRUE;
      return FALSE;
    }
    if (*s == 0) return FALSE;
    if (*p == u'?') {
      ++s, ++p;
      continue;
    }
    if (*p == u'[') {
      const CHAR16 *q = p + 1;
      BOOLEAN hit = FALSE;
      CHAR16 c = CharToUpper(*s);
      while (*q != 0 && *q != u']') {
        // A '-' makes a range only with an end character before the ']'. In "[a-c]" the text 'B'
        // lies between 'A' and 'C' after folding; in "[a-]" the '-' stands for itself.
        if (q[1] == u'-' && q[2] != 0 && q[2] != u']') {
          if (c >= CharToUpper(q[0]) && c <= CharToUpper(q[2])) hit = TRUE;
          q += 3;
        } else {
          if (c == CharToUpper(*q)) hit = TRUE;
          ++q;
        }
      }
      // The scan goes on to the ']' even after a hit, because matching resumes behind it. A set
      // that is never closed matches nothing.
      if (!hit || *q == 0) return FALSE;
      p = q + 1;
      ++s;
      continue;
    }
    if (CharToUpper(*s) != CharToUpper(*p)) return FALSE;
    ++s, ++p;
  }
  // The pattern must use up the whole text: "ab" does not match "abc".
  return *s == 0;
}

BOOLEAN MetaiMatch(const CHAR16 *Text, const CHAR16 *Pattern) {
  if (Text == nullptr || Pattern == nullptr) return FALSE;
  EFI_UNICODE_COLLATION_PROTOCOL *c = ShellState.Collation;
  if (c != nullptr)
    return c->MetaiMatch(c, const_cast<CHAR16 *>(Text), const_cast<CHAR16 *>(Pattern));
  return AsciiMetaMatch(Text, Pattern, 0);
}

BOOLEAN StrStartsWith(const CHAR16 *Text, const CHAR16 *Prefix) {
  if (Text == nullptr || Prefix == nullptr) return FALSE;
  // An empty Prefix gives a count of 0, which compares equal, so the result is TRUE.
  return StrnCmp(Text, Prefix, StrLen(Prefix)) == 0;
}

BOOLEAN StriStartsWith(const CHAR16 *Text, const CHAR16 *Prefix) {
  if (Text == nullptr || Prefix == nullptr) return FALSE;
  return StrniCmp(Text, Prefix, StrLen(Prefix)) == 0;
}

const CHAR16 *StrChr(const CHAR16 *Text, CHAR16 C) {
  for (; Text != nullptr && *Text != 0; ++Text)
    if (*Text == C) return Text;
  // The terminator is not searched, so looking for 0 also ends here.
  return nullptr;
}

const CHAR16 *StrStr(const CHAR16 *Text, const CHAR16 *Find) {
  if (Text == nullptr || Find == nullptr) return nullptr;
  UINTN n = StrLen(Find);
  for (; *Text != 0; ++Text)
    if (StrnCmp(Text, Find, n) == 0) return Text;
  // Text is at its terminator here. An empty Find still counts as found in an empty Text.
  return n == 0 ? Text : nullptr;
}

const CHAR16 *StriStr(const CHAR16 *Text, const CHAR16 *Find) {
  if (Text == nullptr || Find == nullptr) return nullptr;
  UINTN n = StrLen(Find);
  // Folds ASCII only, whether or not a collation is present; other letters must match exactly.
  for (; *Text != 0; ++Text)
    if (AsciiFoldCompare(Text, Find, n) == 0) return Text;
  return n == 0 ? Text : nullptr;
}

// ---- Replacement ---------------------------------------------------------------------

EFI_STATUS ReplaceAllInCopy(const CHAR16 *Source, CHAR16 *Destination, UINTN DestinationSize,
                            const CHAR16 *Find, const CHAR16 *Replace, BOOLEAN SkipAfterCaret) {
  // An empty Find is refused because it would match everywhere without moving forward. An empty
  // Source is refused as well, while an empty Replace simply deletes.
  if (Source == nullptr || *Source == 0 || Find == nullptr || *Find == 0 || Replace == nullptr ||
      Destination == nullptr || DestinationSize < sizeof(CHAR16))
    return EFI_INVALID_PARAMETER;
  const UINTN cap = DestinationSize / sizeof(CHAR16);  // characters, terminator included
  const UINTN findLen = StrLen(Find), replaceLen = StrLen(Replace);
  UINTN out = 0;
  for (UINTN i = 0; Source[i] != 0;) {
    BOOLEAN hit = StrnCmp(Source + i, Find, findLen) == 0;
    // The caret is looked up in Source and has already been copied, so it stays in the output in
    // front of the untouched text.
    if (hit && SkipAfterCaret && i > 0 && Source[i - 1] == u'^') hit = FALSE;
    const CHAR16 *piece = hit ? Replace : Source + i;
    UINTN pieceLen = hit ? replaceLen : 1;
    // The 1 keeps room for the terminator. A replacement goes in whole or not at all, and what
    // fitted so far is left as a terminated string.
    if (out + pieceLen + 1 > cap) {
      Destination[out] = 0;
      return EFI_BUFFER_TOO_SMALL;
    }
    for (UINTN k = 0; k < pieceLen; ++k) Destination[out++] = piece[k];
    // The search goes on behind the match in Source and never looks at inserted text, so Replace
    // may contain Find without looping.
    i += hit ? findLen : 1;
  }
  Destination[out] = 0;
  return EFI_SUCCESS;
}

// ---- Numbers ------------------------------------------------------------------------

INTN HexDigitValue(CHAR16 C) {
  if (C >= u'0' && C <= u'9') return C - u'0';
  if (C >= u'a' && C <= u'f') return C - u'a' + 10;
  if (C >= u'A' && C <= u'F') return C - u'A' + 10;
  return -1;
}

static BOOLEAN IsDecimalDigit(CHAR16 c) { return c >= u'0' && c <= u'9'; }
static BOOLEAN IsHexDigit(CHAR16 c) { return HexDigitValue(c) >= 0; }

// Tests the form only, not the range. Empty text and a lone '-' pass here; ConvertTextToUint64
// turns both away.
BOOLEAN IsNumberText(const CHAR16 *Text, BOOLEAN ForceHex, BOOLEAN StopAtSpace,
                     BOOLEAN TimeNumbers) {
  if (Text == nullptr) return FALSE;
  BOOLEAN hex = ForceHex;
  if (*Text == u'-') ++Text;
  const CHAR16 *start = Text;
  while (*Text == u'0') ++Text;
  if (*Text == u'x' || *Text == u'X') {
    if (Text == start) return FALSE;  // no '0' before the x
    ++Text;
    hex = TRUE;
  }
  for (;; ++Text) {
    CHAR16 c = *Text;
    if (c == 0 || (StopAtSpace && c == u' ')) return TRUE;
    if (TimeNumbers && c == u':') continue;
    if (hex ? !IsHexDigit(c) : !IsDecimalDigit(c)) return FALSE;
  }
}

EFI_STATUS ConvertTextToUint64(const CHAR16 *Text, UINT64 *Value, BOOLEAN ForceHex,
                               BOOLEAN StopAtSpace) {
  if (Text == nullptr) return EFI_INVALID_PARAMETER;
  BOOLEAN hex = ForceHex;
  if (!IsNumberText(Text, ForceHex, StopAtSpace, FALSE)) {
    // Text that fails as decimal gets a second chance as hexadecimal without a prefix: "1F" gives
    // 31, while "10" passes the first test and stays ten.
    if (ForceHex || !IsNumberText(Text, TRUE, StopAtSpace, FALSE)) return EFI_INVALID_PARAMETER;
    hex = TRUE;
  }
  // A leading '-' passes the number test but is not converted: the sign is
  // the caller's to handle.
  while (*Text == u' ') ++Text;
  if (*Text == 0 || *Text == u'-') return EFI_INVALID_PARAMETER;
  // IsNumberText does not report that it saw a prefix, so it is looked for again here.
  if (Text[0] == u'0' && (Text[1] == u'x' || Text[1] == u'X')) hex = TRUE;
  while (*Text == u' ' || *Text == u'\t') ++Text;
  BOOLEAN sawZero = *Text == u'0';
  while (*Text == u'0') ++Text;
  UINT64 result = 0;
  if (hex) {
    if ((*Text == u'x' || *Text == u'X') && sawZero) {
      ++Text;
      if (*Text == u' ') return EFI_INVALID_PARAMETER;
    }
    for (; IsHexDigit(*Text); ++Text) {
      // A digit in the top four bits would be lost by the shift, so a seventeenth significant hex
      // digit is an overflow.
      if (result >> 60) return EFI_DEVICE_ERROR;
      result = (result << 4) | static_cast<UINT64>(HexDigitValue(*Text));
    }
  } else {
    for (; IsDecimalDigit(*Text); ++Text) {
      UINT64 digit = *Text - u'0';
      // Tests before multiplying, so nothing wraps. After 1844674407370955161 the digit 5 still
      // fits and gives the largest UINT64; a 6 is refused.
      if (result > (~0ULL - digit) / 10) return EFI_DEVICE_ERROR;
      result = result * 10 + digit;
    }
  }
  // A null Value asks for the check alone. This comes after the conversion so that bad form and
  // overflow are still told apart from a good number, for which IsValidNumberText expects
  // EFI_NOT_FOUND.
  if (Value == nullptr) return EFI_NOT_FOUND;
  *Value = result;
  return EFI_SUCCESS;
}

UINTN TextToUintn(const CHAR16 *Text) {
  UINT64 value = 0;
  BOOLEAN decimal = IsNumberText(Text, FALSE, TRUE, FALSE);
  // Conversion stops at a space, so "12 abc" gives 12. Null, malformed or overflowing text gives
  // the largest UINTN, which a caller cannot tell from that number written out.
  if (EFI_ERROR(ConvertTextToUint64(Text, &value, !decimal, TRUE))) return ~(UINTN)0;
  return (UINTN)value;
}

BOOLEAN IsValidNumberText(const CHAR16 *Text, BOOLEAN ForceHex) {
  return ConvertTextToUint64(Text, nullptr, ForceHex, FALSE) == EFI_NOT_FOUND;
}
