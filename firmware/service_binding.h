// Generic service binding protocol: every network service's
// *_SERVICE_BINDING_PROTOCOL has this layout under its own GUID.
#pragma once
#include "uefi_base.h"

struct EFI_SERVICE_BINDING_PROTOCOL;
// *ChildHandle null: a new handle is created; otherwise the child protocol
// is installed on that handle. The child is released with DestroyChild.
typedef EFI_STATUS(EFIAPI *EFI_SERVICE_BINDING_CREATE_CHILD)(EFI_SERVICE_BINDING_PROTOCOL *This,
                                                             EFI_HANDLE *ChildHandle);
typedef EFI_STATUS(EFIAPI *EFI_SERVICE_BINDING_DESTROY_CHILD)(EFI_SERVICE_BINDING_PROTOCOL *This,
                                                              EFI_HANDLE ChildHandle);

struct EFI_SERVICE_BINDING_PROTOCOL {
  EFI_SERVICE_BINDING_CREATE_CHILD CreateChild;
  EFI_SERVICE_BINDING_DESTROY_CHILD DestroyChild;
};
