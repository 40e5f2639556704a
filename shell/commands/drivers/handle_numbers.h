// Handle numbers: every handle gets a short hexadecimal number, stable for
// the shell's lifetime, that commands print and users type.
//
// The table is built on first use from the firmware's list of all handles
// (numbers 1, 2, ... in the firmware's order); a handle first seen later
// gets the next number. Numbers are never given out twice: the number of a
// handle that has vanished stays retired.
#pragma once
#include "firmware/uefi_base.h"

// The handle's number, or 0 for a null or vanished handle (a vanished
// handle's entry is removed). A handle not yet numbered is appended; 0 as
// well when the table cannot grow.
UINTN GetHandleNumber(EFI_HANDLE Handle);
// The live handle with that number, or null (an entry whose handle has
// vanished is cleared).
EFI_HANDLE GetHandleFromNumber(UINTN Number);
