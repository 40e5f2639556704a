// Names for the text editor's files: the name a new document gets and the
// check of a name the user typed.
#pragma once
#include "firmware/uefi_base.h"

// The first "NewFile%d.%s" (0, 1, 2, ...) with Extension that does not exist
// in the current directory: a new string (the caller frees it), or null when
// out of memory or when every number up to 65535 is taken.
CHAR16 *NewFileName(const CHAR16 *Extension);

// TRUE when the part after the last backslash or colon has 1 to 255
// characters and no character of Name is below 32 or one of " * / < > ? |.
BOOLEAN FileNameValid(const CHAR16 *Name);
