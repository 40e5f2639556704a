// ICMP (echo replies, errors to children, redirects) and IGMP v1/v2 host
// behaviour with the Groups member.
//
// Ownership: the input handlers take the packet's reference.
#pragma once
#include "nic_service.h"

constexpr UINT32 kAllSystemsGroup = 0xE0000001; // 224.0.0.1
constexpr UINT32 kAllRoutersGroup = 0xE0000002; // 224.0.0.2

bool IsIcmpErrorType(UINT8 Type);
void IcmpInput(NicService *Service, PacketBuffer *Packet);
void IgmpInput(NicService *Service, PacketBuffer *Packet);
void IgmpTick(NicService *Service);

GroupMembership *FindGroup(NicService *Service, UINT32 Address);
// Report: send a report at once and another 10 s later (children's joins);
// the service's own 224.0.0.1 is joined without.
EFI_STATUS JoinServiceGroup(NicService *Service, UINT32 Address, bool Report);
EFI_STATUS LeaveServiceGroup(NicService *Service, UINT32 Address);
// Frees every group record (service cleanup; no messages).
void FreeServiceGroups(NicService *Service);

EFI_STATUS ChangeChildGroups(EFI_IP4_PROTOCOL *This, BOOLEAN JoinFlag, EFI_IPv4_ADDRESS *GroupAddress);
// Leaves every group of the child (clean-up).
EFI_STATUS LeaveAllChildGroups(Ip4Child *Child);
