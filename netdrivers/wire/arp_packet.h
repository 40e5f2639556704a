// ARP packets for IPv4 over Ethernet (RFC 826): the 28-byte body after the
// Ethernet header.
#pragma once
#include "firmware/uefi_base.h"

namespace netwire {

constexpr UINTN kArpBody = 28;
constexpr UINT16 kArpRequest = 1, kArpReply = 2;

struct ArpPacket {
  UINT16 Op;
  UINT8 SenderMac[6], SenderIp[4], TargetMac[6], TargetIp[4];
};

// Checks and decodes an ARP body (untrusted bytes): hardware type 1,
// protocol 0x0800, lengths 6 and 4, operation request or reply, a unicast
// sender MAC. Trailing padding is allowed. false: not a packet to use.
bool ParseArp(const UINT8 *body, UINTN len, ArpPacket &out);
// Writes the 28-byte body of p into out.
void BuildArp(const ArpPacket &p, UINT8 out[kArpBody]);

} // namespace netwire
