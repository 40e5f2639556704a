#include "netdrivers/wire/arp_packet.h"

#include "netdrivers/wire/wire_bytes.h"

namespace netwire {

bool ParseArp(const UINT8 *b, UINTN len, ArpPacket &out) {
  if (!b || len < kArpBody) return false;
  if (Get16(b) != 1 || Get16(b + 2) != kEtherIpv4 || b[4] != 6 || b[5] != 4) return false;
  out.Op = Get16(b + 6);
  if (out.Op != kArpRequest && out.Op != kArpReply) return false;
  __builtin_memcpy(out.SenderMac, b + 8, 6);
  __builtin_memcpy(out.SenderIp, b + 14, 4);
  __builtin_memcpy(out.TargetMac, b + 18, 6);
  __builtin_memcpy(out.TargetIp, b + 24, 4);
  return !IsMulticastMac(out.SenderMac);
}

void BuildArp(const ArpPacket &p, UINT8 o[kArpBody]) {
  Put16(o, 1);
  Put16(o + 2, kEtherIpv4);
  o[4] = 6;
  o[5] = 4;
  Put16(o + 6, p.Op);
  __builtin_memcpy(o + 8, p.SenderMac, 6);
  __builtin_memcpy(o + 14, p.SenderIp, 4);
  __builtin_memcpy(o + 18, p.TargetMac, 6);
  __builtin_memcpy(o + 24, p.TargetIp, 4);
}

} // namespace netwire
