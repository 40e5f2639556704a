// The value of bcfg's -opt, "POSITION DATA": DATA is a quoted text, one
// file name, or a hot key "KeyData ScanCode UnicodeChar [ScanCode
// UnicodeChar ...]". Numbers are decimal, or hexadecimal after "0x".
#pragma once
#include "firmware/uefi_base.h"

enum class OptDataForm { Quoted, File, HotKey };

struct OptValue {
  UINT64 Position;     // below 0x10000
  OptDataForm Form;
  const CHAR16 *Data;  // into the value: the text after the position, spaces skipped
};

// EFI_INVALID_PARAMETER with *BadText null when the position is not a
// number below 0x10000 followed by a space; with *BadText = Data when a
// quoted text is not closed by its last character or holds another quote.
EFI_STATUS ParseOptValue(const CHAR16 *Value, OptValue *Out, const CHAR16 **BadText);

// The text between the quotes of a Quoted form's Data, terminated: a new
// string (caller frees) of *Size bytes, terminator included; null when it
// cannot be allocated.
CHAR16 *CopyQuotedOptData(const CHAR16 *Data, UINTN *Size);

// A key option from a hot-key text: a new block (caller frees) of *Size
// bytes with KeyData and the keys, BootOptionCrc and BootOption 0.
// EFI_INVALID_PARAMETER with *BadText (into Text) where the fault starts:
// KeyData not a 32-bit number followed by a space, a ScanCode or
// UnicodeChar not a 16-bit number, a ScanCode without a UnicodeChar after
// it, or text after the last key. EFI_OUT_OF_RESOURCES.
EFI_STATUS ParseHotKeyText(const CHAR16 *Text, UINT8 **KeyOption, UINTN *Size, const CHAR16 **BadText);
