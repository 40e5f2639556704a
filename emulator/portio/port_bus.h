// The 64 KiB x86 I/O port space as a table of devices. An access is routed
// to the device that decodes its first port; a device that takes only byte
// accesses gets a wider one as consecutive byte accesses, as an 8-bit bus
// splits it. Ports no device decodes read as all ones and drop writes.
// Devices see the machine's clock as an argument, so they hold no clock of
// their own and a unit test can drive time.
#pragma once
#include <cstdint>
#include <vector>

namespace emu::portio {

class PortDevice {
 public:
  virtual ~PortDevice() = default;
  // width is 1, 2 or 4 bytes (always 1 for a byte-only device); now is the
  // machine's clock in 100 ns units.
  virtual uint32_t Read(uint16_t port, unsigned width, uint64_t now) = 0;
  virtual void Write(uint16_t port, unsigned width, uint32_t value, uint64_t now) = 0;
};

class PortBus {
 public:
  // dev (not owned; it outlives its registration) decodes [first, first + count).
  // wide: it takes 2- and 4-byte accesses itself.
  void Attach(uint16_t first, uint32_t count, PortDevice *dev, bool wide);
  void DetachAll() { ranges_.clear(); }
  // width 1, 2 or 4; a port past 0xFFFF reads as all ones and drops writes.
  uint32_t Read(uint32_t port, unsigned width, uint64_t now) const;
  void Write(uint32_t port, unsigned width, uint32_t value, uint64_t now) const;

 private:
  struct Range {
    uint32_t First, Count;
    PortDevice *Dev;
    bool Wide;
  };
  const Range *Find(uint32_t port) const;
  std::vector<Range> ranges_;
};

// All ones of an access of width bytes.
inline uint32_t AllOnes(unsigned width) { return width >= 4 ? 0xFFFFFFFFU : (1U << (8 * width)) - 1; }

} // namespace emu::portio
