// Driver-wide state and the deferred-procedure queue.
#include "driver_state.h"

#include "guids.h"
#include "record_tag.h"

namespace {
// Holds the single driver state object and runs procedures later at TPL_CALLBACK. If the firmware
// has a DPC protocol, queueing and dispatch go to it; otherwise items wait on a local list that an
// event notification or an explicit dispatch drains. The list is changed at TPL_NOTIFY, but the
// procedures run at TPL_CALLBACK. InitDriverState has to run before anything is queued, since it
// sets up the list head and chooses the queue.
DriverState gDriver;

// Fallback queue when the firmware has no DPC protocol: a list drained by a
// TPL_CALLBACK event notification.
struct DeferredItem {
  ListEntry Link;
  DeferredProcedure Procedure;
  void *Context;
};
ListEntry gPending;
EFI_EVENT gRunEvent;

void DrainPending() {
  EFI_TPL old = rt::gBS->RaiseTPL(TPL_NOTIFY);
  // The list is tested again after each procedure, so work queued by a procedure runs in the same
  // pass.
  while (gPending.Next && !IsListEmpty(&gPending)) {
    auto *item = RECORD_OF(gPending.Next, DeferredItem, Link);
    // Unlinking before the TPL drops keeps a nested drain from running the same item twice.
    RemoveEntry(&item->Link);
    rt::gBS->RestoreTPL(old);
    EFI_TPL at = rt::gBS->RaiseTPL(TPL_CALLBACK); // procedures run at TPL_CALLBACK
    item->Procedure(item->Context);
    rt::gBS->RestoreTPL(at);
    rt::Free(item);
    old = rt::gBS->RaiseTPL(TPL_NOTIFY);
  }
  rt::gBS->RestoreTPL(old);
}

void EFIAPI OnRunEvent(EFI_EVENT, void *) { DrainPending(); }
} // namespace

DriverState &Driver() { return gDriver; }

void InitDriverState(EFI_HANDLE Image) {
  gDriver = {};
  gRunEvent = nullptr;
  gDriver.Image = Image;
  InitList(&gDriver.SettingsInstances);
  InitList(&gPending);
  void *dpc = nullptr;
  if (rt::gBS->LocateProtocol(&gDpcGuid, nullptr, &dpc) == EFI_SUCCESS) gDriver.Dpc = static_cast<EFI_DPC_PROTOCOL *>(dpc);
  gDriver.Initialised = TRUE;
}

EFI_STATUS QueueDeferred(DeferredProcedure Procedure, void *Context) {
  if (gDriver.Dpc) return gDriver.Dpc->QueueDpc(gDriver.Dpc, TPL_CALLBACK, Procedure, Context);
  if (!gRunEvent &&
      rt::gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnRunEvent, nullptr, &gRunEvent) != EFI_SUCCESS)
    return EFI_OUT_OF_RESOURCES;
  auto *item = static_cast<DeferredItem *>(rt::Allocate(sizeof(DeferredItem)));
  if (!item) return EFI_OUT_OF_RESOURCES;
  item->Procedure = Procedure;
  item->Context = Context;
  EFI_TPL old = rt::gBS->RaiseTPL(TPL_NOTIFY);
  InsertTail(&gPending, &item->Link);
  rt::gBS->RestoreTPL(old);
  rt::gBS->SignalEvent(gRunEvent);
  return EFI_SUCCESS;
}

void DispatchDeferred() {
  if (gDriver.Dpc) {
    gDriver.Dpc->DispatchDpc(gDriver.Dpc);
    return;
  }
  // Only from TPL_CALLBACK or below, as a DPC dispatch would run them.
  EFI_TPL current = rt::gBS->RaiseTPL(TPL_HIGH_LEVEL);
  // Raising and at once restoring serves only to learn the current TPL.
  rt::gBS->RestoreTPL(current);
  if (current <= TPL_CALLBACK) DrainPending();
}

void ShutdownDeferred() {
  if (!gDriver.Dpc) DrainPending();
  if (gRunEvent) rt::gBS->CloseEvent(gRunEvent);
  gRunEvent = nullptr;
}
