// Host order inside the driver, network order (big-endian) on the wire and at
// every protocol boundary. Both image targets and the host are little-endian;
// the helpers read and write bytes explicitly so nothing depends on it.
#pragma once
#include "firmware/uefi_base.h"

inline UINT16 ReadBe16(const UINT8 *p) { return static_cast<UINT16>(p[0] << 8 | p[1]); }
inline UINT32 ReadBe32(const UINT8 *p) {
  return static_cast<UINT32>(p[0]) << 24 | static_cast<UINT32>(p[1]) << 16 | static_cast<UINT32>(p[2]) << 8 | p[3];
}
inline void WriteBe16(UINT8 *p, UINT16 v) {
  p[0] = static_cast<UINT8>(v >> 8);
  p[1] = static_cast<UINT8>(v);
}
inline void WriteBe32(UINT8 *p, UINT32 v) {
  p[0] = static_cast<UINT8>(v >> 24);
  p[1] = static_cast<UINT8>(v >> 16);
  p[2] = static_cast<UINT8>(v >> 8);
  p[3] = static_cast<UINT8>(v);
}
inline UINT16 ReadLe16(const UINT8 *p) { return static_cast<UINT16>(p[0] | p[1] << 8); }
inline UINT32 ReadLe32(const UINT8 *p) {
  return static_cast<UINT32>(p[0]) | static_cast<UINT32>(p[1]) << 8 | static_cast<UINT32>(p[2]) << 16 |
         static_cast<UINT32>(p[3]) << 24;
}
inline void WriteLe16(UINT8 *p, UINT16 v) {
  p[0] = static_cast<UINT8>(v);
  p[1] = static_cast<UINT8>(v >> 8);
}
inline void WriteLe32(UINT8 *p, UINT32 v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<UINT8>(v >> (8 * i));
}

// EFI_IPv4_ADDRESS (network order bytes) <-> host-order value.
inline UINT32 AddressToHost(const EFI_IPv4_ADDRESS &a) { return ReadBe32(a.Addr); }
inline EFI_IPv4_ADDRESS AddressFromHost(UINT32 v) {
  EFI_IPv4_ADDRESS a;
  WriteBe32(a.Addr, v);
  return a;
}
