// The managed-network driver image: binds to every handle with a simple
// network protocol and puts the managed network's service binding on it.
#include "netdrivers/common/driver_support.h"
#include "netdrivers/mnp/mnp_service.h"

namespace {
using netdrv::gMnpServiceBindingGuid;
using netdrv::gSimpleNetworkGuid;

EFI_STATUS EFIAPI Supported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *) {
  if (!EFI_ERROR(rt::gBS->OpenProtocol(Controller, &gMnpServiceBindingGuid, nullptr, This->DriverBindingHandle,
                                       Controller, EFI_OPEN_PROTOCOL_TEST_PROTOCOL)))
    return EFI_ALREADY_STARTED;
  return rt::gBS->OpenProtocol(Controller, &gSimpleNetworkGuid, nullptr, This->DriverBindingHandle, Controller,
                               EFI_OPEN_PROTOCOL_TEST_PROTOCOL);
}

EFI_STATUS EFIAPI Start(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *) {
  void *snp = nullptr;
  EFI_STATUS s = rt::gBS->OpenProtocol(Controller, &gSimpleNetworkGuid, &snp, This->DriverBindingHandle, Controller,
                                       EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR(s)) return s;
  mnp::MnpService *svc = nullptr;
  s = mnp::StartMnpService(Controller, static_cast<EFI_SIMPLE_NETWORK_PROTOCOL *>(snp), &svc);
  if (EFI_ERROR(s)) rt::gBS->CloseProtocol(Controller, &gSimpleNetworkGuid, This->DriverBindingHandle, Controller);
  return s;
}

EFI_STATUS EFIAPI Stop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN, EFI_HANDLE *) {
  void *sb = nullptr;
  if (EFI_ERROR(rt::gBS->OpenProtocol(Controller, &gMnpServiceBindingGuid, &sb, This->DriverBindingHandle,
                                      Controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL)))
    return EFI_SUCCESS;
  EFI_STATUS s = mnp::StopMnpService(reinterpret_cast<mnp::MnpService *>(sb));
  if (EFI_ERROR(s)) return s;
  return rt::gBS->CloseProtocol(Controller, &gSimpleNetworkGuid, This->DriverBindingHandle, Controller);
}

EFI_DRIVER_BINDING_PROTOCOL gBinding = {Supported, Start, Stop, 0x10, nullptr, nullptr};

} // namespace

EFI_STATUS ImageMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *) {
  return netdrv::InstallDriver(ImageHandle, &gBinding, u"Managed Network Driver");
}
