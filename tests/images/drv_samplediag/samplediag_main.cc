// drv_samplediag: a device driver for the sample bus's slots 0 and 1, with
// diagnostics 2 ("en-US") and 1 ("eng"): slot 0 passes, slot 1 fails with
// EFI_DEVICE_ERROR, an error-type GUID and a result text. Component name 2
// only; Unload disconnects and removes everything.
#include "firmware/driver_diagnostics.h"
#include "tests/images/drv_samplebus/sample_bus.h"

namespace {

EFI_GUID gBindingGuid = EFI_DRIVER_BINDING_PROTOCOL_GUID;
EFI_GUID gName2Guid = EFI_COMPONENT_NAME2_PROTOCOL_GUID;
EFI_GUID gDiag2Guid = EFI_DRIVER_DIAGNOSTICS2_PROTOCOL_GUID;
EFI_GUID gDiagGuid = EFI_DRIVER_DIAGNOSTICS_PROTOCOL_GUID;
EFI_GUID gLoadedImageGuid = EFI_LOADED_IMAGE_PROTOCOL_GUID;
// Error type of a failed register test.
EFI_GUID gRegisterErrorGuid = {0x3c1f0a52, 0x6d2e, 0x4b8f, {0x9a, 0x13, 0x5e, 0x70, 0x2b, 0xc4, 0x81, 0x10}};

EFI_STATUS EFIAPI Supported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *) {
  return SampleTestDevice(This, Controller, kSampleDiagSlots, EFI_OPEN_PROTOCOL_BY_DRIVER);
}

EFI_STATUS EFIAPI Start(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *) {
  SampleDevice *dev = nullptr;
  return SampleOpenDevice(This, Controller, EFI_OPEN_PROTOCOL_BY_DRIVER, &dev);
}

EFI_STATUS EFIAPI Stop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN, EFI_HANDLE *) {
  return SampleCloseDevice(This, Controller);
}

EFI_DRIVER_BINDING_PROTOCOL gBinding = {Supported, Start, Stop, 0x11, nullptr, nullptr};

EFI_STATUS EFIAPI GetDriverName(EFI_COMPONENT_NAME_PROTOCOL *This, CHAR8 *Language, CHAR16 **Name) {
  if (!Language || !Name) return EFI_INVALID_PARAMETER;
  if (!SampleLanguageSupported(This->SupportedLanguages, Language, false)) return EFI_UNSUPPORTED;
  *Name = const_cast<CHAR16 *>(u"Sample Diagnostics Driver");
  return EFI_SUCCESS;
}

CHAR16 gControllerName[40];

EFI_STATUS EFIAPI GetControllerName(EFI_COMPONENT_NAME_PROTOCOL *This, EFI_HANDLE Controller, EFI_HANDLE Child,
                                    CHAR8 *Language, CHAR16 **Name) {
  if (!Controller || !Language || !Name) return EFI_INVALID_PARAMETER;
  UINT32 slot = SampleManagedSlot(gBinding.DriverBindingHandle, Controller);
  if (Child || slot >= kSampleSlots) return EFI_UNSUPPORTED;
  if (!SampleLanguageSupported(This->SupportedLanguages, Language, false)) return EFI_UNSUPPORTED;
  SampleCopyText(gControllerName, 40, u"Sample Tested Device ", slot);
  *Name = gControllerName;
  return EFI_SUCCESS;
}

CHAR8 gLanguages2[] = "en-US";
CHAR8 gLanguages1[] = "eng";
EFI_COMPONENT_NAME2_PROTOCOL gName2 = {GetDriverName, GetControllerName, gLanguages2};

EFI_STATUS EFIAPI RunDiagnostics(EFI_DRIVER_DIAGNOSTICS_PROTOCOL *This, EFI_HANDLE Controller, EFI_HANDLE Child,
                                 EFI_DRIVER_DIAGNOSTIC_TYPE Type, CHAR8 *Language, EFI_GUID **ErrorType,
                                 UINTN *BufferSize, CHAR16 **Buffer) {
  if (!Controller || !Language || !ErrorType || !BufferSize || !Buffer) return EFI_INVALID_PARAMETER;
  UINT32 slot = SampleManagedSlot(gBinding.DriverBindingHandle, Controller);
  if (Child || slot >= kSampleSlots) return EFI_UNSUPPORTED;
  if (!SampleLanguageSupported(This->SupportedLanguages, Language, This->SupportedLanguages == gLanguages1))
    return EFI_UNSUPPORTED;
  if (Type != EfiDriverDiagnosticTypeStandard && Type != EfiDriverDiagnosticTypeExtended) return EFI_UNSUPPORTED;
  bool pass = slot == 0;
  *ErrorType = pass ? nullptr : &gRegisterErrorGuid;
  *Buffer = SampleDuplicate(pass ? u"Register test passed." : u"Register test failed at offset 0x10.");
  if (!*Buffer) return EFI_OUT_OF_RESOURCES;
  UINTN n = 0;
  while ((*Buffer)[n]) ++n;
  *BufferSize = (n + 1) * sizeof(CHAR16);
  return pass ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

EFI_DRIVER_DIAGNOSTICS2_PROTOCOL gDiag2 = {RunDiagnostics, gLanguages2};
EFI_DRIVER_DIAGNOSTICS_PROTOCOL gDiag = {RunDiagnostics, gLanguages1};

EFI_STATUS EFIAPI Unload(EFI_HANDLE ImageHandle) {
  EFI_STATUS s = SampleDisconnectAll(ImageHandle);
  if (EFI_ERROR(s)) return s;
  return rt::gBS->UninstallMultipleProtocolInterfaces(ImageHandle, &gBindingGuid, &gBinding, &gName2Guid, &gName2,
                                                      &gDiag2Guid, &gDiag2, &gDiagGuid, &gDiag, nullptr);
}

} // namespace

EFI_STATUS ImageMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *) {
  EFI_LOADED_IMAGE_PROTOCOL *li = nullptr;
  EFI_STATUS s = rt::gBS->HandleProtocol(ImageHandle, &gLoadedImageGuid, reinterpret_cast<void **>(&li));
  if (EFI_ERROR(s)) return s;
  gBinding.ImageHandle = ImageHandle;
  gBinding.DriverBindingHandle = ImageHandle;
  s = rt::gBS->InstallMultipleProtocolInterfaces(&ImageHandle, &gBindingGuid, &gBinding, &gName2Guid, &gName2,
                                                 &gDiag2Guid, &gDiag2, &gDiagGuid, &gDiag, nullptr);
  if (EFI_ERROR(s)) return s;
  li->Unload = Unload;
  return EFI_SUCCESS;
}
