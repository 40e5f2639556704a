// An image's own manual page: its HII package list, registered for the
// length of one lookup.
#include "shell/services/manual_page_image.h"
#include "firmware/runtime/image.h"
#include "shell/services/guids.h"
#include "shell/services/manual_page_text.h"
#include "shell/services/messages.h"

namespace {

// The device path of the handle the package list is registered under.
struct ManualImageDevicePath {
  VENDOR_DEVICE_PATH Vendor;
  EFI_DEVICE_PATH_PROTOCOL End;
};
ManualImageDevicePath gManualImagePath = {
    {{HARDWARE_DEVICE_PATH, HW_VENDOR_DP, {sizeof(VENDOR_DEVICE_PATH), 0}},
     {0x11f4b5d4, 0xe75d, 0x4089, {0x93, 0xc0, 0x7b, 0x75, 0x5b, 0x77, 0xe9, 0x20}}},
    {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {sizeof(EFI_DEVICE_PATH_PROTOCOL), 0}},
};

// Strings 1 to 0xFFFE of Hii until one holds Command's page.
EFI_STATUS ReadFromStrings(EFI_HII_HANDLE Hii, const CHAR16 *Command, const CHAR16 *Sections, CHAR16 **Text) {
  for (UINT32 id = 1; id <= 0xFFFE; ++id) {
    CHAR16 *string = GetHiiStringText(Hii, static_cast<UINT16>(id));
    if (!string) return EFI_NOT_FOUND;
    const CHAR16 *body = nullptr;
    EFI_STATUS status = LocateManualPage(string, Command, &body);
    if (status != EFI_NOT_FOUND) {
      if (!EFI_ERROR(status)) status = CutManualSections(body, Sections, Text);
      rt::Free(string);
      return status;
    }
    rt::Free(string);
  }
  return EFI_NOT_FOUND;
}

}  // namespace

EFI_STATUS ReadManualPageFromImage(EFI_DEVICE_PATH_PROTOCOL *ImagePath, const CHAR16 *Command,
                                   const CHAR16 *Sections, CHAR16 **Text) {
  if (!ImagePath || !Command || !Text) return EFI_INVALID_PARAMETER;
  *Text = nullptr;
  EFI_HII_DATABASE_PROTOCOL *database = nullptr;
  if (EFI_ERROR(rt::gBS->LocateProtocol(&gHiiDatabaseGuid, nullptr, reinterpret_cast<VOID **>(&database))) ||
      !database)
    return EFI_NOT_FOUND;
  EFI_HANDLE image = nullptr;
  EFI_STATUS status = rt::gBS->LoadImage(FALSE, rt::gImageHandle, ImagePath, nullptr, 0, &image);
  if (EFI_ERROR(status)) {
    if (image) rt::gBS->UnloadImage(image);
    return status == EFI_OUT_OF_RESOURCES ? status : EFI_NOT_FOUND;
  }
  VOID *list = nullptr;
  EFI_HANDLE owner = nullptr;
  EFI_HII_HANDLE hii = nullptr;
  status = rt::gBS->OpenProtocol(image, &gHiiPackageListGuid, &list, rt::gImageHandle, nullptr,
                                 EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR(status) || !list) {
    status = EFI_NOT_FOUND;
    goto unload;
  }
  status = rt::gBS->InstallProtocolInterface(&owner, &gDevicePathGuid, EFI_NATIVE_INTERFACE, &gManualImagePath);
  if (EFI_ERROR(status)) {
    owner = nullptr;
    goto unload;
  }
  status = database->NewPackageList(database, static_cast<EFI_HII_PACKAGE_LIST_HEADER *>(list), owner, &hii);
  if (EFI_ERROR(status)) {
    status = status == EFI_OUT_OF_RESOURCES ? status : EFI_NOT_FOUND;
    goto uninstall;
  }
  status = ReadFromStrings(hii, Command, Sections, Text);
  database->RemovePackageList(database, hii);
uninstall:
  rt::gBS->UninstallProtocolInterface(owner, &gDevicePathGuid, &gManualImagePath);
unload:
  rt::gBS->UnloadImage(image);
  return status;
}
