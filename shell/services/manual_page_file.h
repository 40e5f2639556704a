// Reading a command's page out of a manual (.man) file.
#pragma once
#include "firmware/uefi_base.h"
#include "firmware/simple_file_system.h"

// Only this many bytes of a manual file are looked at: a larger file (or one
// without line ends) is read up to here and no further.
constexpr UINT64 kManualFileReadLimit = 4 * 1024 * 1024;
// Longer lines are cut to this many characters (the rest is skipped).
constexpr UINTN kManualFileLineLength = 511;

// Reads File from its current position, UCS-2 when it starts with the
// byte-order mark, else one byte per character; lines end at LF or CR. The
// page starts at the
// title line of Command (IsManualFileTitle); its lines are cut into a new
// string (*Text, the caller frees it) as CutManualLine does. EFI_NOT_FOUND
// when there is no such page or nothing was selected, EFI_OUT_OF_RESOURCES.
// A read failure ends the file there.
EFI_STATUS ReadManualPageFromFile(EFI_FILE_PROTOCOL *File, const CHAR16 *Command, const CHAR16 *Sections,
                                  CHAR16 **Text);
