// Address texts of the setup form: dotted-decimal addresses and
// space-separated address lists, parsed within a given number of characters
// (the store's fields need not be terminated), and formatted back.
#pragma once
#include "firmware/uefi_base.h"

// Parses "a.b.c.d" (an optional trailing dot; an empty part reads as 0) from
// at most Limit characters of Text, stopping at a NUL. *Address in host order.
bool ParseAddressText(const CHAR16 *Text, UINTN Limit, UINT32 *Address);

// Parses a list of addresses separated by runs of spaces into Out (host
// order, at most Capacity). False when a word does not parse or there are
// more than Capacity words. *Count is 0 for an empty or all-space text.
bool ParseAddressListText(const CHAR16 *Text, UINTN Limit, UINT32 *Out, UINTN Capacity, UINTN *Count);

// Writes "a.b.c.d" and a NUL into Out (Capacity characters, at least 16).
// Returns the characters written before the NUL.
UINTN FormatAddressText(UINT32 Address, CHAR16 *Out, UINTN Capacity);
