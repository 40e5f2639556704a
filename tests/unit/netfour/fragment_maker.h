// Builds inbound fragments the way the input path leaves them: payload as
// data, the host-order header kept in front, RxPacketInfo filled.
#pragma once
#include <vector>

#include "netfour/ip4_header.h"
#include "netfour/packet_buffer.h"
#include "netfour/packet_info.h"

// FragmentHeader makes an option-free 20-byte host-order header, which MakeFragment writes ahead
// of the copied payload and then cuts off the data while HeaderPtr still reaches it; DatagramBytes
// supplies a payload pattern.
inline Ip4Header FragmentHeader(UINT16 Id, UINT32 Offset, bool More, UINT32 PayloadLength) {
  Ip4Header h{};
  h.VersionIhl = 0x45;
  h.TotalLength = static_cast<UINT16>(20 + PayloadLength);
  h.Identification = Id;
  // Offsets count 8-byte units, so 1480 is stored as 185 and Offset must be a multiple of 8.
  h.FragmentWord = static_cast<UINT16>((More ? kFragMoreFragments : 0) | (Offset / 8));
  h.TimeToLive = 64;
  h.Protocol = 17;
  h.Source = 0x0A000001;
  h.Destination = 0x0A000002;
  return h;
}

// A fragment carrying Datagram[Offset, Offset + Length).
inline PacketBuffer *MakeFragment(const std::vector<UINT8> &Datagram, UINT16 Id, UINT32 Offset, UINT32 Length,
                                  bool More, Ip4Header *HeaderOut = nullptr) {
  Ip4Header h = FragmentHeader(Id, Offset, More, Length);
  PacketBuffer *b = MakeBuffer(20 + Length);
  if (!b) return nullptr;
  UINT8 *p = ExtendData(b, 20 + Length, false);
  SaveHostHeader(h, p);
  // Offset + Length must not exceed the datagram's size, as the index is unchecked.
  for (UINT32 i = 0; i < Length; ++i) p[20 + i] = Datagram[Offset + i];
  b->HeaderPtr = p;
  CutData(b, 20, true);
  RxPacketInfo *info = InfoOf(b);
  *info = {};
  info->FragStart = Offset;
  info->FragLength = Length;
  info->FragEnd = Offset + Length;
  if (HeaderOut) *HeaderOut = h;
  return b;
}

inline std::vector<UINT8> DatagramBytes(size_t n) {
  std::vector<UINT8> v(n);
  // The i >> 8 term stops the pattern repeating every 256 bytes: v[0] is 0, v[256] is 1.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<UINT8>(i * 13 + (i >> 8));
  return v;
}
