// A child's EFI_IP4_PROTOCOL: the member table every child's protocol is
// copied from. Its eight members (ip4_protocol.cc) are thin wrappers over the
// driver functions that do the work: GetChildModeData, ConfigureChild,
// ChangeChildRoutes, CancelOnChild, PollChild (child.h), ChangeChildGroups
// (icmp_igmp.h), TransmitFromChild (ip4_output.h), ReceiveOnChild (ip4_input.h).
#pragma once
#include "firmware/ip4.h"

extern const EFI_IP4_PROTOCOL kIp4ProtocolMembers;
