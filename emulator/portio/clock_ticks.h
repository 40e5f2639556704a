// The PC's timer crystals derived from the machine's clock (100 ns units):
// the 14.31818 MHz oscillator divided by 4 for the ACPI PM timer
// (3.579545 MHz) and by 12 for the 8254 (1.193182 MHz).
#pragma once
#include <cstdint>

namespace emu::portio {

inline constexpr uint64_t kPmTimerHz = 3579545;

inline uint64_t PmTimerTicks(uint64_t now100ns) {
  return uint64_t((unsigned __int128)now100ns * kPmTimerHz / 10000000U);
}
inline uint64_t PitTicks(uint64_t now100ns) {
  return uint64_t((unsigned __int128)now100ns * kPmTimerHz / 30000000U);
}

} // namespace emu::portio
