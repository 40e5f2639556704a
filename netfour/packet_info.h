// Per-datagram input state kept in a packet's ProtocolArea.
#pragma once
#include "firmware/uefi_base.h"
#include "mem_util.h"
#include "packet_buffer.h"

// Lays a record of input state over a packet's fixed ProtocolArea, so the state travels with the
// buffer and needs no allocation of its own.
enum FrameFlag : UINT32 { kFrameBroadcast = 1, kFrameMulticast = 2, kFramePromiscuous = 4 };

enum DestinationClass : UINT32 {
  kClassNone = 0,
  kClassPromiscuous = 1,
  kClassOwnAddress = 2,
  kClassMulticast = 3,
  kClassLimitedBroadcast = 4,
  kClassSubnetBroadcast = 5,
  kClassNetBroadcast = 6,
};
// Relies on the enum order: the broadcast classes, 4 to 6, come after kClassMulticast.
inline bool IsBroadcastClass(UINT64 Class) { return Class > kClassMulticast; }

struct RxPacketInfo {
  UINT64 FrameFlags;
  UINT64 DestinationClass;
  UINT64 FragStart;
  UINT64 FragEnd;
  UINT64 FragLength;
  UINT64 SecondsLeft;
  UINT64 DeliveryStatus;
};
// Seven UINT64 fields take 56 of the 64 bytes.
static_assert(sizeof(RxPacketInfo) <= kProtocolAreaSize);

inline RxPacketInfo *InfoOf(PacketBuffer *Packet) { return reinterpret_cast<RxPacketInfo *>(Packet->ProtocolArea); }
inline const RxPacketInfo *InfoOf(const PacketBuffer *Packet) {
  return reinterpret_cast<const RxPacketInfo *>(Packet->ProtocolArea);
}
