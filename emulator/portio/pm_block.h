// The ACPI fixed-hardware register blocks of the FADT, at consecutive ports
// from a base: PM1a event (base, 4 bytes: PM1_STS, PM1_EN), PM1a control
// (base + 4, 2 bytes), the PM timer (base + 8, 4 bytes) and GPE0 (base +
// 0x10, 8 bytes: status, enable). The timer counts at 3.579545 MHz in 24
// or 32 bits; the machine is always in ACPI mode (SCI_EN set, no SMI port);
// status bits are write-one-to-clear; writing SLP_EN with the sleep type
// of the DSDT's \_S5 calls the power-off hook.
#pragma once
#include "emulator/portio/port_bus.h"

namespace emu::portio {

inline constexpr uint16_t kPm1EventOffset = 0, kPm1ControlOffset = 4, kPmTimerOffset = 8, kGpe0Offset = 0x10;
inline constexpr uint16_t kPmBlockSize = 0x18;
inline constexpr unsigned kS5SleepType = 5;

class PmBlock : public PortDevice {
 public:
  // timerBits 24 or 32; powerOff (may be null) runs at an S5 request.
  PmBlock(uint16_t base, unsigned timerBits, void (*powerOff)()) : base_(base), bits_(timerBits), powerOff_(powerOff) {}
  uint32_t Read(uint16_t port, unsigned width, uint64_t now) override;
  void Write(uint16_t port, unsigned width, uint32_t value, uint64_t now) override;
  uint32_t Timer(uint64_t now) const;

 private:
  uint8_t Byte(unsigned offset, uint32_t timer) const;
  void WriteByte(unsigned offset, uint8_t b);
  uint16_t base_;
  unsigned bits_;
  void (*powerOff_)();
  uint16_t sts_ = 0, en_ = 0;
  uint16_t cnt_ = 1;  // SCI_EN
  uint8_t gpe_[8] = {};
};

} // namespace emu::portio
