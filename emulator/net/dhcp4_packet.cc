/*
 * Turns raw IPv4 packets into checked DHCP replies and builds the client's outgoing messages.
 * Parsing peels off IP, then UDP, then BOOTP, holding each length within the one around it, before
 * the option walker feeds a callback that fills the result. The walker covers the main option area
 * and, when option 52 asks for it, two fixed header fields. No state is kept between calls, but a
 * parsed reply points into the caller's packet, which has to outlive it.
 */
#include "emulator/net/dhcp4_packet.h"

#include <cstring>

#include "emulator/net/net_util.h"

namespace emu::net {
namespace {

// Offsets count from the op byte: sname fills 44 to 107 and file 108 to 235, so the cookie follows
// at 236.
constexpr size_t kSnameOffset = 44, kSnameLength = 64, kFileOffset = 108, kFileLength = 128;

// Walks one option area. overload receives option 52's value when seen.
bool WalkArea(const uint8_t *p, size_t len, void (*fn)(const uint8_t *, void *), void *ctx, uint8_t *overload) {
  size_t i = 0;
  while (i < len) {
    uint8_t code = p[i];
    if (code == 0) {
      ++i;
      continue;
    }
    if (code == 255) return true;
    // The first test guards the read of the length byte in the second. With 5 bytes left, a length
    // of 3 fits exactly and 4 is rejected.
    if (i + 2 > len || i + 2 + p[i + 1] > len) return false;
    // The nested walks pass null here, so an option 52 inside file or sname is reported like any
    // other and cannot start a further walk.
    if (code == 52 && overload) {
      if (p[i + 1] != 1 || p[i + 2] < 1 || p[i + 2] > 3) return false;
      *overload = p[i + 2];
    }
    fn(p + i, ctx);
    i += 2 + size_t(p[i + 1]);
  }
  return true;  // an area may end without the end option
}

} // namespace

bool WalkDhcpOptions(const uint8_t *msg, size_t len, void (*fn)(const uint8_t *, void *), void *ctx) {
  if (!msg || len < kBootpFixed + 4 || Get32(msg + kBootpFixed) != kDhcpMagic) return false;
  uint8_t overload = 0;
  if (!WalkArea(msg + kBootpFixed + 4, len - kBootpFixed - 4, fn, ctx, &overload)) return false;
  // Bit 0 selects file and bit 1 sname; a value of 3 walks both, file first.
  if ((overload & 1) && !WalkArea(msg + kFileOffset, kFileLength, fn, ctx, nullptr)) return false;
  if ((overload & 2) && !WalkArea(msg + kSnameOffset, kSnameLength, fn, ctx, nullptr)) return false;
  return true;
}

bool ParseDhcpReply(const uint8_t *ip, size_t len, DhcpReply &out) {
  out = DhcpReply{};
  if (!ip || len < 20 || (ip[0] >> 4) != 4) return false;
  size_t ihl = size_t(ip[0] & 0x0f) * 4;
  size_t total = Get16(ip + 2);
  if (ihl < 20 || total < ihl + 8 || total > len) return false;
  if (Checksum(ip, ihl) != 0) return false;
  // The mask covers the more-fragments bit and the offset but leaves out 0x4000, so a packet
  // marked don't-fragment still passes.
  if ((Get16(ip + 6) & 0x3fff) != 0 || ip[9] != 17) return false;  // fragments, non-UDP
  const uint8_t *udp = ip + ihl;
  size_t udpLen = Get16(udp + 4);
  if (Get16(udp + 2) != kDhcpClientPort || udpLen < 8 || udpLen > total - ihl) return false;
  const uint8_t *m = udp + 8;
  size_t mlen = udpLen - 8;
  if (mlen < kBootpFixed + 4 || m[0] != 2 || m[1] != 1 || m[2] != 6) return false;
  out.Xid = Get32(m + 4);
  memcpy(out.YourAddr, m + 16, 4);
  memcpy(out.ChAddr, m + 28, 6);
  out.Message = m;
  out.MessageLength = mlen;
  struct Ctx {
    DhcpReply *R;
    bool Bad;
  } ctx{&out, false};
  bool ok = WalkDhcpOptions(m, mlen, [](const uint8_t *o, void *c) {
    auto *x = static_cast<Ctx *>(c);
    DhcpReply &r = *x->R;
    uint8_t n = o[1];
    const uint8_t *d = o + 2;
    switch (o[0]) {
    case 53:
      if (n == 1) r.Type = d[0];
      else x->Bad = true;
      break;
    case 54:
      // The first well-sized server id, mask and router win, so the main area takes precedence
      // over file and sname. Type and lease time have no such flag: the last one seen stays.
      if (n == 4 && !r.HasServerId) memcpy(r.ServerId, d, 4), r.HasServerId = true;
      break;
    case 1:
      if (n == 4 && !r.HasMask) memcpy(r.SubnetMask, d, 4), r.HasMask = true;
      break;
    case 3:
      if (n >= 4 && n % 4 == 0 && !r.HasRouter) memcpy(r.Router, d, 4), r.HasRouter = true;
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

std::vector<uint8_t> BuildDhcpRequest(const DhcpRequestFields &f) {
  std::vector<uint8_t> m(kBootpFixed + 4, 0);
  m[0] = 1;  // BOOTREQUEST
  m[1] = 1;
  m[2] = 6;
  Put32(&m[4], f.Xid);
  Put16(&m[8], f.Seconds);
  Put16(&m[10], 0x8000);  // broadcast: no address yet to receive unicast on
  memcpy(&m[28], f.Mac, 6);
  Put32(&m[kBootpFixed], kDhcpMagic);
  auto add = [&](uint8_t code, const uint8_t *d, size_t n) {
    m.push_back(code);
    m.push_back(uint8_t(n));
    m.insert(m.end(), d, d + n);
  };
  add(53, &f.Type, 1);
  const uint8_t clientId[7] = {1, f.Mac[0], f.Mac[1], f.Mac[2], f.Mac[3], f.Mac[4], f.Mac[5]};
  add(61, clientId, 7);
  if (f.RequestedIp) add(50, f.RequestedIp, 4);
  if (f.ServerId) add(54, f.ServerId, 4);
  bool hasRequestList = false;
  for (const auto &o : f.Options) {
    // Codes written above are dropped so that they cannot appear twice, and pad or end would break
    // the list for the receiver.
    if (o.size() < 2 || o[0] == 53 || o[0] == 61 || o[0] == 50 || o[0] == 54 || o[0] == 0 || o[0] == 255) continue;
    hasRequestList = hasRequestList || o[0] == 55;
    m.insert(m.end(), o.begin(), o.end());
  }
  if (!hasRequestList) {
    const uint8_t prl[] = {1, 3, 6, 15, 51, 54};
    add(55, prl, sizeof prl);
  }
  m.push_back(255);
  if (m.size() < 300) m.resize(300, 0);

  std::vector<uint8_t> pkt(28 + m.size(), 0);
  uint8_t *ip = pkt.data();
  ip[0] = 0x45;
  Put16(ip + 2, uint16_t(pkt.size()));
  Put16(ip + 4, uint16_t(f.Xid));
  ip[8] = 64;
  ip[9] = 17;
  memset(ip + 16, 0xff, 4);
  // Computed while the checksum field is still zero, as the sum requires.
  Put16(ip + 10, Checksum(ip, 20));
  uint8_t *udp = ip + 20;
  Put16(udp, kDhcpClientPort);
  Put16(udp + 2, kDhcpServerPort);
  Put16(udp + 4, uint16_t(8 + m.size()));
  memcpy(udp + 8, m.data(), m.size());
  uint8_t pseudo[12] = {};
  memcpy(pseudo, ip + 12, 8);
  pseudo[9] = 17;
  Put16(pseudo + 10, uint16_t(8 + m.size()));
  uint16_t c = uint16_t(~OnesSum(udp, 8 + m.size(), OnesSum(pseudo, 12)));
  // In UDP over IPv4 a zero checksum means none was computed, so a computed zero is sent as
  // 0xffff.
  Put16(udp + 6, c ? c : 0xffff);
  return pkt;
}

} // namespace emu::net
