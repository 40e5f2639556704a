// The deferred procedure call queue (EFI_DPC_PROTOCOL): procedures queued at
// a task priority run, highest priority first and in queue order, when
// DispatchDpc is called at or below their priority, or by themselves once
// the priority drops below theirs.
#pragma once
#include "firmware/dpc.h"

namespace emu::net {

// Installs the protocol on its own handle. Requires the core to be up.
EFI_STATUS StartDpcQueue();
// Drops queued procedures unrun and uninstalls the protocol.
void StopDpcQueue();
// DispatchDpc for the firmware's own services (EFI_NOT_READY: nothing ran).
EFI_STATUS DispatchDpcs();

} // namespace emu::net
