// Byte access and the Internet checksum for the network wire formats,
// shared by the firmware's network driver images and the emulator's
// host-side services (freestanding: no C++ library).
#pragma once
#include "firmware/uefi_base.h"

namespace netwire {

constexpr UINTN kEtherHeader = 14;
constexpr UINT16 kEtherIpv4 = 0x0800;
constexpr UINT16 kEtherArp = 0x0806;
constexpr UINT16 kEtherVlan = 0x8100;

inline UINT16 Get16(const UINT8 *p) { return UINT16(p[0] << 8 | p[1]); }
inline UINT32 Get32(const UINT8 *p) {
  return UINT32(p[0]) << 24 | UINT32(p[1]) << 16 | UINT32(p[2]) << 8 | p[3];
}
inline void Put16(UINT8 *p, UINT16 v) {
  p[0] = UINT8(v >> 8);
  p[1] = UINT8(v);
}
inline void Put32(UINT8 *p, UINT32 v) {
  p[0] = UINT8(v >> 24);
  p[1] = UINT8(v >> 16);
  p[2] = UINT8(v >> 8);
  p[3] = UINT8(v);
}

// RFC 1071 one's-complement sum folded to 16 bits (not complemented).
inline UINT16 OnesSum(const UINT8 *p, UINTN n, UINT32 seed = 0) {
  UINT64 sum = seed;
  UINTN i = 0;
  for (; i + 1 < n; i += 2) sum += UINT32(p[i] << 8 | p[i + 1]);
  if (i < n) sum += UINT32(p[i] << 8);
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return UINT16(sum);
}
inline UINT16 Checksum(const UINT8 *p, UINTN n) { return UINT16(~OnesSum(p, n)); }

inline bool IsMulticastMac(const UINT8 *m) { return m[0] & 1; }
inline bool IsBroadcastMac(const UINT8 *m) {
  for (int i = 0; i < 6; ++i)
    if (m[i] != 0xff) return false;
  return true;
}

} // namespace netwire
