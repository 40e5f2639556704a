// drv_samplecfg: a device driver for the sample bus's slot 2 with driver
// configuration 2 ("en-US") and 1 ("eng"). SetOptions asks for the
// controller to be stopped; ForceDefaults of type N (0 to 3) answers action
// N, so every action-required value can be seen; the options are valid once
// set or forced. Component name 1 only; Unload disconnects and removes
// everything.
#include "firmware/driver_configuration.h"
#include "tests/images/drv_samplebus/sample_bus.h"

namespace {

EFI_GUID gBindingGuid = EFI_DRIVER_BINDING_PROTOCOL_GUID;
EFI_GUID gNameGuid = EFI_COMPONENT_NAME_PROTOCOL_GUID;
EFI_GUID gConfig2Guid = EFI_DRIVER_CONFIGURATION2_PROTOCOL_GUID;
EFI_GUID gConfigGuid = EFI_DRIVER_CONFIGURATION_PROTOCOL_GUID;
EFI_GUID gLoadedImageGuid = EFI_LOADED_IMAGE_PROTOCOL_GUID;

bool gOptionsValid;

EFI_STATUS EFIAPI Supported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *) {
  return SampleTestDevice(This, Controller, kSampleConfigSlots, EFI_OPEN_PROTOCOL_BY_DRIVER);
}

EFI_STATUS EFIAPI Start(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *) {
  SampleDevice *dev = nullptr;
  return SampleOpenDevice(This, Controller, EFI_OPEN_PROTOCOL_BY_DRIVER, &dev);
}

EFI_STATUS EFIAPI Stop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN, EFI_HANDLE *) {
  return SampleCloseDevice(This, Controller);
}

EFI_DRIVER_BINDING_PROTOCOL gBinding = {Supported, Start, Stop, 0x12, nullptr, nullptr};
CHAR8 gLanguages2[] = "en-US";
CHAR8 gLanguages1[] = "eng";

EFI_STATUS EFIAPI GetDriverName(EFI_COMPONENT_NAME_PROTOCOL *This, CHAR8 *Language, CHAR16 **Name) {
  if (!Language || !Name) return EFI_INVALID_PARAMETER;
  if (!SampleLanguageSupported(This->SupportedLanguages, Language, true)) return EFI_UNSUPPORTED;
  *Name = const_cast<CHAR16 *>(u"Sample Configuration Driver");
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetControllerName(EFI_COMPONENT_NAME_PROTOCOL *This, EFI_HANDLE Controller, EFI_HANDLE Child,
                                    CHAR8 *Language, CHAR16 **Name) {
  if (!Controller || !Language || !Name) return EFI_INVALID_PARAMETER;
  if (Child || SampleManagedSlot(gBinding.DriverBindingHandle, Controller) >= kSampleSlots) return EFI_UNSUPPORTED;
  if (!SampleLanguageSupported(This->SupportedLanguages, Language, true)) return EFI_UNSUPPORTED;
  *Name = const_cast<CHAR16 *>(u"Sample Configurable Device");
  return EFI_SUCCESS;
}

EFI_COMPONENT_NAME_PROTOCOL gName = {GetDriverName, GetControllerName, gLanguages1};

// Checks shared by the three members: a managed controller, no child.
EFI_STATUS CheckTarget(EFI_HANDLE Controller, EFI_HANDLE Child) {
  if (!Controller) return EFI_INVALID_PARAMETER;
  if (Child || SampleManagedSlot(gBinding.DriverBindingHandle, Controller) >= kSampleSlots) return EFI_UNSUPPORTED;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetOptions(EFI_DRIVER_CONFIGURATION_PROTOCOL *This, EFI_HANDLE Controller, EFI_HANDLE Child,
                             CHAR8 *Language, EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED *ActionRequired) {
  if (!ActionRequired) return EFI_INVALID_PARAMETER;
  EFI_STATUS s = CheckTarget(Controller, Child);
  if (EFI_ERROR(s)) return s;
  if (!SampleLanguageSupported(This->SupportedLanguages, Language, This->SupportedLanguages == gLanguages1))
    return EFI_UNSUPPORTED;
  gOptionsValid = true;
  *ActionRequired = EfiDriverConfigurationActionStopController;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OptionsValid(EFI_DRIVER_CONFIGURATION_PROTOCOL *, EFI_HANDLE Controller, EFI_HANDLE Child) {
  EFI_STATUS s = CheckTarget(Controller, Child);
  if (EFI_ERROR(s)) return s;
  return gOptionsValid ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

EFI_STATUS EFIAPI ForceDefaults(EFI_DRIVER_CONFIGURATION_PROTOCOL *, EFI_HANDLE Controller, EFI_HANDLE Child,
                                UINT32 DefaultType, EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED *ActionRequired) {
  if (!ActionRequired) return EFI_INVALID_PARAMETER;
  EFI_STATUS s = CheckTarget(Controller, Child);
  if (EFI_ERROR(s)) return s;
  if (DefaultType >= EfiDriverConfigurationActionMaximum) return EFI_UNSUPPORTED;
  gOptionsValid = true;
  *ActionRequired = static_cast<EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED>(DefaultType);
  return EFI_SUCCESS;
}

EFI_DRIVER_CONFIGURATION2_PROTOCOL gConfig2 = {SetOptions, OptionsValid, ForceDefaults, gLanguages2};
EFI_DRIVER_CONFIGURATION_PROTOCOL gConfig = {SetOptions, OptionsValid, ForceDefaults, gLanguages1};

EFI_STATUS EFIAPI Unload(EFI_HANDLE ImageHandle) {
  EFI_STATUS s = SampleDisconnectAll(ImageHandle);
  if (EFI_ERROR(s)) return s;
  return rt::gBS->UninstallMultipleProtocolInterfaces(ImageHandle, &gBindingGuid, &gBinding, &gNameGuid, &gName,
                                                      &gConfig2Guid, &gConfig2, &gConfigGuid, &gConfig, nullptr);
}

} // namespace

EFI_STATUS ImageMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *) {
  EFI_LOADED_IMAGE_PROTOCOL *li = nullptr;
  EFI_STATUS s = rt::gBS->HandleProtocol(ImageHandle, &gLoadedImageGuid, reinterpret_cast<void **>(&li));
  if (EFI_ERROR(s)) return s;
  gBinding.ImageHandle = ImageHandle;
  gBinding.DriverBindingHandle = ImageHandle;
  s = rt::gBS->InstallMultipleProtocolInterfaces(&ImageHandle, &gBindingGuid, &gBinding, &gNameGuid, &gName,
                                                 &gConfig2Guid, &gConfig2, &gConfigGuid, &gConfig, nullptr);
  if (EFI_ERROR(s)) return s;
  li->Unload = Unload;
  return EFI_SUCCESS;
}
