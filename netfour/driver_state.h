// Driver-wide state: the image, the located firmware services, IPsec
// presence, the packet identification counter and the list of interface
// settings instances. One instance per loaded image (zero-initialised data;
// InitDriverState runs at entry).
#pragma once
#include "firmware/dpc.h"
#include "firmware/ipsec.h"
#include "firmware/runtime/image.h"
#include "firmware/runtime/list.h"

struct DriverState {
  EFI_HANDLE Image;
  EFI_DPC_PROTOCOL *Dpc;
  BOOLEAN IpsecPresent;
  EFI_IPSEC2_PROTOCOL *Ipsec;
  EFI_EVENT IpsecNotify;
  void *IpsecRegistration;
  UINT16 PacketIdCounter;
  ListEntry SettingsInstances;
  BOOLEAN Initialised;
};

DriverState &Driver();
void InitDriverState(EFI_HANDLE Image);

// Deferred procedures at TPL_CALLBACK through the firmware's DPC queue
// (or, without one, an equivalent queue of the driver's own).
typedef void(EFIAPI *DeferredProcedure)(void *Context);
EFI_STATUS QueueDeferred(DeferredProcedure Procedure, void *Context);
void DispatchDeferred();
// Releases the driver's own queue (unload).
void ShutdownDeferred();

// Raises to TPL_CALLBACK for the lifetime of the object.
struct CallbackTpl {
  EFI_TPL Old;
  CallbackTpl() : Old(rt::gBS->RaiseTPL(TPL_CALLBACK)) {}
  ~CallbackTpl() { rt::gBS->RestoreTPL(Old); }
  CallbackTpl(const CallbackTpl &) = delete;
  CallbackTpl &operator=(const CallbackTpl &) = delete;
};
