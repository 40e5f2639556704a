// drv_refusestart: a boot-service driver whose entry point installs nothing
// and fails with EFI_UNSUPPORTED, as a driver does that finds no hardware of
// its kind; the firmware unloads it again.
#include "firmware/runtime/image.h"

EFI_STATUS ImageMain(EFI_HANDLE, EFI_SYSTEM_TABLE *) { return EFI_UNSUPPORTED; }
