// 8254 counter arithmetic: a channel's counter and output are functions of
// the ticks it has counted since its count was loaded (or its gate fired).
#include "emulator/portio/pit.h"

#include "emulator/portio/clock_ticks.h"

namespace emu::portio {
namespace {

// Computes timer counts and outputs on demand from the clock passed in, so nothing has to run
// between accesses. Control sets a channel's mode and WriteData loads its count; ElapsedOf then
// gives the ticks counted, from which Value and OutOf derive counter and output. A gate change
// banks those ticks through Fold first. Port 0x61 drives channel 2's gate and shows its output,
// sharing the Pit by reference.
uint16_t ToBcd(uint32_t v) {
  return uint16_t(v % 10 | (v / 10 % 10) << 4 | (v / 100 % 10) << 8 | (v / 1000 % 10) << 12);
}
uint32_t FromBcd(uint16_t v) {
  return (v & 0xF) % 10 + ((v >> 4) & 0xF) % 10 * 10 + ((v >> 8) & 0xF) % 10 * 100 + ((v >> 12) & 0xF) % 10 * 1000;
}

}  // namespace

Pit::Pit() {
  // As firmware leaves it: channel 0 the 18.2 Hz system tick, channel 1 the
  // refresh rate generator, channel 2 unprogrammed with its gate low.
  ch_[0].Mode = 3;
  // Reload stays 0, which Period turns into 65536: 1193182 / 65536 is about 18.2 Hz.
  ch_[0].Loaded = ch_[0].Counting = true;
  ch_[1].Mode = 2;
  ch_[1].Access = 1;
  ch_[1].Reload = 18;
  ch_[1].Loaded = ch_[1].Counting = true;
  ch_[2].Gate = false;
}

uint64_t Pit::ElapsedOf(const Channel &c, uint64_t now) const {
  uint64_t t = PitTicks(now);
  // A clock at or behind Start adds nothing, so the unsigned difference can't wrap.
  return c.Elapsed + (c.Counting && t > c.Start ? t - c.Start : 0);
}

uint32_t Pit::Period(const Channel &c) const {
  uint32_t n = c.Bcd ? FromBcd(uint16_t(c.Reload)) : c.Reload;
  return n ? n : (c.Bcd ? 10000 : 65536);
}

uint16_t Pit::Value(const Channel &c, uint64_t now) const {
  uint32_t modulus = c.Bcd ? 10000 : 65536, n = Period(c), v = n;
  if (c.Loaded) {
    uint64_t e = ElapsedOf(c, now);
    switch (c.Mode) {
      case 2:
        v = n - uint32_t(e % n);
        break;
      case 3: {
        uint32_t pos = uint32_t(e % n), firstHalf = (n + 1) / 2;
        // Counts down by two, twice per period: with n = 5, positions 0 to 4 read 4, 2, 0, 4, 2.
        v = (n & ~1U) - 2 * (pos < firstHalf ? pos : pos - firstHalf);
        break;
      }
      default:
        if ((c.Mode == 1 || c.Mode == 5) && !c.Triggered) break;
        // Past zero the counter wraps and goes on: n = 5 after 7 ticks reads 65534 in binary.
        v = uint32_t((n + modulus - e % modulus) % modulus);
    }
  }
  v %= modulus;
  return c.Bcd ? ToBcd(v) : uint16_t(v);
}

bool Pit::OutOf(const Channel &c, uint64_t now) const {
  if (!c.Loaded) return c.Mode != 0;
  uint64_t e = ElapsedOf(c, now), n = Period(c);
  switch (c.Mode) {
    case 0: return e >= n;
    case 1: return !c.Triggered || e >= n;
    case 2: return !c.Gate || e % n != n - 1;
    case 3: return !c.Gate || e % n < (n + 1) / 2;
    // e is not reduced modulo the period, so the low strobe comes once although the counter wraps.
    case 4: return e != n;
    default: return !c.Triggered || e != n;
  }
}

bool Pit::Out(unsigned channel, uint64_t now) const { return channel < 3 && OutOf(ch_[channel], now); }

bool Pit::RefreshToggle(uint64_t now) { return (PitTicks(now) / 18) & 1; }

void Pit::Fold(Channel &c, uint64_t now) {
  // Elapsed must be taken before Start moves, or the ticks of the current span are lost.
  c.Elapsed = ElapsedOf(c, now);
  c.Start = PitTicks(now);
}

void Pit::Load(Channel &c, uint16_t count, uint64_t now) {
  c.Reload = count;
  c.Loaded = true;
  c.Elapsed = 0;
  c.Start = PitTicks(now);
  c.Triggered = false;
  // Modes 1 and 5 wait for a gate edge; the others count while the gate is high.
  c.Counting = c.Mode != 1 && c.Mode != 5 && c.Gate;
}

void Pit::SetGate2(bool high, uint64_t now) {
  Channel &c = ch_[2];
  if (c.Gate == high) return;
  Fold(c, now);
  c.Gate = high;
  switch (c.Mode) {
    case 0:
    case 4:
      c.Counting = high && c.Loaded;
      break;
    case 2:
    case 3:
      // A rising edge restarts the period here; in modes 0 and 4 the count merely resumes.
      if (high) c.Elapsed = 0;
      c.Counting = high && c.Loaded;
      break;
    default:
      if (high && c.Loaded) {
        c.Triggered = c.Counting = true;
        c.Elapsed = 0;
      }
  }
}

void Pit::Control(uint8_t word, uint64_t now) {
  unsigned sel = word >> 6;
  if (sel == 3) {  // read-back: bit 5 clear latches counts, bit 4 clear latches status
    for (unsigned i = 0; i < 3; ++i) {
      // Bits 1 to 3 select channels 0 to 2: 0xE8 latches only the status of channel 2.
      if (!(word & (2U << i))) continue;
      Channel &c = ch_[i];
      // An unread latched count is kept; a second latch command doesn't replace it.
      if (!(word & 0x20) && !c.CountLatched) {
        c.Latched = Value(c, now);
        c.CountLatched = true;
        c.LatchMsbNext = false;
      }
      if (!(word & 0x10) && !c.StatusLatched) {
        c.Status = uint8_t(OutOf(c, now) << 7 | !c.Loaded << 6 | c.Access << 4 | c.Mode << 1 | c.Bcd);
        c.StatusLatched = true;
      }
    }
    return;
  }
  Channel &c = ch_[sel];
  unsigned access = (word >> 4) & 3;
  if (access == 0) {  // counter latch
    if (!c.CountLatched) {
      c.Latched = Value(c, now);
      c.CountLatched = true;
      c.LatchMsbNext = false;
    }
    return;
  }
  // The gate is an input line, so it survives; the count, latches and byte flip-flops are reset.
  bool gate = c.Gate;
  c = Channel{};
  c.Gate = gate;
  c.Access = uint8_t(access);
  c.Mode = uint8_t((word >> 1) & 7);
  // Modes 6 and 7 are aliases of 2 and 3.
  if (c.Mode > 5) c.Mode -= 4;
  c.Bcd = word & 1;
}

uint8_t Pit::ReadData(Channel &c, uint64_t now) {
  if (c.StatusLatched) {
    c.StatusLatched = false;
    return c.Status;
  }
  uint16_t v;
  bool msb;
  if (c.CountLatched) {
    v = c.Latched;
    msb = c.Access == 2 || (c.Access == 3 && c.LatchMsbNext);
    // With two-byte access the latch is held until its high byte has been read.
    if (c.Access == 3 && !c.LatchMsbNext) c.LatchMsbNext = true;
    else c.CountLatched = false;
  } else {
    v = Value(c, now);
    msb = c.Access == 2 || (c.Access == 3 && c.ReadMsbNext);
    if (c.Access == 3) c.ReadMsbNext = !c.ReadMsbNext;
  }
  return uint8_t(msb ? v >> 8 : v);
}

void Pit::WriteData(Channel &c, uint8_t b, uint64_t now) {
  switch (c.Access) {
    case 1: return Load(c, b, now);
    case 2: return Load(c, uint16_t(b << 8), now);
    default:
      if (!c.WriteMsbNext) {
        // The old count stays in force until the high byte arrives: 0x34 then 0x12 loads 0x1234.
        c.LowByte = b;
        c.WriteMsbNext = true;
        return;
      }
      c.WriteMsbNext = false;
      Load(c, uint16_t(c.LowByte | b << 8), now);
  }
}

uint32_t Pit::Read(uint16_t port, unsigned, uint64_t now) {
  if (port == 0x43) return 0xFF;  // the control register is write-only
  return ReadData(ch_[port - 0x40], now);
}

void Pit::Write(uint16_t port, unsigned, uint32_t value, uint64_t now) {
  if (port == 0x43) return Control(uint8_t(value), now);
  WriteData(ch_[port - 0x40], uint8_t(value), now);
}

uint32_t SystemControlPortB::Read(uint16_t, unsigned, uint64_t now) {
  return bits_ | Pit::RefreshToggle(now) << 4 | pit_.Out(2, now) << 5;
}

void SystemControlPortB::Write(uint16_t, unsigned, uint32_t value, uint64_t now) {
  bits_ = uint8_t(value & 0x0F);
  pit_.SetGate2(value & 1, now);
}

} // namespace emu::portio
