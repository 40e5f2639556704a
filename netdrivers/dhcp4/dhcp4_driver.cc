// The DHCP4 driver image: binds to every handle with the managed network's
// service binding and puts the DHCP4 service binding on it.
#include "netdrivers/dhcp4/dhcp4_service.h"
#include "netdrivers/common/driver_support.h"

namespace {
using netdrv::gDhcp4ServiceBindingGuid;
using netdrv::gMnpServiceBindingGuid;

EFI_STATUS EFIAPI Supported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *) {
  if (!EFI_ERROR(rt::gBS->OpenProtocol(Controller, &gDhcp4ServiceBindingGuid, nullptr, This->DriverBindingHandle,
                                       Controller, EFI_OPEN_PROTOCOL_TEST_PROTOCOL)))
    return EFI_ALREADY_STARTED;
  return rt::gBS->OpenProtocol(Controller, &gMnpServiceBindingGuid, nullptr, This->DriverBindingHandle, Controller,
                               EFI_OPEN_PROTOCOL_TEST_PROTOCOL);
}

EFI_STATUS EFIAPI Start(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *) {
  dhcp4::Dhcp4Service *svc = nullptr;
  return dhcp4::StartDhcp4Service(This->DriverBindingHandle, Controller, &svc);
}

// Controller is the card, or the service's MNP child when the managed
// network takes that away.
EFI_STATUS EFIAPI Stop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN, EFI_HANDLE *) {
  EFI_HANDLE card = netdrv::ControllerOpening(Controller, &netdrv::gMnpGuid);
  if (!card) card = Controller;
  void *sb = nullptr;
  if (EFI_ERROR(rt::gBS->OpenProtocol(card, &gDhcp4ServiceBindingGuid, &sb, This->DriverBindingHandle, card,
                                      EFI_OPEN_PROTOCOL_GET_PROTOCOL)))
    return EFI_SUCCESS;
  return dhcp4::StopDhcp4Service(reinterpret_cast<dhcp4::Dhcp4Service *>(sb));
}

EFI_DRIVER_BINDING_PROTOCOL gBinding = {Supported, Start, Stop, 0x10, nullptr, nullptr};
} // namespace

EFI_STATUS ImageMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *) {
  return netdrv::InstallDriver(ImageHandle, &gBinding, u"DHCP4 Network Service Driver");
}
