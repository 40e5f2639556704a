// IPv4 output: Transmit, the shared output routine EmitDatagram (also used
// for echo replies and IGMP), fragmentation, and hand-over to the link
// through ARP and MNP.
//
// Ownership: EmitDatagram and PostLinkFrame do not take the caller's
// reference to Packet; they hold their own while frames are at the link and
// report each frame's end through the callback. On failure nothing is held.
#pragma once
#include "ip4_header.h"
#include "nic_service.h"

EFI_STATUS TransmitFromChild(EFI_IP4_PROTOCOL *This, EFI_IP4_COMPLETION_TOKEN *Token);

// Header: host-order description; its TotalLength and Checksum are filled in.
EFI_STATUS EmitDatagram(NicService *Service, Ip4Child *Child, PacketBuffer *Packet, Ip4Header *Header,
                        const UINT8 *Options, UINT32 OptionsLength, UINT32 Gateway, FrameDoneCallback Callback,
                        void *Context);
// The next hop's MAC as found for one frame, reused for the other fragments
// of the same datagram so ARP is asked once.
struct ResolvedHop {
  bool Known;
  EFI_MAC_ADDRESS Mac;
};
// Hop (optional): used when Known; filled in when ARP answered at once.
EFI_STATUS PostLinkFrame(LinkInterface *Interface, Ip4Child *Child, PacketBuffer *Packet, UINT32 NextHop,
                         FrameDoneCallback Callback, void *Context, ResolvedHop *Hop = nullptr);

typedef bool (*FramePredicate)(const LinkTxRequest *Frame, void *Context);
// Cancels matching frames (no predicate: all) with Status; frames at MNP
// complete through their frame-sent procedure, which runs before return.
void WithdrawLinkFrames(LinkInterface *Interface, EFI_STATUS Status, FramePredicate Predicate, void *Context);
// Frees the interface's spare transmit request (the interface is going).
void DropSpareTxRequest(LinkInterface *Interface);
bool FrameOfChild(const LinkTxRequest *Frame, void *Child);
bool FrameOfPacket(const LinkTxRequest *Frame, void *Packet);

// Prepends the serialised header (and the options a fragment carries) to
// Packet and points its HeaderPtr at it. EFI_BAD_BUFFER_SIZE without room.
EFI_STATUS WriteHeader(PacketBuffer *Packet, Ip4Header *Header, const UINT8 *Options, UINT32 OptionsLength,
                       bool FirstFragment);

// The ARP-resolved and frame-sent procedures (deferred).
void EFIAPI OnFrameSent(void *Context);
