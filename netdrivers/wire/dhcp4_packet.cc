#include "netdrivers/wire/dhcp4_packet.h"

#include "netdrivers/wire/wire_bytes.h"

namespace netwire {
namespace {

constexpr UINTN kSnameOffset = 44, kSnameLength = 64, kFileOffset = 108, kFileLength = 128;
constexpr UINTN kIpUdpHeaders = 28, kBootpMinimum = 300;

// Walks one option area. overload receives option 52's value when seen.
bool WalkArea(const UINT8 *p, UINTN len, void (*fn)(const UINT8 *, void *), void *ctx, UINT8 *overload) {
  UINTN i = 0;
  while (i < len) {
    UINT8 code = p[i];
    if (code == 0) {
      ++i;
      continue;
    }
    if (code == 255) return true;
    if (i + 2 > len || i + 2 + p[i + 1] > len) return false;
    if (code == 52 && overload) {
      if (p[i + 1] != 1 || p[i + 2] < 1 || p[i + 2] > 3) return false;
      *overload = p[i + 2];
    }
    fn(p + i, ctx);
    i += 2 + UINTN(p[i + 1]);
  }
  return true;  // an area may end without the end option
}

bool Reserved(UINT8 code) { return code == 53 || code == 61 || code == 50 || code == 54 || code == 0 || code == 255; }

} // namespace

bool WalkDhcpOptions(const UINT8 *msg, UINTN len, void (*fn)(const UINT8 *, void *), void *ctx) {
  if (!msg || len < kBootpFixed + 4 || Get32(msg + kBootpFixed) != kDhcpMagic) return false;
  UINT8 overload = 0;
  if (!WalkArea(msg + kBootpFixed + 4, len - kBootpFixed - 4, fn, ctx, &overload)) return false;
  if ((overload & 1) && !WalkArea(msg + kFileOffset, kFileLength, fn, ctx, nullptr)) return false;
  if ((overload & 2) && !WalkArea(msg + kSnameOffset, kSnameLength, fn, ctx, nullptr)) return false;
  return true;
}

bool ParseDhcpReply(const UINT8 *ip, UINTN len, DhcpReply &out) {
  out = DhcpReply{};
  if (!ip || len < 20 || (ip[0] >> 4) != 4) return false;
  UINTN ihl = UINTN(ip[0] & 0x0f) * 4;
  UINTN total = Get16(ip + 2);
  if (ihl < 20 || total < ihl + 8 || total > len) return false;
  if (Checksum(ip, ihl) != 0) return false;
  if ((Get16(ip + 6) & 0x3fff) != 0 || ip[9] != 17) return false;  // fragments, non-UDP
  const UINT8 *udp = ip + ihl;
  UINTN udpLen = Get16(udp + 4);
  if (Get16(udp + 2) != kDhcpClientPort || udpLen < 8 || udpLen > total - ihl) return false;
  const UINT8 *m = udp + 8;
  UINTN mlen = udpLen - 8;
  if (mlen < kBootpFixed + 4 || m[0] != 2 || m[1] != 1 || m[2] != 6) return false;
  out.Xid = Get32(m + 4);
  __builtin_memcpy(out.YourAddr, m + 16, 4);
  __builtin_memcpy(out.ChAddr, m + 28, 6);
  out.Message = m;
  out.MessageLength = mlen;
  struct Ctx {
    DhcpReply *R;
    bool Bad;
  } ctx{&out, false};
  bool ok = WalkDhcpOptions(m, mlen, [](const UINT8 *o, void *c) {
    auto *x = static_cast<Ctx *>(c);
    DhcpReply &r = *x->R;
    UINT8 n = o[1];
    const UINT8 *d = o + 2;
    switch (o[0]) {
    case 53:
      if (n == 1) r.Type = d[0];
      else x->Bad = true;
      break;
    case 54:
      if (n == 4 && !r.HasServerId) __builtin_memcpy(r.ServerId, d, 4), r.HasServerId = true;
      break;
    case 1:
      if (n == 4 && !r.HasMask) __builtin_memcpy(r.SubnetMask, d, 4), r.HasMask = true;
      break;
    case 3:
      if (n >= 4 && n % 4 == 0 && !r.HasRouter) __builtin_memcpy(r.Router, d, 4), r.HasRouter = true;
      break;
    case 51:
      if (n == 4) r.LeaseSeconds = Get32(d);
      break;
    default:
      break;
    }
  }, &ctx);
  return ok && !ctx.Bad && out.Type >= kDhcpDiscover && out.Type <= kDhcpRelease;
}

UINTN DhcpRequestCapacity(const DhcpRequestFields &f) {
  UINTN n = kIpUdpHeaders + kBootpFixed + 4 + 3 + 9 + 6 + 6 + 2 + 6 + 1;
  for (UINTN i = 0; i < f.OptionCount; ++i)
    if (f.Options[i]) n += 2 + UINTN(f.Options[i][1]);
  return n < kIpUdpHeaders + kBootpMinimum ? kIpUdpHeaders + kBootpMinimum : n;
}

UINTN BuildDhcpRequest(const DhcpRequestFields &f, UINT8 *pkt, UINTN cap) {
  if (cap < DhcpRequestCapacity(f)) return 0;
  __builtin_memset(pkt, 0, cap);
  UINT8 *m = pkt + kIpUdpHeaders;
  m[0] = 1;  // BOOTREQUEST
  m[1] = 1;
  m[2] = 6;
  Put32(m + 4, f.Xid);
  Put16(m + 8, f.Seconds);
  Put16(m + 10, 0x8000);  // broadcast: no address yet to receive unicast on
  __builtin_memcpy(m + 28, f.Mac, 6);
  Put32(m + kBootpFixed, kDhcpMagic);
  UINTN at = kBootpFixed + 4;
  auto add = [&](UINT8 code, const UINT8 *d, UINTN n) {
    m[at++] = code;
    m[at++] = UINT8(n);
    __builtin_memcpy(m + at, d, n);
    at += n;
  };
  add(53, &f.Type, 1);
  const UINT8 clientId[7] = {1, f.Mac[0], f.Mac[1], f.Mac[2], f.Mac[3], f.Mac[4], f.Mac[5]};
  add(61, clientId, 7);
  if (f.RequestedIp) add(50, f.RequestedIp, 4);
  if (f.ServerId) add(54, f.ServerId, 4);
  bool hasRequestList = false;
  for (UINTN i = 0; i < f.OptionCount; ++i) {
    const UINT8 *o = f.Options[i];
    if (!o || Reserved(o[0])) continue;
    hasRequestList = hasRequestList || o[0] == 55;
    add(o[0], o + 2, o[1]);
  }
  if (!hasRequestList) {
    const UINT8 prl[] = {1, 3, 6, 15, 51, 54};
    add(55, prl, sizeof prl);
  }
  m[at++] = 255;
  if (at < kBootpMinimum) at = kBootpMinimum;

  UINTN total = kIpUdpHeaders + at;
  UINT8 *ip = pkt;
  ip[0] = 0x45;
  Put16(ip + 2, UINT16(total));
  Put16(ip + 4, UINT16(f.Xid));
  ip[8] = 64;
  ip[9] = 17;
  __builtin_memset(ip + 16, 0xff, 4);
  Put16(ip + 10, Checksum(ip, 20));
  UINT8 *udp = ip + 20;
  Put16(udp, kDhcpClientPort);
  Put16(udp + 2, kDhcpServerPort);
  Put16(udp + 4, UINT16(8 + at));
  UINT8 pseudo[12] = {};
  __builtin_memcpy(pseudo, ip + 12, 8);
  pseudo[9] = 17;
  Put16(pseudo + 10, UINT16(8 + at));
  UINT16 c = UINT16(~OnesSum(udp, 8 + at, OnesSum(pseudo, 12)));
  Put16(udp + 6, c ? c : 0xffff);
  return total;
}

} // namespace netwire
