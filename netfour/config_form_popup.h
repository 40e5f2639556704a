// A framed pop-up of text lines, centred on the console, for the setup
// form's refusals.
#pragma once
#include "firmware/uefi_base.h"

// Draws Lines (Count of them, light grey on blue) and restores the cursor
// and attribute; with WaitKey, reads keys until one arrives.
void ShowFormPopup(const CHAR16 *const *Lines, UINTN Count, bool WaitKey);
