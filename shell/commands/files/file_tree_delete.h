// Deleting a file or a whole directory tree by name, quietly (mv's removal
// of a moved source and of a replaced target).
#pragma once
#include "firmware/uefi_base.h"

// Deletes Name and, for a directory, everything below it, children first.
// The first failure ends the walk and is returned (what was deleted stays
// deleted).
EFI_STATUS DeleteTree(const CHAR16 *Name);
