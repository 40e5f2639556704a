// operator new and delete over the firmware pool. new returns nullptr when
// the pool is exhausted (there are no exceptions); callers check.
#include "image.h"

using size_t = decltype(sizeof(0));

void *operator new(size_t Size) { return rt::Allocate(Size); }
void *operator new[](size_t Size) { return rt::Allocate(Size); }
void operator delete(void *Ptr) noexcept { rt::Free(Ptr); }
void operator delete[](void *Ptr) noexcept { rt::Free(Ptr); }
void operator delete(void *Ptr, size_t) noexcept { rt::Free(Ptr); }
void operator delete[](void *Ptr, size_t) noexcept { rt::Free(Ptr); }
