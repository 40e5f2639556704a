// Small helpers shared by the emulator's network services: big-endian
// access, the Internet checksum, Ethernet constants, a TPL guard and the
// protocol GUIDs they install.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "emulator/core/firmware.h"
#include "firmware/system_table.h"

namespace emu::net {

constexpr size_t kEtherHeader = 14;
constexpr size_t kVlanTag = 4;
constexpr uint16_t kEtherIpv4 = 0x0800;
constexpr uint16_t kEtherArp = 0x0806;
constexpr uint16_t kEtherVlan = 0x8100;
constexpr size_t kMacLen = 6;

inline uint16_t Get16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t Get32(const uint8_t *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline void Put16(uint8_t *p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
inline void Put32(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// RFC 1071 one's-complement sum folded to 16 bits (not complemented).
uint16_t OnesSum(const uint8_t *p, size_t n, uint32_t seed = 0);
inline uint16_t Checksum(const uint8_t *p, size_t n) { return uint16_t(~OnesSum(p, n)); }

inline bool IsMulticastMac(const uint8_t *m) { return m[0] & 1; }
inline bool IsBroadcastMac(const uint8_t *m) {
  static const uint8_t kAll[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  return memcmp(m, kAll, 6) == 0;
}

// Raises the TPL for a scope (every protocol member runs under one).
class TplGuard {
public:
  // Never lowers: a caller already above tpl keeps its priority.
  explicit TplGuard(EFI_TPL tpl = TPL_CALLBACK)
      : Old(BootServices()->RaiseTPL(CurrentTpl() > tpl ? CurrentTpl() : tpl)) {}
  ~TplGuard() { BootServices()->RestoreTPL(Old); }
  TplGuard(const TplGuard &) = delete;
  TplGuard &operator=(const TplGuard &) = delete;

private:
  EFI_TPL Old;
};

// GUIDs of the protocols the network services install.
extern const EFI_GUID kSimpleNetworkGuid;
extern const EFI_GUID kDevicePathGuid;
extern const EFI_GUID kMnpServiceBindingGuid;
extern const EFI_GUID kMnpGuid;
extern const EFI_GUID kArpServiceBindingGuid;
extern const EFI_GUID kArpGuid;
extern const EFI_GUID kDhcp4ServiceBindingGuid;
extern const EFI_GUID kDhcp4Guid;
extern const EFI_GUID kDpcGuid;

// Recovers the record that embeds a protocol structure as its first member.
template <class Record, class Proto> Record *RecordOf(Proto *p) {
  return reinterpret_cast<Record *>(p);
}

} // namespace emu::net
