// The registry form of a GUID, "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX"
// (36 characters, hex digits of either case, no braces), read into an
// EFI_GUID: the first three groups are Data1, Data2 and Data3, the last two
// the eight bytes of Data4 in order.
#pragma once
#include "firmware/uefi_base.h"

// TRUE and *Guid filled when Text is exactly that form (terminated after
// the last group); FALSE otherwise, *Guid unchanged.
BOOLEAN ParseGuidText(const CHAR16 *Text, EFI_GUID *Guid);
