// ARP packets for IPv4 over Ethernet (RFC 826): the 28-byte body after the
// Ethernet header.
#pragma once
#include <cstddef>
#include <cstdint>

namespace emu::net {

constexpr size_t kArpBody = 28;
constexpr uint16_t kArpRequest = 1, kArpReply = 2;

struct ArpPacket {
  uint16_t Op;
  uint8_t SenderMac[6], SenderIp[4], TargetMac[6], TargetIp[4];
};

// Checks and decodes an ARP body (untrusted bytes): hardware type 1,
// protocol 0x0800, lengths 6 and 4, operation request or reply, a unicast
// sender MAC. Trailing padding is allowed. false: not a packet to use.
bool ParseArp(const uint8_t *body, size_t len, ArpPacket &out);
// Writes the 28-byte body of p into out.
void BuildArp(const ArpPacket &p, uint8_t out[kArpBody]);

} // namespace emu::net
