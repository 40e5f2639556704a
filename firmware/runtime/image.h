// What every image gets from its runtime: the firmware pointers captured at
// entry, and the entry hook the image defines.
//
// Images have no global objects with constructors (enforced by
// -Werror=global-constructors), so the entry runs no constructor table.
#pragma once
#include "../system_table.h"

namespace rt {
extern EFI_HANDLE gImageHandle;
extern EFI_SYSTEM_TABLE *gST;
extern EFI_BOOT_SERVICES *gBS;
extern EFI_RUNTIME_SERVICES *gRT;

// Pool helpers. Allocate returns nullptr on failure; the caller owns the block
// and releases it with Free (which accepts nullptr).
void *Allocate(UINTN Size);
void *AllocateZero(UINTN Size);
void Free(void *Buffer);
} // namespace rt

// Defined by each image; called by EfiMain after the pointers above are set.
EFI_STATUS ImageMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
