// A pool-only boot-services table for library code of the shell and the
// driver (unit tests, fuzzers, benchmarks): counts live allocations so tests
// can assert that nothing leaked, and fails the Nth allocation on request.
#pragma once
#include <cstdlib>
#include <cstring>

#include "firmware/runtime/image.h"

namespace pool_fixture {
struct State {
  long Live = 0;
  long Total = 0;
  long FailAt = -1; // Total value at which AllocatePool fails
  long FailRun = 1;  // how many allocations fail from there on
  EFI_TPL Tpl = TPL_APPLICATION;
};
inline State &Pool() {
  static State s;
  return s;
}

inline EFI_STATUS EFIAPI Allocate(EFI_MEMORY_TYPE, UINTN Size, VOID **Buffer) {
  State &s = Pool();
  if (s.FailAt >= 0 && s.Total == s.FailAt) {
    if (--s.FailRun <= 0) {
      s.FailAt = -1;
      s.FailRun = 1;
    }
    return EFI_OUT_OF_RESOURCES;
  }
  ++s.Total;
  // Fill with garbage so code relying on zeroed pool shows up.
  *Buffer = std::malloc(Size ? Size : 1);
  std::memset(*Buffer, 0xA5, Size);
  ++s.Live;
  return EFI_SUCCESS;
}
inline EFI_STATUS EFIAPI Free(VOID *Buffer) {
  --Pool().Live;
  std::free(Buffer);
  return EFI_SUCCESS;
}
inline EFI_TPL EFIAPI Raise(EFI_TPL New) {
  EFI_TPL old = Pool().Tpl;
  Pool().Tpl = New;
  return old;
}
inline VOID EFIAPI Restore(EFI_TPL Old) { Pool().Tpl = Old; }

inline EFI_BOOT_SERVICES *Table() {
  static EFI_BOOT_SERVICES bs = [] {
    EFI_BOOT_SERVICES t{};
    t.AllocatePool = Allocate;
    t.FreePool = Free;
    t.RaiseTPL = Raise;
    t.RestoreTPL = Restore;
    return t;
  }();
  return &bs;
}

// Installs the table for the duration of a test and checks for leaks.
struct Scope {
  EFI_BOOT_SERVICES *Saved;
  long LiveAtStart;
  Scope() : Saved(rt::gBS), LiveAtStart(Pool().Live) {
    rt::gBS = Table();
    Pool().FailAt = -1;
    Pool().FailRun = 1;
  }
  ~Scope() { rt::gBS = Saved; }
  long Leaked() const { return Pool().Live - LiveAtStart; }
  // Fails the allocation that comes N allocations from now.
  void FailAfter(long N, long Run = 1) {
    Pool().FailAt = Pool().Total + N;
    Pool().FailRun = Run;
  }
};
} // namespace pool_fixture
