#include "firmware/runtime/image.h"
#include "firmware/simple_text.h"

EFI_STATUS ImageMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  SystemTable->ConOut->OutputString(SystemTable->ConOut, (CHAR16 *)u"probe\r\n");
  return EFI_SUCCESS;
}
