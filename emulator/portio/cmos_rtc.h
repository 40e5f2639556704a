// The MC146818-style CMOS clock at ports 0x70 (index, bit 7 the NMI mask)
// and 0x71 (data). The time registers show the machine's wall clock (the
// one GetTime gives), in BCD or binary and 12- or 24-hour form as status
// register B says; the update-in-progress bit is never set, so every read
// is consistent. Time writes are dropped (SetTime sets the clock); status
// A and B, the alarms and the other 114 bytes of RAM keep what is written.
// The century is at 0x32, the register the FADT names.
#pragma once
#include "emulator/portio/port_bus.h"

namespace emu::portio {

struct WallTime {
  unsigned Year, Month, Day, Hour, Minute, Second;
};

inline constexpr uint8_t kCmosCenturyIndex = 0x32;

class CmosRtc : public PortDevice {
 public:
  // wallClock fills the current time (the machine's clock).
  explicit CmosRtc(void (*wallClock)(WallTime &));
  uint32_t Read(uint16_t port, unsigned width, uint64_t now) override;
  void Write(uint16_t port, unsigned width, uint32_t value, uint64_t now) override;

 private:
  uint8_t Encode(unsigned v) const;
  uint8_t Register(uint8_t index) const;
  void (*wallClock_)(WallTime &);
  uint8_t index_ = 0;
  uint8_t ram_[128] = {};
};

// Day of the week, 1 (Sunday) to 7, of a Gregorian date.
unsigned DayOfWeek(unsigned year, unsigned month, unsigned day);

} // namespace emu::portio
