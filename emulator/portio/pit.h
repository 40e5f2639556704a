// The 8254 programmable interval timer at ports 0x40-0x43 and the timer
// bits of system control port B (0x61). Channel 0 runs as firmware leaves
// it (mode 3, count 65536: 18.2 Hz), channel 1 as the refresh timer (its
// toggle is bit 4 of port 0x61), channel 2 is gated by bit 0 of port 0x61
// and its output is bit 5, so a program can time a delay with it. Counting
// modes 0-5, binary and BCD, LSB/MSB/both access with its flip-flop, the
// latch command and read-back with status. A count written while a channel
// runs takes effect at once (not at the end of the current period).
#pragma once
#include "emulator/portio/port_bus.h"

namespace emu::portio {

class Pit : public PortDevice {
 public:
  Pit();
  uint32_t Read(uint16_t port, unsigned width, uint64_t now) override;
  void Write(uint16_t port, unsigned width, uint32_t value, uint64_t now) override;
  // Gate input of channel 2 (port 0x61 bit 0).
  void SetGate2(bool high, uint64_t now);
  bool Out(unsigned channel, uint64_t now) const;
  // The refresh request toggle of port 0x61 bit 4 (every 15 us).
  static bool RefreshToggle(uint64_t now);

 private:
  struct Channel {
    uint8_t Mode = 0, Access = 3;
    bool Bcd = false;
    uint32_t Reload = 0;   // the count written; 0 stands for the modulus
    bool Loaded = false;   // a count was written after the control word
    bool Counting = false; // time moves the counter
    bool Triggered = false;// modes 1 and 5: a gate edge started the count
    bool Gate = true;
    uint64_t Start = 0;    // PIT tick when the current counting span began
    uint64_t Elapsed = 0;  // ticks counted before Start
    bool WriteMsbNext = false, ReadMsbNext = false;
    uint8_t LowByte = 0;
    bool CountLatched = false, LatchMsbNext = false;
    uint16_t Latched = 0;
    bool StatusLatched = false;
    uint8_t Status = 0;
  };
  uint64_t ElapsedOf(const Channel &c, uint64_t now) const;
  uint32_t Period(const Channel &c) const;
  uint16_t Value(const Channel &c, uint64_t now) const;
  bool OutOf(const Channel &c, uint64_t now) const;
  void Control(uint8_t word, uint64_t now);
  void Load(Channel &c, uint16_t count, uint64_t now);
  void Fold(Channel &c, uint64_t now);
  uint8_t ReadData(Channel &c, uint64_t now);
  void WriteData(Channel &c, uint8_t b, uint64_t now);
  Channel ch_[3];
};

class SystemControlPortB : public PortDevice {
 public:
  explicit SystemControlPortB(Pit &pit) : pit_(pit) {}
  uint32_t Read(uint16_t port, unsigned width, uint64_t now) override;
  void Write(uint16_t port, unsigned width, uint32_t value, uint64_t now) override;

 private:
  Pit &pit_;
  uint8_t bits_ = 0;  // 0 gate 2, 1 speaker data, 2-3 check enables
};

} // namespace emu::portio
