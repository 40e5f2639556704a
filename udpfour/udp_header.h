// UDP headers: building one with its checksum over the IPv4 pseudo-header,
// and reading and checking one at the start of received fragments.
#pragma once
#include "firmware/udp4.h"

constexpr UINT32 kUdpHeaderSize = 8;
static_assert(sizeof(EFI_UDP4_FRAGMENT_DATA) == sizeof(EFI_IP4_FRAGMENT_DATA) &&
              __builtin_offsetof(EFI_UDP4_FRAGMENT_DATA, FragmentBuffer) ==
                  __builtin_offsetof(EFI_IP4_FRAGMENT_DATA, FragmentBuffer));

struct UdpHeader {
  UINT16 SourcePort, DestinationPort;
  UINT16 Length;  // header included
  UINT16 Checksum;
};

// One's-complement sum of bytes that may split a 16-bit word across pieces.
struct OnesSum {
  UINT32 Sum = 0;
  BOOLEAN Odd = FALSE;
  void Add(const UINT8 *P, UINT32 N);
  void AddPseudoHeader(EFI_IPv4_ADDRESS Source, EFI_IPv4_ADDRESS Destination, UINT16 UdpLength);
  UINT16 Folded() const { return static_cast<UINT16>(Sum); }
};

// Writes the 8 header bytes (network order) of a datagram whose payload of
// PayloadLength bytes is in Fragments; the checksum covers the pseudo-header.
void BuildUdpHeader(UINT8 *Out, EFI_IPv4_ADDRESS Source, EFI_IPv4_ADDRESS Destination, UINT16 SourcePort,
                    UINT16 DestinationPort, const EFI_UDP4_FRAGMENT_DATA *Fragments, UINT32 FragmentCount,
                    UINT32 PayloadLength);

// Reads the header at the start of the DataLength bytes in Fragments and
// checks it: FALSE when fewer than 8 bytes, a length outside 8..DataLength,
// a fragment without buffer, or a non-zero checksum that does not hold.
BOOLEAN ReadUdpHeader(const EFI_IP4_FRAGMENT_DATA *Fragments, UINT32 FragmentCount, UINT32 DataLength,
                      EFI_IPv4_ADDRESS Source, EFI_IPv4_ADDRESS Destination, UdpHeader *Header);
