// IPsec 2 protocol: transforms IP datagrams in and out of a network stack.
#pragma once
#include "uefi_base.h"

#define EFI_IPSEC2_PROTOCOL_GUID \
  {0xa3979e64, 0xace8, 0x4ddc, {0xbc, 0x07, 0x4d, 0x66, 0xb8, 0xfd, 0x09, 0x77}}

enum EFI_IPSEC_TRAFFIC_DIR : UINT32 { EfiIPsecInBound, EfiIPsecOutBound };

struct EFI_IPSEC_FRAGMENT_DATA {
  UINT32 FragmentLength;
  VOID *FragmentBuffer;
};

struct EFI_IPSEC2_PROTOCOL;
// Transforms a datagram given as header, options and a fragment table. When
// it replaces the table, the new fragments stay the protocol's until the
// caller signals *RecycleSignal.
typedef EFI_STATUS(EFIAPI *EFI_IPSEC_PROCESSEXT)(EFI_IPSEC2_PROTOCOL *This, EFI_HANDLE NicHandle,
                                                 UINT8 IpVer, VOID *IpHead, UINT8 *LastHead,
                                                 VOID **OptionsBuffer, UINT32 *OptionsLength,
                                                 EFI_IPSEC_FRAGMENT_DATA **FragmentTable,
                                                 UINT32 *FragmentCount,
                                                 EFI_IPSEC_TRAFFIC_DIR TrafficDirection,
                                                 EFI_EVENT *RecycleSignal);
// Transforms a datagram held as header, extension headers and one payload
// buffer.
typedef EFI_STATUS(EFIAPI *EFI_IPSEC_PROCESS)(EFI_IPSEC2_PROTOCOL *This, EFI_HANDLE NicHandle,
                                              UINT8 IpVer, VOID *IpHead, UINT8 *LastHead,
                                              VOID **ExtHeaders, UINT32 *ExtHeadersLength,
                                              EFI_IPSEC_TRAFFIC_DIR TrafficDirection,
                                              EFI_EVENT *RecycleSignal);

struct EFI_IPSEC2_PROTOCOL {
  EFI_IPSEC_PROCESSEXT ProcessExt;
  EFI_IPSEC_PROCESS Process;
  EFI_EVENT DisabledEvent;  // signalled when IPsec is disabled
  BOOLEAN DisabledFlag;
};
