// MTFTPv4 driver: entry and unload, the driver binding that puts an
// MTFTPv4 service on every controller with the UDPv4 service binding, and
// the service binding's children.
#include "firmware/loaded_image.h"
#include "mtftpfour/mtftp_service.h"

namespace {
EFI_GUID gDriverBindingGuid = EFI_DRIVER_BINDING_PROTOCOL_GUID;
EFI_GUID gLoadedImageGuid = EFI_LOADED_IMAGE_PROTOCOL_GUID;

EFI_STATUS EFIAPI MtftpSupported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                                 EFI_DEVICE_PATH_PROTOCOL *) {
  if (!EFI_ERROR(rt::gBS->OpenProtocol(Controller, &gMtftp4ServiceBindingGuid, nullptr, This->DriverBindingHandle,
                                       Controller, EFI_OPEN_PROTOCOL_TEST_PROTOCOL)))
    return EFI_ALREADY_STARTED;
  return rt::gBS->OpenProtocol(Controller, &gUdp4ServiceBindingGuid, nullptr, This->DriverBindingHandle, Controller,
                               EFI_OPEN_PROTOCOL_TEST_PROTOCOL);
}

EFI_STATUS EFIAPI MtftpStart(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *) {
  EFI_STATUS s = MtftpSupported(This, Controller, nullptr);
  if (EFI_ERROR(s)) return s;
  void *udp = nullptr;
  // By driver: stopping the UDPv4 service stops this one first.
  s = rt::gBS->OpenProtocol(Controller, &gUdp4ServiceBindingGuid, &udp, This->DriverBindingHandle, Controller,
                            EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR(s)) return s;
  MtftpService *service = static_cast<MtftpService *>(rt::AllocateZero(sizeof(MtftpService)));
  if (service) {
    service->Tag = kMtftpServiceTag;
    service->Binding = {MtftpCreateChild, MtftpDestroyChild};
    service->Controller = Controller;
    service->Image = This->DriverBindingHandle;
    service->UdpBinding = static_cast<EFI_SERVICE_BINDING_PROTOCOL *>(udp);
    InitList(&service->Children);
    EFI_HANDLE handle = Controller;
    s = rt::gBS->InstallProtocolInterface(&handle, &gMtftp4ServiceBindingGuid, EFI_NATIVE_INTERFACE,
                                          &service->Binding);
  } else {
    s = EFI_OUT_OF_RESOURCES;
  }
  if (EFI_ERROR(s)) {
    rt::Free(service);
    rt::gBS->CloseProtocol(Controller, &gUdp4ServiceBindingGuid, This->DriverBindingHandle, Controller);
  }
  return s;
}

EFI_STATUS EFIAPI MtftpStop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN NumberOfChildren,
                            EFI_HANDLE *ChildHandleBuffer) {
  void *binding = nullptr;
  if (EFI_ERROR(rt::gBS->OpenProtocol(Controller, &gMtftp4ServiceBindingGuid, &binding, This->DriverBindingHandle,
                                      Controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL)))
    return EFI_SUCCESS;
  MtftpService *service = MtftpServiceFromBinding(static_cast<EFI_SERVICE_BINDING_PROTOCOL *>(binding));
  if (!service) return EFI_DEVICE_ERROR;
  for (UINTN i = 0; i < NumberOfChildren; ++i) {
    EFI_STATUS s = MtftpDestroyChild(&service->Binding, ChildHandleBuffer[i]);
    if (EFI_ERROR(s)) return s;
  }
  while (NumberOfChildren == 0 && !IsListEmpty(&service->Children)) {
    EFI_STATUS s = MtftpDestroyChild(&service->Binding, LIST_RECORD(service->Children.Next, MtftpChild, Link)->Handle);
    if (EFI_ERROR(s)) return s;
  }
  if (service->ChildCount) return EFI_SUCCESS;
  EFI_STATUS s = rt::gBS->UninstallProtocolInterface(Controller, &gMtftp4ServiceBindingGuid, &service->Binding);
  if (EFI_ERROR(s)) return s;
  rt::gBS->CloseProtocol(Controller, &gUdp4ServiceBindingGuid, This->DriverBindingHandle, Controller);
  service->Tag = 0;
  rt::Free(service);
  return EFI_SUCCESS;
}

EFI_DRIVER_BINDING_PROTOCOL gBinding = {MtftpSupported, MtftpStart, MtftpStop, 0x0A, nullptr, nullptr};

EFI_STATUS EFIAPI MtftpUnload(EFI_HANDLE Image) {
  EFI_HANDLE *handles = nullptr;
  UINTN count = 0;
  if (!EFI_ERROR(rt::gBS->LocateHandleBuffer(AllHandles, nullptr, nullptr, &count, &handles))) {
    for (UINTN i = 0; i < count; ++i) rt::gBS->DisconnectController(handles[i], Image, nullptr);
    rt::gBS->FreePool(handles);
  }
  return rt::gBS->UninstallProtocolInterface(Image, &gDriverBindingGuid, &gBinding);
}
}  // namespace

MtftpService *MtftpServiceFromBinding(EFI_SERVICE_BINDING_PROTOCOL *Binding) {
  if (!Binding) return nullptr;
  MtftpService *s = reinterpret_cast<MtftpService *>(reinterpret_cast<UINT8 *>(Binding) -
                                                     __builtin_offsetof(MtftpService, Binding));
  return s->Tag == kMtftpServiceTag ? s : nullptr;
}

MtftpChild *MtftpChildFromProtocol(EFI_MTFTP4_PROTOCOL *Mtftp) {
  if (!Mtftp) return nullptr;
  MtftpChild *c =
      reinterpret_cast<MtftpChild *>(reinterpret_cast<UINT8 *>(Mtftp) - __builtin_offsetof(MtftpChild, Mtftp));
  return c->Tag == kMtftpChildTag ? c : nullptr;
}

EFI_STATUS EFIAPI MtftpCreateChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *ChildHandle) {
  MtftpService *service = MtftpServiceFromBinding(This);
  if (!service || !ChildHandle) return EFI_INVALID_PARAMETER;
  MtftpChild *child = static_cast<MtftpChild *>(rt::AllocateZero(sizeof(MtftpChild)));
  if (!child) return EFI_OUT_OF_RESOURCES;
  child->Tag = kMtftpChildTag;
  child->Mtftp = kMtftp4Members;
  child->Service = service;
  child->Handle = *ChildHandle;
  EFI_STATUS s = rt::gBS->InstallProtocolInterface(&child->Handle, &gMtftp4Guid, EFI_NATIVE_INTERFACE, &child->Mtftp);
  if (EFI_ERROR(s)) {
    rt::Free(child);
    return s;
  }
  *ChildHandle = child->Handle;
  const EFI_TPL old = rt::gBS->RaiseTPL(TPL_CALLBACK);
  InsertTail(&service->Children, &child->Link);
  ++service->ChildCount;
  rt::gBS->RestoreTPL(old);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MtftpDestroyChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE ChildHandle) {
  MtftpService *service = MtftpServiceFromBinding(This);
  if (!service || !ChildHandle) return EFI_INVALID_PARAMETER;
  void *mtftp = nullptr;
  if (EFI_ERROR(rt::gBS->OpenProtocol(ChildHandle, &gMtftp4Guid, &mtftp, service->Image, ChildHandle,
                                      EFI_OPEN_PROTOCOL_GET_PROTOCOL)))
    return EFI_UNSUPPORTED;
  MtftpChild *child = MtftpChildFromProtocol(static_cast<EFI_MTFTP4_PROTOCOL *>(mtftp));
  if (!child || child->Service != service) return EFI_INVALID_PARAMETER;
  const EFI_TPL old = rt::gBS->RaiseTPL(TPL_CALLBACK);
  EFI_STATUS s = rt::gBS->UninstallProtocolInterface(ChildHandle, &gMtftp4Guid, &child->Mtftp);
  if (!EFI_ERROR(s)) {
    AbortTransfer(child);
    RemoveEntry(&child->Link);
    --service->ChildCount;
    child->Tag = 0;
    rt::Free(child);
  }
  rt::gBS->RestoreTPL(old);
  return s;
}

EFI_STATUS ImageMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *) {
  void *loaded = nullptr;
  if (!EFI_ERROR(rt::gBS->HandleProtocol(ImageHandle, &gLoadedImageGuid, &loaded)))
    static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(loaded)->Unload = MtftpUnload;
  gBinding.ImageHandle = ImageHandle;
  gBinding.DriverBindingHandle = ImageHandle;
  EFI_HANDLE handle = ImageHandle;
  return rt::gBS->InstallProtocolInterface(&handle, &gDriverBindingGuid, EFI_NATIVE_INTERFACE, &gBinding);
}
