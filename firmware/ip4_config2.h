// IPv4 configuration II protocol: interface information, policy, manual
// address, gateways and DNS servers of one interface.
#pragma once
#include "ip4.h"

// Identifies the protocol whose function table is declared below. The aggregate initialiser fits
// an EFI_GUID, and its values must match the firmware's exactly, because protocol lookup compares
// GUIDs.
#define EFI_IP4_CONFIG2_PROTOCOL_GUID \
  {0x5b446ed1, 0xe30b, 0x4faa, {0x87, 0x1a, 0x36, 0x54, 0xec, 0xa3, 0x60, 0x80}}

// The selector decides how SetData and GetData read their untyped Data buffer. Values count up
// from 0 and are shared with the firmware, so their order must stay fixed.
enum EFI_IP4_CONFIG2_DATA_TYPE : UINT32 {
  Ip4Config2DataTypeInterfaceInfo,  // EFI_IP4_CONFIG2_INTERFACE_INFO, read-only
  Ip4Config2DataTypePolicy,         // EFI_IP4_CONFIG2_POLICY
  Ip4Config2DataTypeManualAddress,  // EFI_IP4_CONFIG2_MANUAL_ADDRESS
  Ip4Config2DataTypeGateway,        // EFI_IPv4_ADDRESS[]
  // The element count follows from the byte size: 12 bytes at 4 per address means three servers.
  Ip4Config2DataTypeDnsServer,      // EFI_IPv4_ADDRESS[]
  Ip4Config2DataTypeMaximum
};

#define EFI_IP4_CONFIG2_INTERFACE_INFO_NAME_SIZE 32

// RouteTable points into the same buffer as the structure (GetData copies
// the table right after it).
struct EFI_IP4_CONFIG2_INTERFACE_INFO {
  CHAR16 Name[EFI_IP4_CONFIG2_INTERFACE_INFO_NAME_SIZE];
  UINT8 IfType;
  UINT32 HwAddressSize;
  EFI_MAC_ADDRESS HwAddress;
  EFI_IPv4_ADDRESS StationAddress;
  EFI_IPv4_ADDRESS SubnetMask;
  UINT32 RouteTableSize;  // number of entries
  // Points into the GetData buffer, so it dies with that buffer, and a copied structure still
  // refers to the old one.
  EFI_IP4_ROUTE_TABLE *RouteTable;
};
// Pins the layout shared with firmware. Name takes 64 bytes and IfType one, then padding moves
// HwAddressSize to 68. RouteTableSize ends at 116, so the 8-byte pointer aligns to 120.
static_assert(__builtin_offsetof(EFI_IP4_CONFIG2_INTERFACE_INFO, HwAddressSize) == 68 &&
              __builtin_offsetof(EFI_IP4_CONFIG2_INTERFACE_INFO, RouteTable) == 120);

enum EFI_IP4_CONFIG2_POLICY : UINT32 {
  Ip4Config2PolicyStatic,
  Ip4Config2PolicyDhcp,
  Ip4Config2PolicyMax
};

struct EFI_IP4_CONFIG2_MANUAL_ADDRESS {
  EFI_IPv4_ADDRESS Address;
  EFI_IPv4_ADDRESS SubnetMask;
};

struct EFI_IP4_CONFIG2_PROTOCOL;
typedef EFI_STATUS(EFIAPI *EFI_IP4_CONFIG2_SET_DATA)(EFI_IP4_CONFIG2_PROTOCOL *This,
                                                     EFI_IP4_CONFIG2_DATA_TYPE DataType,
                                                     UINTN DataSize, VOID *Data);
// DataSize is a pointer here, unlike in SetData: it carries the buffer's capacity in and the
// data's size out, so a first call can learn how much to allocate.
typedef EFI_STATUS(EFIAPI *EFI_IP4_CONFIG2_GET_DATA)(EFI_IP4_CONFIG2_PROTOCOL *This,
                                                     EFI_IP4_CONFIG2_DATA_TYPE DataType,
                                                     UINTN *DataSize, VOID *Data);
typedef EFI_STATUS(EFIAPI *EFI_IP4_CONFIG2_REGISTER_NOTIFY)(EFI_IP4_CONFIG2_PROTOCOL *This,
                                                            EFI_IP4_CONFIG2_DATA_TYPE DataType,
                                                            EFI_EVENT Event);
// Takes the same DataType and Event pair that was registered.
typedef EFI_STATUS(EFIAPI *EFI_IP4_CONFIG2_UNREGISTER_NOTIFY)(EFI_IP4_CONFIG2_PROTOCOL *This,
                                                              EFI_IP4_CONFIG2_DATA_TYPE DataType,
                                                              EFI_EVENT Event);

struct EFI_IP4_CONFIG2_PROTOCOL {
  EFI_IP4_CONFIG2_SET_DATA SetData;
  EFI_IP4_CONFIG2_GET_DATA GetData;
  EFI_IP4_CONFIG2_REGISTER_NOTIFY RegisterDataNotify;
  EFI_IP4_CONFIG2_UNREGISTER_NOTIFY UnregisterDataNotify;
};
