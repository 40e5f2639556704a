// Placeholder entry until the driver binding lands.
#include "firmware/runtime/image.h"

EFI_STATUS ImageMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) { return EFI_SUCCESS; }
