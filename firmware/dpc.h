// Deferred procedure call protocol: procedures queued at a task priority
// and run by DispatchDpc (or when the priority drops below theirs).
#pragma once
#include "uefi_base.h"

#define EFI_DPC_PROTOCOL_GUID \
  {0x480f8ae9, 0x0c46, 0x4aa9, {0xbc, 0x89, 0xdb, 0x9f, 0xba, 0x61, 0x98, 0x06}}

typedef VOID(EFIAPI *EFI_DPC_PROCEDURE)(VOID *DpcContext);

struct EFI_DPC_PROTOCOL;
typedef EFI_STATUS(EFIAPI *EFI_DPC_QUEUE_DPC)(EFI_DPC_PROTOCOL *This, EFI_TPL DpcTpl,
                                              EFI_DPC_PROCEDURE DpcProcedure, VOID *DpcContext);
typedef EFI_STATUS(EFIAPI *EFI_DPC_DISPATCH_DPC)(EFI_DPC_PROTOCOL *This);

struct EFI_DPC_PROTOCOL {
  EFI_DPC_QUEUE_DPC QueueDpc;
  EFI_DPC_DISPATCH_DPC DispatchDpc;
};
