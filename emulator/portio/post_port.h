// Port 0x80, the POST-code port: a write is a progress code, a read gives
// the last one. Programs also write it as a short I/O delay.
#pragma once
#include "emulator/portio/port_bus.h"

namespace emu::portio {

class PostPort : public PortDevice {
 public:
  uint32_t Read(uint16_t, unsigned, uint64_t) override { return last_; }
  void Write(uint16_t, unsigned, uint32_t value, uint64_t) override { last_ = uint8_t(value); }

 private:
  uint8_t last_ = 0;
};

} // namespace emu::portio
