// Console output of app_pcismbios: text, numbers, check lines.
#pragma once
#include "firmware/runtime/image.h"
#include "firmware/simple_text.h"

namespace app {

void Print(const CHAR16 *s);
// Unsigned in hexadecimal (lower case, at least width digits) or decimal.
void Hex(UINT64 v, int width = 0);
void Dec(UINT64 v);
void Check(const CHAR16 *what, bool ok);
// An EFI status as its code ("EFI_SUCCESS" or "error 0x3").
void Status(EFI_STATUS s);

} // namespace app
