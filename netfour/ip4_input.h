// IPv4 input: checks in order, destination classification, reassembly,
// the hand-off to ICMP/IGMP and delivery to children through Receive.
//
// Ownership: OnLinkFrame, ValidateInbound and FanOutToChildren take the
// packet's reference in every case (dropping, parking, queuing or cloning it).
#pragma once
#include "ip4_header.h"
#include "nic_service.h"
#include "packet_info.h"

void OnLinkFrame(PacketBuffer *Packet, EFI_STATUS Status, UINT32 FrameFlags, void *Context);

// Runs the input checks; returns the complete datagram (header trimmed off,
// host-order header at HeaderPtr) or nullptr when it was dropped or kept for
// reassembly. *Options points into the header kept in the packet.
PacketBuffer *ValidateInbound(NicService *Service, PacketBuffer *Packet, UINT32 FrameFlags, const UINT8 **Options,
                              UINT32 *OptionsLength);
DestinationClass ClassifyDestination(NicService *Service, UINT32 Source, UINT32 Destination);
// True when Address can be a remote host on the service's link: it can name
// a host, and it is neither an address nor a broadcast address of one of the
// service's configured interfaces.
bool IsRemoteHostAddress(NicService *Service, UINT32 Address);

EFI_STATUS FanOutToChildren(NicService *Service, PacketBuffer *Packet, const UINT8 *Options, UINT32 OptionsLength);
EFI_STATUS DrainChildQueue(Ip4Child *Child);
EFI_STATUS ReceiveOnChild(EFI_IP4_PROTOCOL *This, EFI_IP4_COMPLETION_TOKEN *Token);

// One-second ageing of children's inboxes and transmit lifetimes.
void AgeChildQueues(NicService *Service);
// Drops every datagram waiting in the child's Inbox.
void FlushInbox(Ip4Child *Child);
