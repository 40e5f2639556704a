// LinkInterfaces: an address on the link with its ARP child, its frames at
// the link and (for the default interface) the one outstanding receive.
//
// Ownership: CreateLinkInterface returns a record with RefCount 1, not yet
// in the service's Interfaces list; ReleaseInterface drops one reference and
// frees the record (unlinking it) at 0.
#pragma once
#include "nic_service.h"
#include "packet_info.h"

LinkInterface *CreateLinkInterface(NicService *Service);
EFI_STATUS SetInterfaceAddress(LinkInterface *Interface, UINT32 Ip, UINT32 Mask);
// Child none: every frame of the interface is withdrawn.
EFI_STATUS ReleaseInterface(LinkInterface *Interface, Ip4Child *Child);
EFI_STATUS ArmLinkReceive(LinkInterface *Interface, Ip4Child *Child, LinkRxCallback Callback, void *Context);
void CancelLinkReceive(LinkInterface *Interface);

// Classification of an address against one interface: OwnAddress,
// SubnetBroadcast, NetBroadcast or None.
DestinationClass ClassifyAddress(const LinkInterface *Interface, UINT32 Address);
inline bool InSubnetOf(const LinkInterface *Interface, UINT32 Address) {
  return (Address & Interface->SubnetMask) == (Interface->Ip & Interface->SubnetMask);
}
