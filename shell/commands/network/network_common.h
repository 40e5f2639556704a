// Helpers shared by the network commands: IPv4 address text, the media
// state of a controller and the interface information of its IPv4
// configuration.
#pragma once
#include "firmware/ip4_config2.h"
#include "firmware/runtime/owned_pool.h"

// Reads dotted IPv4 text ("a.b.c.d", the last part may carry a "/prefix",
// which is ignored) into Address. EFI_INVALID_PARAMETER for anything else
// (fewer or more parts, another character, a part above 255, a null text or
// Address); EFI_OUT_OF_RESOURCES when the 8-bit copy cannot be made.
EFI_STATUS ParseIpv4Text(const CHAR16 *Text, EFI_IPv4_ADDRESS *Address);

// Reads IPv6 text (eight groups of up to four hexadecimal digits, one "::"
// standing for a run of zero groups) into Address; EFI_INVALID_PARAMETER
// for anything else.
EFI_STATUS ParseIpv6Text(const CHAR16 *Text, EFI_IPv6_ADDRESS *Address);

// Whether the cable of Controller's network card is in. Reads the simple
// network protocol of Controller, or of the handle its device path leads
// to (EFI_INVALID_PARAMETER when there is none); when the card reports no
// media it is cycled so that the link state is read afresh.
EFI_STATUS DetectMediaPresent(EFI_HANDLE Controller, BOOLEAN *MediaPresent);

// The interface information of Config (size query, then the read) in a new
// block owned by the caller; its RouteTable points into the same block.
// Status of the failing GetData, or EFI_OUT_OF_RESOURCES.
EFI_STATUS ReadInterfaceInfo(EFI_IP4_CONFIG2_PROTOCOL *Config, OwnedPool<EFI_IP4_CONFIG2_INTERFACE_INFO> *Info);

// A child of a service binding on Controller with its protocol opened.
struct ServiceChild {
  EFI_HANDLE Controller;
  EFI_SERVICE_BINDING_PROTOCOL *Binding;
  EFI_HANDLE Handle;        // null when no child was made
  const EFI_GUID *Protocol;
  void *Interface;          // null when the protocol is not open
};

// Makes a child through Controller's BindingGuid service binding and opens
// its ProtocolGuid. On failure what was made is undone. Child is released
// with CloseServiceChild (which accepts a child that failed to open).
EFI_STATUS OpenServiceChild(EFI_HANDLE Controller, EFI_GUID *BindingGuid, EFI_GUID *ProtocolGuid,
                            ServiceChild *Child);
void CloseServiceChild(ServiceChild *Child);

// A decimal number (digits only) in [Low, High] into *Value.
BOOLEAN ReadDecimalInRange(const CHAR16 *Text, UINT32 Low, UINT32 High, UINT32 *Value);

// Handles carrying the IPv4 service binding, in a new buffer the caller
// frees (the boot services' LocateHandleBuffer).
EFI_STATUS LocateIp4Controllers(UINTN *Count, EFI_HANDLE **Handles);

inline UINT32 Ipv4ToUint32(const EFI_IPv4_ADDRESS &A) {
  return static_cast<UINT32>(A.Addr[0]) << 24 | static_cast<UINT32>(A.Addr[1]) << 16 |
         static_cast<UINT32>(A.Addr[2]) << 8 | A.Addr[3];
}
