// Task-priority lock: acquiring raises to the lock's priority and refuses a
// held lock; releasing restores the saved priority.
#pragma once
#include "firmware/runtime/image.h"
#include "nic_service.h"

inline void InitTplLock(TplLock *Lock, EFI_TPL Tpl) {
  Lock->Tpl = Tpl;
  Lock->OldTpl = TPL_APPLICATION;
  Lock->Held = FALSE;
}
inline EFI_STATUS AcquireTplLock(TplLock *Lock) {
  EFI_TPL old = rt::gBS->RaiseTPL(Lock->Tpl);
  if (Lock->Held) {
    rt::gBS->RestoreTPL(old);
    return EFI_ACCESS_DENIED;
  }
  Lock->Held = TRUE;
  Lock->OldTpl = old;
  return EFI_SUCCESS;
}
inline void ReleaseTplLock(TplLock *Lock) {
  Lock->Held = FALSE;
  rt::gBS->RestoreTPL(Lock->OldTpl);
}
