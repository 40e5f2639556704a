// drv_sampleplain: a device driver for the sample bus's slot 4 that opens
// its device BY_DRIVER | EXCLUSIVE, has no component name and no Unload: it
// stays loaded for good, as such drivers do on firmware.
#include "tests/images/drv_samplebus/sample_bus.h"

namespace {

EFI_GUID gBindingGuid = EFI_DRIVER_BINDING_PROTOCOL_GUID;
constexpr UINT32 kOpen = EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE;

// Tested BY_DRIVER only: an EXCLUSIVE open here would stop the drivers of
// every other slot it is asked about.
EFI_STATUS EFIAPI Supported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *) {
  return SampleTestDevice(This, Controller, kSamplePlainSlots, EFI_OPEN_PROTOCOL_BY_DRIVER);
}

EFI_STATUS EFIAPI Start(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *) {
  SampleDevice *dev = nullptr;
  return SampleOpenDevice(This, Controller, kOpen, &dev);
}

EFI_STATUS EFIAPI Stop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN, EFI_HANDLE *) {
  return SampleCloseDevice(This, Controller);
}

EFI_DRIVER_BINDING_PROTOCOL gBinding = {Supported, Start, Stop, 0x0a, nullptr, nullptr};

} // namespace

EFI_STATUS ImageMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *) {
  gBinding.ImageHandle = ImageHandle;
  gBinding.DriverBindingHandle = ImageHandle;
  return rt::gBS->InstallProtocolInterface(&ImageHandle, &gBindingGuid, EFI_NATIVE_INTERFACE, &gBinding);
}
