// Firmware management and adapter information protocols.
#include "emulator/firmware_mgmt/firmware_device.h"

#include <cstring>

#include "emulator/core/firmware.h"
#include "emulator/machine/device_path_builder.h"
#include "firmware/device_path.h"

namespace emu {
namespace {

struct ImageEntry {
  EFI_GUID TypeId;
  const char *Name;
  UINT32 Version;
  const char *VersionName;
  UINT64 AttributesSupported, AttributesSetting;
};

const ImageEntry kImages[] = {
    {{0x3c1a7d5e, 0x92b0, 0x4f6e, {0x8d, 0x21, 0x5b, 0xe0, 0x44, 0x17, 0xa9, 0x03}}, "System Firmware", 0x00010000,
     "1.0.0",
     IMAGE_ATTRIBUTE_IMAGE_UPDATABLE | IMAGE_ATTRIBUTE_RESET_REQUIRED | IMAGE_ATTRIBUTE_IN_USE |
         IMAGE_ATTRIBUTE_UEFI_IMAGE,
     IMAGE_ATTRIBUTE_RESET_REQUIRED | IMAGE_ATTRIBUTE_IN_USE | IMAGE_ATTRIBUTE_UEFI_IMAGE},
    {{0x3c1a7d5e, 0x92b0, 0x4f6e, {0x8d, 0x21, 0x5b, 0xe0, 0x44, 0x17, 0xa9, 0x04}}, "Embedded Controller", 0x00000203,
     "2.3", IMAGE_ATTRIBUTE_IN_USE, IMAGE_ATTRIBUTE_IN_USE},
};
constexpr UINT8 kImageCount = sizeof kImages / sizeof kImages[0];
// The bytes GetImage returns for image 1 (a firmware volume header's
// signature at its place); image 2 cannot be read.
constexpr size_t kImageBytes = 256;
constexpr UINT32 kPackageVersion = 0x00010000;

EFI_GUID gFmpGuid = EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GUID;
EFI_GUID gAipGuid = EFI_ADAPTER_INFORMATION_PROTOCOL_GUID;
EFI_GUID gPathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;
const EFI_GUID kMediaState = EFI_ADAPTER_INFO_MEDIA_STATE_GUID;
const EFI_GUID kNetworkBoot = EFI_ADAPTER_INFO_NETWORK_BOOT_GUID;

EFI_HANDLE gHandle = nullptr;
std::vector<uint8_t> gPath;

// A pool copy of text for the caller to free; null when out of memory.
CHAR16 *CallerString(const void *caller, const char *text) {
  size_t n = strlen(text);
  auto *s = static_cast<CHAR16 *>(AllocatePoolFor(ImageContaining(caller), EfiBootServicesData, (n + 1) * 2));
  if (!s) return nullptr;
  for (size_t i = 0; i <= n; ++i) s[i] = CHAR16(text[i]);
  return s;
}

void *CallerBuffer(const void *caller, size_t size) {
  return AllocatePoolFor(ImageContaining(caller), EfiBootServicesData, size);
}

EFI_STATUS EFIAPI GetImageInfo(EFI_FIRMWARE_MANAGEMENT_PROTOCOL *, UINTN *infoSize, EFI_FIRMWARE_IMAGE_DESCRIPTOR *info,
                               UINT32 *descriptorVersion, UINT8 *count, UINTN *descriptorSize,
                               UINT32 *packageVersion, CHAR16 **packageVersionName) {
  const void *caller = __builtin_return_address(0);
  if (!infoSize) return EFI_INVALID_PARAMETER;
  const UINTN need = kImageCount * sizeof(EFI_FIRMWARE_IMAGE_DESCRIPTOR);
  if (*infoSize < need) {
    *infoSize = need;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (!info || !descriptorVersion || !count || !descriptorSize || !packageVersion) return EFI_INVALID_PARAMETER;
  CHAR16 *names[2 * kImageCount + 1] = {};
  for (UINT8 i = 0; i < kImageCount; ++i) {
    names[2 * i] = CallerString(caller, kImages[i].Name);
    names[2 * i + 1] = CallerString(caller, kImages[i].VersionName);
  }
  names[2 * kImageCount] = packageVersionName ? CallerString(caller, "Verdant Emulator firmware package") : nullptr;
  bool missing = false;
  for (UINT8 i = 0; i < 2 * kImageCount; ++i) missing |= !names[i];
  if (missing || (packageVersionName && !names[2 * kImageCount])) {
    for (CHAR16 *s : names)
      if (s) BootServices()->FreePool(s);
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINT8 i = 0; i < kImageCount; ++i) {
    EFI_FIRMWARE_IMAGE_DESCRIPTOR d{};
    d.ImageIndex = UINT8(i + 1);
    d.ImageTypeId = kImages[i].TypeId;
    d.ImageId = i + 1;
    d.ImageIdName = names[2 * i];
    d.Version = kImages[i].Version;
    d.VersionName = names[2 * i + 1];
    d.Size = i == 0 ? kImageBytes : 0;
    d.AttributesSupported = kImages[i].AttributesSupported;
    d.AttributesSetting = kImages[i].AttributesSetting;
    d.Compatibilities = 0;
    d.LowestSupportedImageVersion = kImages[i].Version;
    d.LastAttemptVersion = 0;
    d.LastAttemptStatus = LAST_ATTEMPT_STATUS_SUCCESS;
    d.HardwareInstance = 0;
    d.Dependencies = nullptr;
    info[i] = d;
  }
  *infoSize = need;
  *descriptorVersion = EFI_FIRMWARE_IMAGE_DESCRIPTOR_VERSION;
  *count = kImageCount;
  *descriptorSize = sizeof(EFI_FIRMWARE_IMAGE_DESCRIPTOR);
  *packageVersion = kPackageVersion;
  if (packageVersionName) *packageVersionName = names[2 * kImageCount];
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetImage(EFI_FIRMWARE_MANAGEMENT_PROTOCOL *, UINT8 index, VOID *image, UINTN *size) {
  if (!size || index == 0 || index > kImageCount) return EFI_INVALID_PARAMETER;
  if (index != 1) return EFI_UNSUPPORTED;
  if (*size < kImageBytes) {
    *size = kImageBytes;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (!image) return EFI_INVALID_PARAMETER;
  auto *b = static_cast<uint8_t *>(image);
  for (size_t i = 0; i < kImageBytes; ++i) b[i] = uint8_t(i * 7 + 1);
  memcpy(b + 40, "_FVH", 4);
  *size = kImageBytes;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetImage(EFI_FIRMWARE_MANAGEMENT_PROTOCOL *, UINT8 index, CONST VOID *image, UINTN,
                           CONST VOID *, EFI_FIRMWARE_MANAGEMENT_UPDATE_IMAGE_PROGRESS, CHAR16 **) {
  if (!image || index == 0 || index > kImageCount) return EFI_INVALID_PARAMETER;
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI CheckImage(EFI_FIRMWARE_MANAGEMENT_PROTOCOL *, UINT8 index, CONST VOID *image, UINTN size,
                             UINT32 *updatable) {
  if (!image || !updatable || index == 0 || index > kImageCount) return EFI_INVALID_PARAMETER;
  *updatable = index == 1 && size == kImageBytes ? IMAGE_UPDATABLE_VALID : IMAGE_UPDATABLE_INVALID_TYPE;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetPackageInfo(EFI_FIRMWARE_MANAGEMENT_PROTOCOL *, UINT32 *version, CHAR16 **name,
                                 UINT32 *nameMaxLen, UINT64 *supported, UINT64 *setting) {
  if (!version || !name || !nameMaxLen || !supported || !setting) return EFI_INVALID_PARAMETER;
  CHAR16 *s = CallerString(__builtin_return_address(0), "Verdant Emulator firmware package");
  if (!s) return EFI_OUT_OF_RESOURCES;
  *version = kPackageVersion;
  *name = s;
  *nameMaxLen = 0;  // the name cannot be changed
  *supported = 0;
  *setting = 0;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetPackageInfo(EFI_FIRMWARE_MANAGEMENT_PROTOCOL *, CONST VOID *, UINTN, CONST VOID *, UINT32,
                                 CONST CHAR16 *) {
  return EFI_UNSUPPORTED;
}

EFI_FIRMWARE_MANAGEMENT_PROTOCOL gFmp = {GetImageInfo, GetImage, SetImage, CheckImage, GetPackageInfo, SetPackageInfo};

EFI_STATUS EFIAPI GetInformation(EFI_ADAPTER_INFORMATION_PROTOCOL *, EFI_GUID *type, VOID **block, UINTN *size) {
  const void *caller = __builtin_return_address(0);
  if (!type || !block || !size) return EFI_INVALID_PARAMETER;
  if (*type == kMediaState) {
    auto *m = static_cast<EFI_ADAPTER_INFO_MEDIA_STATE *>(CallerBuffer(caller, sizeof(EFI_ADAPTER_INFO_MEDIA_STATE)));
    if (!m) return EFI_OUT_OF_RESOURCES;
    m->MediaState = EFI_SUCCESS;  // media present
    *block = m;
    *size = sizeof *m;
    return EFI_SUCCESS;
  }
  if (*type == kNetworkBoot) {
    auto *n = static_cast<EFI_ADAPTER_INFO_NETWORK_BOOT *>(CallerBuffer(caller, sizeof(EFI_ADAPTER_INFO_NETWORK_BOOT)));
    if (!n) return EFI_OUT_OF_RESOURCES;
    *n = {TRUE, FALSE, FALSE, TRUE, FALSE, TRUE, FALSE, FALSE};  // iSCSI IPv4 capable and used, offload
    *block = n;
    *size = sizeof *n;
    return EFI_SUCCESS;
  }
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI SetInformation(EFI_ADAPTER_INFORMATION_PROTOCOL *, EFI_GUID *type, VOID *block, UINTN) {
  if (!type || !block) return EFI_INVALID_PARAMETER;
  return *type == kMediaState || *type == kNetworkBoot ? EFI_WRITE_PROTECTED : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI GetSupportedTypes(EFI_ADAPTER_INFORMATION_PROTOCOL *, EFI_GUID **types, UINTN *count) {
  if (!types || !count) return EFI_INVALID_PARAMETER;
  auto *t = static_cast<EFI_GUID *>(CallerBuffer(__builtin_return_address(0), 2 * sizeof(EFI_GUID)));
  if (!t) return EFI_OUT_OF_RESOURCES;
  t[0] = kMediaState;
  t[1] = kNetworkBoot;
  *types = t;
  *count = 2;
  return EFI_SUCCESS;
}

EFI_ADAPTER_INFORMATION_PROTOCOL gAip = {GetInformation, SetInformation, GetSupportedTypes};

}  // namespace

EFI_STATUS StartFirmwareDevice(const Machine &m) {
  StopFirmwareDevice();
  if (!m.HasFirmwareDevice) return EFI_SUCCESS;
  std::string error;
  gPath.clear();
  AppendDevicePathText("PciRoot(0x0)/Pci(0x1D,0x0)", gPath, error);
  AppendEndNode(gPath);
  return BootServices()->InstallMultipleProtocolInterfaces(&gHandle, &gPathGuid, gPath.data(), &gFmpGuid, &gFmp,
                                                           &gAipGuid, &gAip, nullptr);
}

void StopFirmwareDevice() {
  if (gHandle && FirmwareIsUp())
    BootServices()->UninstallMultipleProtocolInterfaces(gHandle, &gPathGuid, gPath.data(), &gFmpGuid, &gFmp,
                                                        &gAipGuid, &gAip, nullptr);
  gHandle = nullptr;
}

EFI_HANDLE FirmwareDeviceHandle() { return gHandle; }

} // namespace emu
