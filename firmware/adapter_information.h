// Adapter information protocol and its standard information blocks.
#pragma once
#include "uefi_base.h"

#define EFI_ADAPTER_INFORMATION_PROTOCOL_GUID \
  {0xe5dd1403, 0xd622, 0xc24e, {0x84, 0x88, 0xc7, 0x1b, 0x17, 0xf5, 0xe8, 0x02}}

#define EFI_ADAPTER_INFO_MEDIA_STATE_GUID \
  {0xd7c74207, 0xa831, 0x4a26, {0xb1, 0xf5, 0xd1, 0x93, 0x06, 0x5c, 0xe8, 0xb6}}
#define EFI_ADAPTER_INFO_NETWORK_BOOT_GUID \
  {0x1fbd2960, 0x4130, 0x41e5, {0x94, 0xac, 0xd2, 0xcf, 0x03, 0x7f, 0xb3, 0x7c}}
#define EFI_ADAPTER_INFO_SAN_MAC_ADDRESS_GUID \
  {0x114da5ef, 0x2cf1, 0x4e12, {0x9b, 0xbb, 0xc4, 0x70, 0xb5, 0x52, 0x05, 0xd9}}
#define EFI_ADAPTER_INFO_UNDI_IPV6_SUPPORT_GUID \
  {0x4bd56be3, 0x4975, 0x4d8a, {0xa0, 0xad, 0xc4, 0x91, 0x20, 0x4b, 0x5d, 0x4d}}

// EFI_SUCCESS: media present; EFI_NO_MEDIA: absent; EFI_NOT_READY: in
// transition.
struct EFI_ADAPTER_INFO_MEDIA_STATE {
  EFI_STATUS MediaState;
};

// Member names as the UEFI specification spells them.
struct EFI_ADAPTER_INFO_NETWORK_BOOT {
  BOOLEAN iSsciIpv4BootCapablity;
  BOOLEAN iScsiIpv6BootCapablity;
  BOOLEAN FCoeBootCapablity;
  BOOLEAN OffloadCapability;
  BOOLEAN iScsiMpioCapability;
  BOOLEAN iScsiIpv4Boot;
  BOOLEAN iScsiIpv6Boot;
  BOOLEAN FCoeBoot;
};

struct EFI_ADAPTER_INFO_SAN_MAC_ADDRESS {
  EFI_MAC_ADDRESS SanMacAddress;
};

struct EFI_ADAPTER_INFO_UNDI_IPV6_SUPPORT {
  BOOLEAN Ipv6Support;
};

struct EFI_ADAPTER_INFORMATION_PROTOCOL;
// *InformationBlock is allocated by the driver and owned by the caller
// (FreePool).
typedef EFI_STATUS(EFIAPI *EFI_ADAPTER_INFO_GET_INFO)(EFI_ADAPTER_INFORMATION_PROTOCOL *This,
                                                      EFI_GUID *InformationType,
                                                      VOID **InformationBlock,
                                                      UINTN *InformationBlockSize);
typedef EFI_STATUS(EFIAPI *EFI_ADAPTER_INFO_SET_INFO)(EFI_ADAPTER_INFORMATION_PROTOCOL *This,
                                                      EFI_GUID *InformationType,
                                                      VOID *InformationBlock,
                                                      UINTN InformationBlockSize);
// *InfoTypesBuffer is allocated by the driver and owned by the caller
// (FreePool).
typedef EFI_STATUS(EFIAPI *EFI_ADAPTER_INFO_GET_SUPPORTED_TYPES)(
    EFI_ADAPTER_INFORMATION_PROTOCOL *This, EFI_GUID **InfoTypesBuffer,
    UINTN *InfoTypesBufferCount);

struct EFI_ADAPTER_INFORMATION_PROTOCOL {
  EFI_ADAPTER_INFO_GET_INFO GetInformation;
  EFI_ADAPTER_INFO_SET_INFO SetInformation;
  EFI_ADAPTER_INFO_GET_SUPPORTED_TYPES GetSupportedTypes;
};
