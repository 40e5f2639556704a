// Reading one line from the console keyboard, with echo and backspace.
#pragma once
#include "firmware/uefi_base.h"

// Reads keys until Enter. Buffer holds *BufferSize bytes; the line is
// stored with a terminator (keys beyond the room are refused) and
// *BufferSize becomes its size in bytes without the terminator. An error of
// the console input (none left) is returned as it is.
EFI_STATUS ReadConsoleLine(CHAR16 *Buffer, UINTN *BufferSize);
