// Routing of port accesses to the attached devices.
#include "emulator/portio/port_bus.h"

namespace emu::portio {

// Sends an access to the first attached range that contains its port. A range not marked wide is
// reached a byte at a time, low byte first, with Read and Write calling themselves at width 1 and
// passing the same time for each byte. Attach stores the device pointer without taking ownership.
void PortBus::Attach(uint16_t first, uint32_t count, PortDevice *dev, bool wide) {
  ranges_.push_back({first, count, dev, wide});
}

const PortBus::Range *PortBus::Find(uint32_t port) const {
  for (const Range &r : ranges_)
    if (port >= r.First && port - r.First < r.Count) return &r;
  return nullptr;
}

uint32_t PortBus::Read(uint32_t port, unsigned width, uint64_t now) const {
  const Range *r = port <= 0xFFFF ? Find(port) : nullptr;
  if (r && (r->Wide || width == 1)) return r->Dev->Read(uint16_t(port), width, now) & AllOnes(width);
  // Ends the recursion: a byte that no range claims reads as 0xFF.
  if (width == 1) return 0xFF;
  uint32_t v = 0;
  for (unsigned i = 0; i < width; ++i) v |= Read(port + i, 1, now) << (8 * i);
  return v;
}

void PortBus::Write(uint32_t port, unsigned width, uint32_t value, uint64_t now) const {
  const Range *r = port <= 0xFFFF ? Find(port) : nullptr;
  if (r && (r->Wide || width == 1)) return r->Dev->Write(uint16_t(port), width, value & AllOnes(width), now);
  if (width == 1) return;
  for (unsigned i = 0; i < width; ++i) Write(port + i, 1, (value >> (8 * i)) & 0xFF, now);
}

} // namespace emu::portio
