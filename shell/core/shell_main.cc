// Placeholder entry until the shell's start-up lands.
#include "firmware/runtime/image.h"
#include "firmware/simple_text.h"

EFI_STATUS ImageMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  SystemTable->ConOut->OutputString(SystemTable->ConOut, (CHAR16 *)u"Shell placeholder\r\n");
  return EFI_SUCCESS;
}
