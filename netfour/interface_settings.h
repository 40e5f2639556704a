// Interface configuration: the EFI_IP4_CONFIG2_PROTOCOL of a NicService, its
// five data items, DHCP, change notifications and the persisted variable.
//
// Ownership: item values are pool buffers owned by the settings (fixed-size
// items live inside the record); GetData copies out. Registered events stay
// the caller's.
#pragma once
#include "nic_service.h"

EFI_STATUS InitInterfaceSettings(NicService *Service);
void CleanInterfaceSettings(NicService *Service);
// After the protocols are installed: apply the persisted items through
// SetData (types 1 to 4). Stored values that SetData refuses are discarded.
EFI_STATUS ApplyStoredSettings(NicService *Service);
EFI_STATUS StartDhcp(InterfaceSettings *Settings);
// Stops and destroys the DHCP4 child and closes its completion event.
void StopDhcp(InterfaceSettings *Settings);
EFI_STATUS ApplyDefaultAddress(NicService *Service, UINT32 Ip, UINT32 Mask);
// "eth" name digit source and the variable name.
EFI_STATUS BuildMacText(NicService *Service, EFI_DEVICE_PATH_PROTOCOL *DevicePath);
// VLAN id of a device path's VLAN node (0 when none).
UINT16 VlanIdOf(EFI_DEVICE_PATH_PROTOCOL *DevicePath);

EFI_STATUS EFIAPI Ip4Config2SetData(EFI_IP4_CONFIG2_PROTOCOL *This, EFI_IP4_CONFIG2_DATA_TYPE DataType, UINTN DataSize,
                                    VOID *Data);
EFI_STATUS EFIAPI Ip4Config2GetData(EFI_IP4_CONFIG2_PROTOCOL *This, EFI_IP4_CONFIG2_DATA_TYPE DataType,
                                    UINTN *DataSize, VOID *Data);
EFI_STATUS EFIAPI Ip4Config2RegisterDataNotify(EFI_IP4_CONFIG2_PROTOCOL *This, EFI_IP4_CONFIG2_DATA_TYPE DataType,
                                               EFI_EVENT Event);
EFI_STATUS EFIAPI Ip4Config2UnregisterDataNotify(EFI_IP4_CONFIG2_PROTOCOL *This,
                                                 EFI_IP4_CONFIG2_DATA_TYPE DataType, EFI_EVENT Event);
