// Image entry and unload of the IPv4 driver.
#include "driver_state.h"
#include "firmware/component_name.h"
#include "firmware/loaded_image.h"
#include "guids.h"
#include "nic_binding.h"

namespace {
// Brings the driver up at image entry and takes it down at unload. Entry resets the shared driver
// state, hooks the unload function, arms a notification for IPsec and installs the binding and
// both name protocols on the image handle. Unload first disconnects the driver from its
// controllers, then removes those protocols, and last closes the IPsec event and the deferred
// queue. A null IpsecNotify means that there is no event left to close.
EFI_GUID gDriverBindingGuid = EFI_DRIVER_BINDING_PROTOCOL_GUID;
EFI_GUID gComponentNameGuid = EFI_COMPONENT_NAME_PROTOCOL_GUID;
EFI_GUID gComponentName2Guid = EFI_COMPONENT_NAME2_PROTOCOL_GUID;

void EFIAPI OnIpsecInstalled(EFI_EVENT Event, void *) {
  void *ipsec = nullptr;
  // A signal without an IPsec instance leaves the event armed for a later one.
  if (EFI_ERROR(rt::gBS->LocateProtocol(&gIpsec2Guid, nullptr, &ipsec))) return;
  DriverState &d = Driver();
  d.Ipsec = static_cast<EFI_IPSEC2_PROTOCOL *>(ipsec);
  d.IpsecPresent = TRUE;
  // One instance is enough. Clearing the field afterwards keeps unload from closing the event
  // twice.
  rt::gBS->CloseEvent(Event);
  d.IpsecNotify = nullptr;
}

EFI_STATUS UninstallDriverProtocols(EFI_HANDLE Image) {
  // Only the binding's status counts. The entry's failure path also comes here with name protocols
  // that were never installed, so their results are ignored.
  EFI_STATUS s = rt::gBS->UninstallProtocolInterface(Image, &gDriverBindingGuid, NetfourBinding());
  rt::gBS->UninstallProtocolInterface(Image, &gComponentNameGuid, NetfourComponentName());
  rt::gBS->UninstallProtocolInterface(Image, &gComponentName2Guid, NetfourComponentName2());
  return s;
}

EFI_STATUS EFIAPI NetfourUnload(EFI_HANDLE Image) {
  EFI_HANDLE *handles = nullptr;
  UINTN count = 0;
  if (!EFI_ERROR(rt::gBS->LocateHandleBuffer(AllHandles, nullptr, nullptr, &count, &handles))) {
    for (UINTN i = 0; i < count; ++i) rt::gBS->DisconnectController(handles[i], Image, nullptr);
    rt::gBS->FreePool(handles);
  }
  EFI_STATUS s = UninstallDriverProtocols(Image);
  // With the binding still installed the image stays loaded, so the event and the queue must
  // remain usable.
  if (EFI_ERROR(s)) return s;
  if (Driver().IpsecNotify) rt::gBS->CloseEvent(Driver().IpsecNotify);
  Driver().IpsecNotify = nullptr;
  ShutdownDeferred();
  return EFI_SUCCESS;
}
} // namespace

EFI_STATUS ImageMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *) {
  // Must come first, because it zeroes the whole state, including the IpsecNotify field filled in
  // below.
  InitDriverState(ImageHandle);
  void *loaded = nullptr;
  if (!EFI_ERROR(rt::gBS->HandleProtocol(ImageHandle, &gLoadedImageGuid, &loaded)))
    static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(loaded)->Unload = NetfourUnload;
  DriverState &d = Driver();
  if (!EFI_ERROR(rt::gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnIpsecInstalled, nullptr, &d.IpsecNotify)))
    rt::gBS->RegisterProtocolNotify(&gIpsec2Guid, d.IpsecNotify, &d.IpsecRegistration);
  EFI_DRIVER_BINDING_PROTOCOL *binding = NetfourBinding();
  binding->ImageHandle = ImageHandle;
  binding->DriverBindingHandle = ImageHandle;
  EFI_HANDLE handle = ImageHandle;
  EFI_STATUS s = rt::gBS->InstallProtocolInterface(&handle, &gDriverBindingGuid, EFI_NATIVE_INTERFACE, binding);
  if (!EFI_ERROR(s))
    s = rt::gBS->InstallProtocolInterface(&handle, &gComponentNameGuid, EFI_NATIVE_INTERFACE, NetfourComponentName());
  if (!EFI_ERROR(s))
    s = rt::gBS->InstallProtocolInterface(&handle, &gComponentName2Guid, EFI_NATIVE_INTERFACE, NetfourComponentName2());
  if (EFI_ERROR(s)) {
    UninstallDriverProtocols(ImageHandle);
    if (d.IpsecNotify) rt::gBS->CloseEvent(d.IpsecNotify);
    d.IpsecNotify = nullptr;
  }
  return s;
}
