// Unicode collation protocols.
#include "emulator/collation/unicode_collation.h"

#include "emulator/collation/case_map.h"
#include "emulator/core/firmware.h"

namespace emu {
namespace {

// Compares, matches and converts CHAR16 strings for two protocol instances that share the same
// functions and differ only in their language code. Comparison and pattern matching fold
// characters through ToUpperChar one at a time, so neither needs a buffer or changes its input.
// StartCollation installs the instances the machine asks for on one shared handle and records each
// success in a flag, and StopCollation uses those flags to remove just what was installed.
INTN EFIAPI StriColl(EFI_UNICODE_COLLATION_PROTOCOL *, CHAR16 *a, CHAR16 *b) {
  // A null string sorts before any other string, and two nulls are equal.
  if (!a || !b) return a == b ? 0 : a ? 1 : -1;
  for (;; ++a, ++b) {
    CHAR16 x = ToUpperChar(*a), y = ToUpperChar(*b);
    if (x != y || !x) return INTN(x) - INTN(y);
  }
}

// One pattern element at p: '?', a set "[...]" or a literal. Returns the
// element's length in the pattern (0: malformed set) and whether c matches.
size_t MatchOne(const CHAR16 *p, CHAR16 c, bool &matches) {
  CHAR16 uc = ToUpperChar(c);
  if (*p == u'?') {
    matches = true;
    return 1;
  }
  if (*p != u'[') {
    matches = ToUpperChar(*p) == uc;
    return 1;
  }
  matches = false;
  size_t i = 1;
  CHAR16 prev = 0;
  for (; p[i] && p[i] != u']'; ++i) {
    // A '-' makes a range only between two characters of the set; first or last it is a literal.
    // Both ends are folded like c, so [a-f] also takes 'D'.
    if (p[i] == u'-' && prev && p[i + 1] && p[i + 1] != u']') {
      CHAR16 lo = ToUpperChar(prev), hi = ToUpperChar(p[i + 1]);
      if (uc >= lo && uc <= hi) matches = true;
      ++i;
      // Clearing prev stops a range's end from starting another: in [a-c-e] the second '-' and the
      // 'e' are literals.
      prev = 0;
      continue;
    }
    if (ToUpperChar(p[i]) == uc) matches = true;
    prev = p[i];
  }
  // The pattern ended before the closing bracket. An empty set "[]" is well formed, with length 2,
  // but matches nothing.
  if (p[i] != u']') return 0;
  return i + 1;
}

// Greedy match with one backtracking point per '*': linear in practice and
// never exponential, since every other element consumes one character.
BOOLEAN EFIAPI MetaiMatch(EFI_UNICODE_COLLATION_PROTOCOL *, CHAR16 *string, CHAR16 *pattern) {
  if (!string || !pattern) return FALSE;
  const CHAR16 *s = string, *p = pattern;
  const CHAR16 *starP = nullptr, *starS = nullptr;
  while (*s) {
    if (*p == u'*') {
      while (*p == u'*') ++p;
      // A trailing '*' takes the rest of the string, whatever it is.
      if (!*p) return TRUE;
      // Remembers the element after the '*' and where its match began, for the retry below.
      starP = p;
      starS = s;
      continue;
    }
    bool matches = false;
    size_t len = *p ? MatchOne(p, *s, matches) : 0;
    if (len && matches) {
      p += len;
      ++s;
      continue;
    }
    // A malformed set fails the match at once, even after a '*', since no retry could mend it.
    if (!starP || (!len && *p)) return FALSE;
    p = starP;
    // Lets the last '*' take one more character and tries again. For "aab" against "*ab", 'b'
    // fails on the second 'a', so the retry starts at index 1 and matches.
    s = ++starS;
  }
  while (*p == u'*') ++p;
  // The string is used up, so only stars may be left in the pattern.
  return *p == 0;
}

VOID EFIAPI StrLwr(EFI_UNICODE_COLLATION_PROTOCOL *, CHAR16 *s) {
  for (; s && *s; ++s) *s = ToLowerChar(*s);
}

VOID EFIAPI StrUpr(EFI_UNICODE_COLLATION_PROTOCOL *, CHAR16 *s) {
  for (; s && *s; ++s) *s = ToUpperChar(*s);
}

// The string buffer needs room for fatSize + 1 characters, as the terminator comes on top. A null
// fat gives an empty string.
VOID EFIAPI FatToStr(EFI_UNICODE_COLLATION_PROTOCOL *, UINTN fatSize, CHAR8 *fat, CHAR16 *string) {
  if (!string) return;
  UINTN i = 0;
  // The unsigned cast keeps bytes from 0x80 up from being sign-extended: 0xE9 becomes U+00E9.
  for (; fat && i < fatSize && fat[i]; ++i) string[i] = CHAR16(static_cast<unsigned char>(fat[i]));
  string[i] = 0;
}

bool FatChar(CHAR16 c) {
  if (c < 0x20 || c > 0x7E) return false;
  for (const char *bad = "\"*+,/:;<=>?[\\]|"; *bad; ++bad)
    if (c == CHAR16(*bad)) return false;
  return true;
}

// Returns TRUE when a character had to be replaced by '_': "a+b" gives "A_B" and TRUE, "read
// me.txt" gives "READMETXT" and FALSE. At most fatSize bytes are written, with no terminator.
BOOLEAN EFIAPI StrToFat(EFI_UNICODE_COLLATION_PROTOCOL *, CHAR16 *string, UINTN fatSize, CHAR8 *fat) {
  if (!string || !fat) return FALSE;
  BOOLEAN lossy = FALSE;
  UINTN out = 0;
  for (; *string && out < fatSize; ++string) {
    CHAR16 c = *string;
    if (c == u'.' || c == u' ') continue;  // not stored in 8.3 names
    if (FatChar(c)) {
      fat[out++] = CHAR8(ToUpperChar(c));
    } else {
      fat[out++] = '_';
      lossy = TRUE;
    }
  }
  return lossy;
}

char gLanguages2[] = "en";
char gLanguages1[] = "eng";
EFI_UNICODE_COLLATION_PROTOCOL gCollation2 = {StriColl, MetaiMatch, StrLwr, StrUpr,
                                              FatToStr, StrToFat, gLanguages2};
EFI_UNICODE_COLLATION_PROTOCOL gCollation1 = {StriColl, MetaiMatch, StrLwr, StrUpr,
                                              FatToStr, StrToFat, gLanguages1};
EFI_GUID gGuid2 = EFI_UNICODE_COLLATION_PROTOCOL2_GUID;
EFI_GUID gGuid1 = EFI_UNICODE_COLLATION_PROTOCOL_GUID;
EFI_HANDLE gHandle = nullptr;
bool gHas2 = false, gHas1 = false;

} // namespace

EFI_UNICODE_COLLATION_PROTOCOL *Collation2Instance() { return &gCollation2; }
EFI_UNICODE_COLLATION_PROTOCOL *Collation1Instance() { return &gCollation1; }

EFI_STATUS StartCollation(const Machine &m) {
  // Clears an earlier start first, so a repeated call does not install the same interface twice.
  StopCollation();
  EFI_BOOT_SERVICES *bs = BootServices();
  if (m.HasUnicodeCollation2) {
    EFI_STATUS s = bs->InstallProtocolInterface(&gHandle, &gGuid2, EFI_NATIVE_INTERFACE, &gCollation2);
    // If the second install below fails, the first stays in place with its flag set until
    // StopCollation removes it.
    if (EFI_ERROR(s)) return s;
    gHas2 = true;
  }
  if (m.HasUnicodeCollation) {
    EFI_STATUS s = bs->InstallProtocolInterface(&gHandle, &gGuid1, EFI_NATIVE_INTERFACE, &gCollation1);
    if (EFI_ERROR(s)) return s;
    gHas1 = true;
  }
  return EFI_SUCCESS;
}

void StopCollation() {
  // Boot services are used only while the firmware is up. The flags and the handle are reset
  // either way, so the next start gets a new handle.
  if (FirmwareIsUp()) {
    if (gHas1) BootServices()->UninstallProtocolInterface(gHandle, &gGuid1, &gCollation1);
    if (gHas2) BootServices()->UninstallProtocolInterface(gHandle, &gGuid2, &gCollation2);
  }
  gHas1 = gHas2 = false;
  gHandle = nullptr;
}

} // namespace emu
