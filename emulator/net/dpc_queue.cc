#include "emulator/net/dpc_queue.h"

#include <deque>

#include "emulator/net/net_util.h"

namespace emu::net {
namespace {

struct Dpc {
  EFI_DPC_PROCEDURE Fn;
  void *Ctx;
};

struct DpcState {
  EFI_DPC_PROTOCOL Proto;
  EFI_HANDLE Handle = nullptr;
  std::deque<Dpc> Queue[TPL_HIGH_LEVEL + 1];
  // One signal event per priority between APPLICATION and HIGH_LEVEL: it
  // runs the queue when the TPL drops below that priority.
  EFI_EVENT Kick[TPL_HIGH_LEVEL + 1] = {};
  size_t Queued = 0;        // across all priorities
  uint32_t NonEmpty = 0;    // bit l: Queue[l] holds some
};
DpcState *D;

EFI_STATUS Dispatch() {
  EFI_BOOT_SERVICES *bs = BootServices();
  EFI_TPL current = CurrentTpl();
  bool ran = false;
  while (D && D->Queued) {
    // The highest non-empty queue at or above the current TPL.
    uint32_t eligible = D->NonEmpty & ~((uint32_t(1) << current) - 1) & ~uint32_t(1);
    if (!eligible) break;
    EFI_TPL level = EFI_TPL(31 - __builtin_clz(eligible));
    Dpc d = D->Queue[level].front();
    D->Queue[level].pop_front();
    if (D->Queue[level].empty()) D->NonEmpty &= ~(uint32_t(1) << level);
    --D->Queued;
    // At its own level already (the usual case): no raise and restore.
    if (level == current) {
      d.Fn(d.Ctx);
    } else {
      EFI_TPL old = bs->RaiseTPL(level);
      d.Fn(d.Ctx);
      bs->RestoreTPL(old);
    }
    ran = true;
  }
  return ran ? EFI_SUCCESS : EFI_NOT_READY;
}

EFI_STATUS EFIAPI QueueDpc(EFI_DPC_PROTOCOL *This, EFI_TPL tpl, EFI_DPC_PROCEDURE fn, VOID *ctx) {
  if (!This || !fn || tpl < TPL_APPLICATION || tpl > TPL_HIGH_LEVEL) return EFI_INVALID_PARAMETER;
  // One thread: nothing can run between these steps, so no TPL_HIGH_LEVEL
  // section is needed around them.
  D->Queue[tpl].push_back({fn, ctx});
  D->NonEmpty |= uint32_t(1) << tpl;
  ++D->Queued;
  if (D->Kick[tpl]) BootServices()->SignalEvent(D->Kick[tpl]);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DispatchDpc(EFI_DPC_PROTOCOL *This) {
  if (!This) return EFI_INVALID_PARAMETER;
  return Dispatch();
}

VOID EFIAPI OnKick(EFI_EVENT, VOID *) { Dispatch(); }

} // namespace

EFI_STATUS StartDpcQueue() {
  StopDpcQueue();
  D = new DpcState;
  D->Proto.QueueDpc = QueueDpc;
  D->Proto.DispatchDpc = DispatchDpc;
  EFI_BOOT_SERVICES *bs = BootServices();
  for (EFI_TPL t = TPL_APPLICATION + 1; t < TPL_HIGH_LEVEL; ++t)
    if (EFI_STATUS s = bs->CreateEvent(EVT_NOTIFY_SIGNAL, t, OnKick, nullptr, &D->Kick[t])) return s;
  EFI_GUID g = kDpcGuid;
  return bs->InstallProtocolInterface(&D->Handle, &g, EFI_NATIVE_INTERFACE, &D->Proto);
}

void StopDpcQueue() {
  if (!D) return;
  EFI_BOOT_SERVICES *bs = BootServices();
  if (D->Handle) {
    EFI_GUID g = kDpcGuid;
    bs->UninstallProtocolInterface(D->Handle, &g, &D->Proto);
  }
  for (EFI_EVENT e : D->Kick)
    if (e) bs->CloseEvent(e);
  delete D;
  D = nullptr;
}

EFI_STATUS DispatchDpcs() { return D ? Dispatch() : EFI_NOT_READY; }

} // namespace emu::net
