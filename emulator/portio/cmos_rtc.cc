// CMOS clock registers.
#include "emulator/portio/cmos_rtc.h"

namespace emu::portio {
namespace {
// Answers reads of the CMOS data port from the live wall clock, from RAM or with a fixed value,
// depending on the index last written to port 0x70. Read and Write share index_, so a program must
// select a register before it touches the data port. The format bits in status B are looked up at
// read time, so changing them changes at once how the clock registers appear.
constexpr uint8_t kStatusA = 0x0A, kStatusB = 0x0B, kStatusC = 0x0C, kStatusD = 0x0D;
constexpr uint8_t kBinary = 0x04, kHour24 = 0x02;
}  // namespace

unsigned DayOfWeek(unsigned y, unsigned m, unsigned d) {
  static const unsigned t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (m < 1 || m > 12) return 1;
  // January and February count with the previous year, which puts the leap day last: for
  // 2000-01-01, (1999 + 499 - 19 + 4 + 0 + 1) % 7 is 6, giving 7, Saturday.
  if (m < 3) --y;
  return (y + y / 4 - y / 100 + y / 400 + t[m - 1] + d) % 7 + 1;
}

CmosRtc::CmosRtc(void (*wallClock)(WallTime &)) : wallClock_(wallClock) {
  ram_[kStatusA] = 0x26;  // 32.768 kHz time base, 1024 Hz periodic rate
  ram_[kStatusB] = kHour24;
}

uint8_t CmosRtc::Encode(unsigned v) const {
  return ram_[kStatusB] & kBinary ? uint8_t(v) : uint8_t((v / 10 % 10) << 4 | v % 10);
}

uint8_t CmosRtc::Register(uint8_t index) const {
  if (index > 9 && index != kCmosCenturyIndex) {
    if (index == kStatusC) return 0;     // no interrupt flags
    if (index == kStatusD) return 0x80;  // valid RAM and time
    return ram_[index];
  }
  if (index == 1 || index == 3 || index == 5) return ram_[index];  // alarms
  WallTime t{};
  wallClock_(t);
  switch (index) {
    case 0: return Encode(t.Second);
    case 2: return Encode(t.Minute);
    case 4: {
      if (ram_[kStatusB] & kHour24) return Encode(t.Hour);
      // Hours 0 and 12 both show as 12, with bit 7 marking PM: hour 13 in BCD gives 0x81.
      unsigned h = t.Hour % 12 ? t.Hour % 12 : 12;
      return uint8_t(Encode(h) | (t.Hour >= 12 ? 0x80 : 0));
    }
    case 6: return Encode(DayOfWeek(t.Year, t.Month, t.Day));
    case 7: return Encode(t.Day);
    case 8: return Encode(t.Month);
    case 9: return Encode(t.Year % 100);
    default: return Encode(t.Year / 100 % 100);
  }
}

uint32_t CmosRtc::Read(uint16_t port, unsigned, uint64_t) {
  if (port == 0x70) return index_;
  return Register(index_ & 0x7F);
}

void CmosRtc::Write(uint16_t port, unsigned, uint32_t value, uint64_t) {
  if (port == 0x70) {
    index_ = uint8_t(value);
    return;
  }
  uint8_t i = index_ & 0x7F;
  if (i == kStatusA) ram_[i] = uint8_t((value & 0x7F));  // UIP is read-only
  else if (i == kStatusB || i == 1 || i == 3 || i == 5 || (i > kStatusD && i != kCmosCenturyIndex)) ram_[i] = uint8_t(value);
}

} // namespace emu::portio
