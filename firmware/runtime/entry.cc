// Image entry point.
#include "image.h"

namespace rt {
EFI_HANDLE gImageHandle;
EFI_SYSTEM_TABLE *gST;
EFI_BOOT_SERVICES *gBS;
EFI_RUNTIME_SERVICES *gRT;
} // namespace rt

extern "C" EFI_STATUS EFIAPI EfiMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  rt::gImageHandle = ImageHandle;
  rt::gST = SystemTable;
  // SystemTable must be valid, as it is dereferenced here.
  rt::gBS = SystemTable->BootServices;
  rt::gRT = SystemTable->RuntimeServices;
  // Runs last because ImageMain relies on the pointers; its status becomes the image's.
  return ImageMain(ImageHandle, SystemTable);
}
