// UDPv4 driver: entry and unload, the driver binding that puts a UDPv4
// service on every controller with the IPv4 service binding, and the
// service binding's children.
#include "firmware/loaded_image.h"
#include "udpfour/udp_service.h"

namespace {
EFI_GUID gDriverBindingGuid = EFI_DRIVER_BINDING_PROTOCOL_GUID;
EFI_GUID gLoadedImageGuid = EFI_LOADED_IMAGE_PROTOCOL_GUID;

EFI_STATUS EFIAPI UdpSupported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *);
EFI_STATUS EFIAPI UdpStart(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *);
EFI_STATUS EFIAPI UdpStop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN NumberOfChildren,
                          EFI_HANDLE *ChildHandleBuffer);
EFI_DRIVER_BINDING_PROTOCOL gBinding = {UdpSupported, UdpStart, UdpStop, 0x0A, nullptr, nullptr};

EFI_STATUS EFIAPI UdpSupported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *) {
  if (!EFI_ERROR(rt::gBS->OpenProtocol(Controller, &gUdp4ServiceBindingGuid, nullptr, This->DriverBindingHandle,
                                       Controller, EFI_OPEN_PROTOCOL_TEST_PROTOCOL)))
    return EFI_ALREADY_STARTED;
  return rt::gBS->OpenProtocol(Controller, &gIp4ServiceBindingGuid, nullptr, This->DriverBindingHandle, Controller,
                               EFI_OPEN_PROTOCOL_TEST_PROTOCOL);
}

EFI_STATUS EFIAPI UdpStart(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *) {
  EFI_STATUS s = UdpSupported(This, Controller, nullptr);
  if (EFI_ERROR(s)) return s;
  void *ip4 = nullptr;
  // By driver: stopping the IPv4 service stops this one first.
  s = rt::gBS->OpenProtocol(Controller, &gIp4ServiceBindingGuid, &ip4, This->DriverBindingHandle, Controller,
                            EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR(s)) return s;
  UdpService *service = static_cast<UdpService *>(rt::AllocateZero(sizeof(UdpService)));
  if (!service) {
    rt::gBS->CloseProtocol(Controller, &gIp4ServiceBindingGuid, This->DriverBindingHandle, Controller);
    return EFI_OUT_OF_RESOURCES;
  }
  service->Tag = kUdpServiceTag;
  service->Binding = {UdpCreateChild, UdpDestroyChild};
  service->Controller = Controller;
  service->Image = This->DriverBindingHandle;
  service->Ip4Binding = static_cast<EFI_SERVICE_BINDING_PROTOCOL *>(ip4);
  service->NextPort = 0xC000;
  InitList(&service->Children);
  EFI_HANDLE handle = Controller;
  s = rt::gBS->InstallProtocolInterface(&handle, &gUdp4ServiceBindingGuid, EFI_NATIVE_INTERFACE, &service->Binding);
  if (EFI_ERROR(s)) {
    rt::gBS->CloseProtocol(Controller, &gIp4ServiceBindingGuid, This->DriverBindingHandle, Controller);
    rt::Free(service);
  }
  return s;
}

EFI_STATUS EFIAPI UdpStop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN NumberOfChildren,
                          EFI_HANDLE *ChildHandleBuffer) {
  void *binding = nullptr;
  if (EFI_ERROR(rt::gBS->OpenProtocol(Controller, &gUdp4ServiceBindingGuid, &binding, This->DriverBindingHandle,
                                      Controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL)))
    return EFI_SUCCESS;
  UdpService *service = UdpServiceFromBinding(static_cast<EFI_SERVICE_BINDING_PROTOCOL *>(binding));
  if (!service) return EFI_DEVICE_ERROR;
  for (UINTN i = 0; i < NumberOfChildren; ++i) {
    EFI_STATUS s = UdpDestroyChild(&service->Binding, ChildHandleBuffer[i]);
    if (EFI_ERROR(s)) return s;
  }
  if (NumberOfChildren == 0) {
    while (!IsListEmpty(&service->Children)) {
      UdpChild *child = LIST_RECORD(service->Children.Next, UdpChild, Link);
      EFI_STATUS s = UdpDestroyChild(&service->Binding, child->Handle);
      if (EFI_ERROR(s)) return s;
    }
  }
  if (service->ChildCount) return EFI_SUCCESS;
  EFI_STATUS s = rt::gBS->UninstallProtocolInterface(Controller, &gUdp4ServiceBindingGuid, &service->Binding);
  if (EFI_ERROR(s)) return s;
  rt::gBS->CloseProtocol(Controller, &gIp4ServiceBindingGuid, This->DriverBindingHandle, Controller);
  service->Tag = 0;
  rt::Free(service);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI UdpUnload(EFI_HANDLE Image) {
  EFI_HANDLE *handles = nullptr;
  UINTN count = 0;
  if (!EFI_ERROR(rt::gBS->LocateHandleBuffer(AllHandles, nullptr, nullptr, &count, &handles))) {
    for (UINTN i = 0; i < count; ++i) rt::gBS->DisconnectController(handles[i], Image, nullptr);
    rt::gBS->FreePool(handles);
  }
  return rt::gBS->UninstallProtocolInterface(Image, &gDriverBindingGuid, &gBinding);
}
}  // namespace

UdpService *UdpServiceFromBinding(EFI_SERVICE_BINDING_PROTOCOL *Binding) {
  if (!Binding) return nullptr;
  UdpService *s = reinterpret_cast<UdpService *>(reinterpret_cast<UINT8 *>(Binding) - __builtin_offsetof(UdpService, Binding));
  return s->Tag == kUdpServiceTag ? s : nullptr;
}

UdpChild *UdpChildFromProtocol(EFI_UDP4_PROTOCOL *Udp) {
  if (!Udp) return nullptr;
  UdpChild *c = reinterpret_cast<UdpChild *>(reinterpret_cast<UINT8 *>(Udp) - __builtin_offsetof(UdpChild, Udp));
  return c->Tag == kUdpChildTag ? c : nullptr;
}

EFI_DRIVER_BINDING_PROTOCOL *UdpDriverBinding() { return &gBinding; }

EFI_STATUS EFIAPI UdpCreateChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *ChildHandle) {
  UdpService *service = UdpServiceFromBinding(This);
  if (!service || !ChildHandle) return EFI_INVALID_PARAMETER;
  UdpChild *child = static_cast<UdpChild *>(rt::AllocateZero(sizeof(UdpChild)));
  if (!child) return EFI_OUT_OF_RESOURCES;
  child->Tag = kUdpChildTag;
  child->Udp = kUdp4Members;
  child->Service = service;
  InitList(&child->Waits);
  InitList(&child->Queue);
  InitList(&child->Sends);
  const EFI_TPL old = rt::gBS->RaiseTPL(TPL_CALLBACK);
  EFI_STATUS s = service->Ip4Binding->CreateChild(service->Ip4Binding, &child->IpHandle);
  void *ip = nullptr;
  if (!EFI_ERROR(s))
    s = rt::gBS->OpenProtocol(child->IpHandle, &gIp4Guid, &ip, service->Image, service->Controller,
                              EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  child->Ip = static_cast<EFI_IP4_PROTOCOL *>(ip);
  if (!EFI_ERROR(s))
    s = rt::gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnUdpIpReceive, child, &child->IpReceive.Event);
  if (!EFI_ERROR(s)) {
    child->Handle = *ChildHandle;
    s = rt::gBS->InstallProtocolInterface(&child->Handle, &gUdp4Guid, EFI_NATIVE_INTERFACE, &child->Udp);
  }
  if (EFI_ERROR(s)) {
    if (child->IpReceive.Event) rt::gBS->CloseEvent(child->IpReceive.Event);
    if (child->IpHandle) service->Ip4Binding->DestroyChild(service->Ip4Binding, child->IpHandle);
    rt::gBS->RestoreTPL(old);
    rt::Free(child);
    return s;
  }
  *ChildHandle = child->Handle;
  InsertTail(&service->Children, &child->Link);
  ++service->ChildCount;
  rt::gBS->RestoreTPL(old);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI UdpDestroyChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE ChildHandle) {
  UdpService *service = UdpServiceFromBinding(This);
  if (!service || !ChildHandle) return EFI_INVALID_PARAMETER;
  void *udp = nullptr;
  if (EFI_ERROR(rt::gBS->OpenProtocol(ChildHandle, &gUdp4Guid, &udp, service->Image, ChildHandle,
                                      EFI_OPEN_PROTOCOL_GET_PROTOCOL)))
    return EFI_UNSUPPORTED;
  UdpChild *child = UdpChildFromProtocol(static_cast<EFI_UDP4_PROTOCOL *>(udp));
  if (!child || child->Service != service) return EFI_INVALID_PARAMETER;
  const EFI_TPL old = rt::gBS->RaiseTPL(TPL_CALLBACK);
  EFI_STATUS s = rt::gBS->UninstallProtocolInterface(ChildHandle, &gUdp4Guid, &child->Udp);
  if (EFI_ERROR(s)) {
    rt::gBS->RestoreTPL(old);
    return s;
  }
  ResetUdpChild(child);
  rt::gBS->CloseEvent(child->IpReceive.Event);
  rt::gBS->CloseProtocol(child->IpHandle, &gIp4Guid, service->Image, service->Controller);
  service->Ip4Binding->DestroyChild(service->Ip4Binding, child->IpHandle);
  RemoveEntry(&child->Link);
  --service->ChildCount;
  child->Tag = 0;
  rt::Free(child);
  rt::gBS->RestoreTPL(old);
  return EFI_SUCCESS;
}

EFI_STATUS ImageMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *) {
  void *loaded = nullptr;
  if (!EFI_ERROR(rt::gBS->HandleProtocol(ImageHandle, &gLoadedImageGuid, &loaded)))
    static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(loaded)->Unload = UdpUnload;
  gBinding.ImageHandle = ImageHandle;
  gBinding.DriverBindingHandle = ImageHandle;
  EFI_HANDLE handle = ImageHandle;
  return rt::gBS->InstallProtocolInterface(&handle, &gDriverBindingGuid, EFI_NATIVE_INTERFACE, &gBinding);
}
