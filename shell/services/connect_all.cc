#include "shell/services/connect_all.h"
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "shell/services/shell_protocol.h"

void ConnectAllControllers() {
  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  if (EFI_ERROR(rt::gBS->LocateHandleBuffer(AllHandles, nullptr, nullptr, &count, &handles))) return;
  OwnedPool<EFI_HANDLE> owned(handles);
  for (UINTN i = 0; i < count && !IsExecutionBreakPending(); ++i)
    rt::gBS->ConnectController(handles[i], nullptr, nullptr, TRUE);
}
