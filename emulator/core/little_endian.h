// Little-endian loads from byte buffers (PE images, partition tables, HII
// packages), independent of the host's byte order. Callers bounds-check p.
#pragma once
#include <cstdint>

namespace emu {

inline uint16_t LoadLe16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t LoadLe32(const uint8_t *p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t LoadLe64(const uint8_t *p) { return uint64_t(LoadLe32(p)) | (uint64_t(LoadLe32(p + 4)) << 32); }

} // namespace emu
