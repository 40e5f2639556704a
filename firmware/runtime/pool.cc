// Pool helpers over the boot-services table captured at entry (in a host
// test binary: whatever table the test installed in rt::gBS).
#include "image.h"

namespace rt {
void *Allocate(UINTN Size) {
  void *p = nullptr;
  if (gBS->AllocatePool(EfiBootServicesData, Size, &p) != EFI_SUCCESS) return nullptr;
  return p;
}

void *AllocateZero(UINTN Size) {
  void *p = Allocate(Size);
  if (p)
    for (UINTN i = 0; i < Size; ++i) static_cast<UINT8 *>(p)[i] = 0;
  return p;
}

void Free(void *Buffer) {
  if (Buffer) gBS->FreePool(Buffer);
}
} // namespace rt
