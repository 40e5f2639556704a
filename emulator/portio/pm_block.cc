// ACPI PM1, PM timer and GPE0 registers.
#include "emulator/portio/pm_block.h"

#include "emulator/portio/clock_ticks.h"

namespace emu::portio {

// Presents the ACPI registers as a run of bytes: Read and Write split an access by offset and pass
// it through Byte and WriteByte, so an access may straddle two registers. Read samples the timer
// once, which keeps its bytes consistent, and the timer wraps at the configured width. A sleep
// request is examined only after the whole write has been stored.
uint32_t PmBlock::Timer(uint64_t now) const {
  uint64_t t = PmTimerTicks(now);
  return uint32_t(bits_ >= 32 ? t : t & ((1ULL << bits_) - 1));
}

uint8_t PmBlock::Byte(unsigned off, uint32_t timer) const {
  if (off < 2) return uint8_t(sts_ >> (8 * off));
  if (off < 4) return uint8_t(en_ >> (8 * (off - 2)));
  if (off < 6) return uint8_t((cnt_ & ~0x2000U) >> (8 * (off - 4)));  // SLP_EN reads as 0
  if (off >= kPmTimerOffset && off < kPmTimerOffset + 4) return uint8_t(timer >> (8 * (off - kPmTimerOffset)));
  if (off >= kGpe0Offset && off < kGpe0Offset + 8) return gpe_[off - kGpe0Offset];
  // Gaps between the blocks, and offsets past the end, read as all ones.
  return 0xFF;
}

void PmBlock::WriteByte(unsigned off, uint8_t b) {
  if (off < 2) sts_ = uint16_t(sts_ & ~(b << (8 * off)));
  else if (off < 4) en_ = uint16_t((en_ & ~(0xFF << (8 * (off - 2)))) | b << (8 * (off - 2)));
  else if (off < 6) {
    unsigned shift = 8 * (off - 4);
    cnt_ = uint16_t((cnt_ & ~(0xFFU << shift)) | unsigned(b) << shift);
    cnt_ |= 1;  // no way back to legacy mode
  } else if (off >= kGpe0Offset && off < kGpe0Offset + 4) gpe_[off - kGpe0Offset] &= uint8_t(~b);
  else if (off >= kGpe0Offset + 4 && off < kGpe0Offset + 8) gpe_[off - kGpe0Offset] = b;
}

uint32_t PmBlock::Read(uint16_t port, unsigned width, uint64_t now) {
  unsigned off = unsigned(port - base_);
  uint32_t timer = Timer(now), v = 0;
  for (unsigned i = 0; i < width; ++i) v |= uint32_t(Byte(off + i, timer)) << (8 * i);
  return v;
}

void PmBlock::Write(uint16_t port, unsigned width, uint32_t value, uint64_t) {
  unsigned off = unsigned(port - base_);
  for (unsigned i = 0; i < width; ++i) WriteByte(off + i, uint8_t(value >> (8 * i)));
  if (cnt_ & 0x2000) {
    // Cleared first, so one request fires once. 0x3401 has bit 13 set and (0x3401 >> 10) & 7 is 5,
    // which powers off; other sleep types do nothing more.
    cnt_ &= uint16_t(~0x2000U);
    if (((cnt_ >> 10) & 7) == kS5SleepType && powerOff_) powerOff_();
  }
}

} // namespace emu::portio
