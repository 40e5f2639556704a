// ARP protocol and its service binding.
#pragma once
#include "service_binding.h"

#define EFI_ARP_SERVICE_BINDING_PROTOCOL_GUID \
  {0xf44c00ee, 0x1f2c, 0x4a00, {0xaa, 0x09, 0x1c, 0x9f, 0x3e, 0x08, 0x00, 0xa3}}
#define EFI_ARP_PROTOCOL_GUID \
  {0xf4b427bb, 0xba21, 0x4f16, {0xbc, 0x4e, 0x43, 0xe4, 0x16, 0xab, 0x61, 0x9c}}

typedef EFI_SERVICE_BINDING_PROTOCOL EFI_ARP_SERVICE_BINDING_PROTOCOL;

struct EFI_ARP_CONFIG_DATA {
  UINT16 SwAddressType;  // protocol type, e.g. 0x0800 for IPv4
  UINT8 SwAddressLength;
  VOID *StationAddress;
  UINT32 EntryTimeOut;  // 100 ns units
  UINT32 RetryCount;
  UINT32 RetryTimeOut;  // 100 ns units
};

// A cache entry as returned by Find; the hardware address and then the
// protocol address follow the fixed part.
#pragma pack(push, 1)
struct EFI_ARP_FIND_DATA {
  UINT32 Size;
  BOOLEAN DenyFlag;
  BOOLEAN StaticFlag;
  UINT16 HwAddressType;
  UINT16 SwAddressType;
  UINT8 HwAddressLength;
  UINT8 SwAddressLength;
};
#pragma pack(pop)
static_assert(sizeof(EFI_ARP_FIND_DATA) == 12);

struct EFI_ARP_PROTOCOL;
typedef EFI_STATUS(EFIAPI *EFI_ARP_CONFIGURE)(EFI_ARP_PROTOCOL *This,
                                              EFI_ARP_CONFIG_DATA *ConfigData);
typedef EFI_STATUS(EFIAPI *EFI_ARP_ADD)(EFI_ARP_PROTOCOL *This, BOOLEAN DenyFlag,
                                        VOID *TargetSwAddress, VOID *TargetHwAddress,
                                        UINT32 TimeoutValue, BOOLEAN Overwrite);
// *Entries is allocated by the driver and owned by the caller (FreePool).
typedef EFI_STATUS(EFIAPI *EFI_ARP_FIND)(EFI_ARP_PROTOCOL *This, BOOLEAN BySwAddress,
                                         VOID *AddressBuffer, UINT32 *EntryLength,
                                         UINT32 *EntryCount, EFI_ARP_FIND_DATA **Entries,
                                         BOOLEAN Refresh);
typedef EFI_STATUS(EFIAPI *EFI_ARP_DELETE)(EFI_ARP_PROTOCOL *This, BOOLEAN BySwAddress,
                                           VOID *AddressBuffer);
typedef EFI_STATUS(EFIAPI *EFI_ARP_FLUSH)(EFI_ARP_PROTOCOL *This);
typedef EFI_STATUS(EFIAPI *EFI_ARP_REQUEST)(EFI_ARP_PROTOCOL *This, VOID *TargetSwAddress,
                                            EFI_EVENT ResolvedEvent, VOID *TargetHwAddress);
typedef EFI_STATUS(EFIAPI *EFI_ARP_CANCEL)(EFI_ARP_PROTOCOL *This, VOID *TargetSwAddress,
                                           EFI_EVENT ResolvedEvent);

struct EFI_ARP_PROTOCOL {
  EFI_ARP_CONFIGURE Configure;
  EFI_ARP_ADD Add;
  EFI_ARP_FIND Find;
  EFI_ARP_DELETE Delete;
  EFI_ARP_FLUSH Flush;
  EFI_ARP_REQUEST Request;
  EFI_ARP_CANCEL Cancel;
};
