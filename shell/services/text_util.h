// Wide-string helpers used throughout the shell: length, copy, duplicate,
// comparison (case-insensitive through the firmware's Unicode collation),
// growing strings, replacement, and numeric text conversion.
//
// All strings are null-terminated UCS-2 unless a length is given. Routines
// that return a new string say so; the caller frees it with rt::Free.
#pragma once
#include "firmware/uefi_base.h"

struct EFI_UNICODE_COLLATION_PROTOCOL;

// ---- Collation ----------------------------------------------------------------
// Locates the Unicode collation protocol (version 2, else version 1) and keeps
// it in ShellState.Collation. Called once by the entry point; every
// case-insensitive routine below falls back to ASCII case folding while no
// collation is known. EFI_NOT_FOUND when the firmware has none.
EFI_STATUS InitializeTextCollation();
// Forgets the located protocol (clean-up).
void ReleaseTextCollation();

// ---- Length, copy, duplicate ---------------------------------------------------
UINTN StrLen(const CHAR16 *Text);                  // null counts as 0
UINTN StrSize(const CHAR16 *Text);                 // bytes, terminator included
UINTN AsciiStrLen(const CHAR8 *Text);              // null counts as 0
// Copies at most DestinationChars - 1 characters and always terminates
// (nothing happens when DestinationChars is 0). Returns the characters copied.
UINTN StrCopy(CHAR16 *Destination, UINTN DestinationChars, const CHAR16 *Source);
// New copy (caller frees); null for a null Source or allocation failure.
CHAR16 *StrDup(const CHAR16 *Source);
// New copy of the first Count characters (fewer when Source ends first).
CHAR16 *StrnDup(const CHAR16 *Source, UINTN Count);
// New wide copy of an 8-bit string (bytes widened); caller frees.
CHAR16 *AsciiToWideDup(const CHAR8 *Source);
// New 8-bit copy (characters above 0xFF become '?'); caller frees.
CHAR8 *WideToAsciiDup(const CHAR16 *Source);

// ---- Comparison -------------------------------------------------------------------
// Null sorts before every string; two nulls are equal.
INTN StrCmp(const CHAR16 *A, const CHAR16 *B);
INTN StrnCmp(const CHAR16 *A, const CHAR16 *B, UINTN Count);
// Case-insensitive (collation StriColl).
INTN StriCmp(const CHAR16 *A, const CHAR16 *B);
INTN StrniCmp(const CHAR16 *A, const CHAR16 *B, UINTN Count);
// StriCmp(A, B) == 0. ASCII characters fold alike in every collation, so
// two strings whose first characters are ASCII and differ after folding are
// refused without a comparison (most tests of a word against a keyword).
inline BOOLEAN StriEqual(const CHAR16 *A, const CHAR16 *B) {
  if (A != nullptr && B != nullptr && A[0] < 0x80 && B[0] < 0x80 && (A[0] | 0x20) != (B[0] | 0x20)) return FALSE;
  return StriCmp(A, B) == 0;
}
// Wildcard match ('*', '?', '[set]') ignoring case (collation MetaiMatch).
BOOLEAN MetaiMatch(const CHAR16 *Text, const CHAR16 *Pattern);
BOOLEAN StrStartsWith(const CHAR16 *Text, const CHAR16 *Prefix);  // case-sensitive
BOOLEAN StriStartsWith(const CHAR16 *Text, const CHAR16 *Prefix);
CHAR16 CharToUpper(CHAR16 C);  // ASCII letters only
CHAR16 CharToLower(CHAR16 C);
void StrToLowerAscii(CHAR16 *Text);  // in place, A-Z only
void StrToUpperAscii(CHAR16 *Text);
// First occurrence or null.
const CHAR16 *StrChr(const CHAR16 *Text, CHAR16 C);
const CHAR16 *StrStr(const CHAR16 *Text, const CHAR16 *Find);
const CHAR16 *StriStr(const CHAR16 *Text, const CHAR16 *Find);

// Growing text: TextBuilder (text_builder.h).

// ---- Replacement ---------------------------------------------------------------------
// Copies Source to Destination replacing every Find by Replace; with
// SkipAfterCaret an occurrence preceded by '^' is copied unchanged. Null or
// empty Source/Find, null Replace: EFI_INVALID_PARAMETER. Result too long:
// EFI_BUFFER_TOO_SMALL with the part that fitted (terminated).
EFI_STATUS ReplaceAllInCopy(const CHAR16 *Source, CHAR16 *Destination, UINTN DestinationSize,
                            const CHAR16 *Find, const CHAR16 *Replace, BOOLEAN SkipAfterCaret);

// ---- Numbers ------------------------------------------------------------------------
// The value of a hexadecimal digit (either case), -1 for any other character.
INTN HexDigitValue(CHAR16 C);
// Whether Text is a number: one leading '-', leading zeros, optional 0x
// (then hex), digits (hex with ForceHex), ':' with TimeNumbers; a space ends
// the test with StopAtSpace. The empty text is a number.
BOOLEAN IsNumberText(const CHAR16 *Text, BOOLEAN ForceHex, BOOLEAN StopAtSpace,
                     BOOLEAN TimeNumbers);
// Converts Text. EFI_INVALID_PARAMETER: no number ("-1" included: the sign is
// the caller's to handle); EFI_DEVICE_ERROR: beyond 64 bits. With Value null
// a convertible text gives EFI_NOT_FOUND.
EFI_STATUS ConvertTextToUint64(const CHAR16 *Text, UINT64 *Value, BOOLEAN ForceHex,
                               BOOLEAN StopAtSpace);
// Decimal when Text is a decimal number, else hexadecimal; stops at a
// space; all bits set on failure.
UINTN TextToUintn(const CHAR16 *Text);
// TRUE exactly when Text converts.
BOOLEAN IsValidNumberText(const CHAR16 *Text, BOOLEAN ForceHex);
