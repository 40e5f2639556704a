// The port devices as models driven by a clock the test sets: the 8254's
// modes, latch, read-back and gate, port 0x61, the PM timer's rate and
// width, the PM1 registers, the CMOS clock's formats, and the bus routing.
#include <gtest/gtest.h>

#include "emulator/portio/cmos_rtc.h"
#include "emulator/portio/pit.h"
#include "emulator/portio/pm_block.h"
#include "emulator/portio/port_bus.h"

namespace emu::portio {
namespace {

// 100 ns units of n PIT ticks (rounded up, so PitTicks gives n back).
uint64_t Ticks(uint64_t n) { return (n * 30000000ULL + 3579544) / 3579545; }

struct PitFixture : ::testing::Test {
  Pit pit;
  SystemControlPortB portB{pit};
  uint64_t now = 0;
  void Out(uint16_t port, uint8_t v) { port == 0x61 ? portB.Write(port, 1, v, now) : pit.Write(port, 1, v, now); }
  uint8_t In(uint16_t port) { return uint8_t(port == 0x61 ? portB.Read(port, 1, now) : pit.Read(port, 1, now)); }
  uint16_t Count(uint16_t port) {
    uint16_t lo = In(port);
    return uint16_t(lo | In(port) << 8);
  }
};

TEST_F(PitFixture, Channel2GatedThroughPortBTimesADelay) {
  // As a TSC calibration does it: gate on, mode 0, count N, poll bit 5.
  Out(0x61, 0x01);
  Out(0x43, 0xB0);
  Out(0x42, 1000 & 0xFF);
  Out(0x42, 1000 >> 8);
  EXPECT_FALSE(In(0x61) & 0x20);
  now = Ticks(999);
  EXPECT_FALSE(In(0x61) & 0x20);
  EXPECT_EQ(Count(0x42), 1);
  now = Ticks(1000);
  EXPECT_TRUE(In(0x61) & 0x20);
  // The counter wraps on and the output stays high.
  now = Ticks(1010);
  EXPECT_EQ(Count(0x42), 0xFFF6);
  EXPECT_TRUE(In(0x61) & 0x20);
  EXPECT_EQ(In(0x61) & 0x0F, 0x01);
}

TEST_F(PitFixture, GateLowPausesMode0AndRestartsMode2) {
  Out(0x43, 0xB0);  // gate low from the start
  Out(0x42, 100);
  Out(0x42, 0);
  now = Ticks(50);
  EXPECT_EQ(Count(0x42), 100);
  Out(0x61, 0x01);
  now = Ticks(80);
  EXPECT_EQ(Count(0x42), 70);
  Out(0x61, 0x00);
  now = Ticks(500);
  EXPECT_EQ(Count(0x42), 70);
  // Mode 2: a rising gate reloads the count.
  Out(0x43, 0xB4);
  Out(0x42, 10);
  Out(0x42, 0);
  Out(0x61, 0x01);
  now += Ticks(3);
  EXPECT_EQ(Count(0x42), 7);
  Out(0x61, 0x00);
  Out(0x61, 0x01);
  EXPECT_EQ(Count(0x42), 10);
}

TEST_F(PitFixture, LatchHoldsTheCountAcrossTimeAndReadBackGivesStatus) {
  now = Ticks(1000);
  Out(0x43, 0x00);  // latch channel 0 (mode 3, count 65536: counts down by 2)
  now = Ticks(2000);
  uint16_t latched = Count(0x40);
  EXPECT_EQ(latched, uint16_t(65536 - 2 * 1000));
  EXPECT_NE(Count(0x40), latched);  // the latch is gone after both bytes
  // Read-back of channel 2's status and count: status first, then the count.
  Out(0x43, 0x94);  // channel 2, LSB only, mode 2
  Out(0x42, 50);
  Out(0x43, 0xC8);  // read-back, latch count and status of channel 2
  EXPECT_EQ(In(0x42), 0x94);  // output high, count loaded, LSB, mode 2
  EXPECT_EQ(In(0x42), 50);    // gate low: not counting
  Out(0x43, 0xB0);
  Out(0x43, 0xE8);
  EXPECT_EQ(In(0x42), 0x70);  // output low, null count, LSB+MSB, mode 0
}

TEST_F(PitFixture, SquareWaveAndBcd) {
  Out(0x61, 0x01);
  Out(0x43, 0xB6);  // mode 3, count 10
  Out(0x42, 10);
  Out(0x42, 0);
  uint64_t start = now;
  std::string out;
  for (int i = 0; i < 10; ++i) {
    now = start + Ticks(uint64_t(i));
    out += In(0x61) & 0x20 ? '1' : '0';
  }
  EXPECT_EQ(out, "1111100000");
  Out(0x43, 0xB1);  // mode 0, BCD, count 1000 written as 0x1000
  Out(0x42, 0x00);
  Out(0x42, 0x10);
  now += Ticks(1);
  EXPECT_EQ(Count(0x42), 0x0999);
  Out(0x43, 0x30);  // channel 0 in mode 0: the control port reads as all ones
  EXPECT_EQ(In(0x43), 0xFF);
}

TEST(PortB, RefreshToggleAndWritableBits) {
  Pit pit;
  SystemControlPortB b(pit);
  b.Write(0x61, 1, 0xFE, 0);
  EXPECT_EQ(b.Read(0x61, 1, 0) & 0x0F, 0x0E);
  EXPECT_NE(b.Read(0x61, 1, Ticks(0)) & 0x10, b.Read(0x61, 1, Ticks(18)) & 0x10);
}

TEST(PmBlock, TimerRateWidthAndRegisters) {
  bool off = false;
  static bool *gOff;
  gOff = &off;
  PmBlock pm(0x600, 24, [] { *gOff = true; });
  EXPECT_EQ(pm.Read(0x608, 4, 10000000), 3579545U & 0xFFFFFF);  // one second
  EXPECT_EQ(pm.Timer(10000000ULL * 5), (5 * 3579545U) & 0xFFFFFF);
  PmBlock wide(0x600, 32, nullptr);
  EXPECT_EQ(wide.Timer(10000000ULL * 5), 5 * 3579545U);
  EXPECT_EQ(pm.Read(0x608, 2, 10000000), 3579545U & 0xFFFF);
  EXPECT_EQ(pm.Read(0x60A, 1, 10000000), (3579545U >> 16) & 0xFF);
  EXPECT_EQ(pm.Read(0x604, 2, 0) & 1, 1U);  // SCI_EN
  pm.Write(0x604, 2, 0, 0);
  EXPECT_EQ(pm.Read(0x604, 2, 0) & 1, 1U);
  pm.Write(0x602, 2, 0x0121, 0);
  EXPECT_EQ(pm.Read(0x600, 4, 0), 0x01210000U);
  EXPECT_EQ(pm.Read(0x60C, 4, 0), 0xFFFFFFFFU);  // a gap in the block
  pm.Write(0x604, 2, 3 << 10 | 1 << 13, 0);  // S3: not soft-off
  EXPECT_FALSE(off);
  pm.Write(0x604, 2, kS5SleepType << 10 | 1 << 13, 0);
  EXPECT_TRUE(off);
  EXPECT_EQ(pm.Read(0x604, 2, 0) & (1 << 13), 0U);
}

WallTime gWall;
void Wall(WallTime &w) { w = gWall; }

TEST(CmosRtc, TimeInBcdAndBinaryAnd12Hour) {
  gWall = {2026, 12, 31, 23, 59, 58};
  CmosRtc rtc(Wall);
  auto reg = [&](uint8_t i) {
    rtc.Write(0x70, 1, i | 0x80, 0);  // with the NMI mask bit
    return rtc.Read(0x71, 1, 0);
  };
  struct Case {
    uint8_t StatusB, Index, Want;
  } cases[] = {
      {0x02, 0x00, 0x58}, {0x02, 0x02, 0x59}, {0x02, 0x04, 0x23}, {0x02, 0x07, 0x31}, {0x02, 0x08, 0x12},
      {0x02, 0x09, 0x26}, {0x02, 0x32, 0x20}, {0x02, 0x06, 0x05},  // a Thursday
      {0x06, 0x00, 58},   {0x06, 0x09, 26},   {0x06, 0x32, 20},    {0x00, 0x04, 0x91},  // 11 PM
      {0x04, 0x04, 0x8B},
  };
  for (const Case &c : cases) {
    rtc.Write(0x70, 1, 0x0B, 0);
    rtc.Write(0x71, 1, c.StatusB, 0);
    EXPECT_EQ(reg(c.Index), c.Want) << "B " << int(c.StatusB) << " index " << int(c.Index);
  }
  gWall.Hour = 0;
  rtc.Write(0x70, 1, 0x0B, 0);
  rtc.Write(0x71, 1, 0x00, 0);
  EXPECT_EQ(reg(0x04), 0x12);  // midnight is 12 AM
  EXPECT_EQ(reg(0x0A) & 0x80, 0U);
  EXPECT_EQ(reg(0x0D), 0x80);
  rtc.Write(0x70, 1, 0x00, 0);
  rtc.Write(0x71, 1, 0x11, 0);  // time writes are dropped
  gWall.Second = 7;
  EXPECT_EQ(reg(0x00), 0x07);
  rtc.Write(0x70, 1, 0x7F, 0);
  rtc.Write(0x71, 1, 0x5A, 0);
  EXPECT_EQ(reg(0x7F), 0x5A);
  EXPECT_EQ(DayOfWeek(2000, 1, 1), 7U);  // Saturday
  EXPECT_EQ(DayOfWeek(2024, 2, 29), 5U);
}

struct Recorder : PortDevice {
  std::string Log;
  uint32_t Read(uint16_t port, unsigned width, uint64_t) override {
    Log += "r" + std::to_string(port) + "/" + std::to_string(width) + " ";
    return 0x40302010U >> (8 * (port & 3));
  }
  void Write(uint16_t port, unsigned width, uint32_t v, uint64_t) override {
    Log += "w" + std::to_string(port) + "/" + std::to_string(width) + "=" + std::to_string(v) + " ";
  }
};

TEST(PortBus, RoutesSplitsAndAnswersAllOnes) {
  PortBus bus;
  Recorder narrow, wide;
  bus.Attach(0x70, 2, &narrow, false);
  bus.Attach(0x100, 8, &wide, true);
  EXPECT_EQ(bus.Read(0x100, 4, 0), 0x40302010U);
  EXPECT_EQ(wide.Log, "r256/4 ");
  // A word at 0x71 is two byte cycles: 0x71 (the device), 0x72 (nothing).
  EXPECT_EQ(bus.Read(0x71, 2, 0), 0xFF20U);
  EXPECT_EQ(narrow.Log, "r113/1 ");
  bus.Write(0x6F, 4, 0x44332211, 0);
  EXPECT_EQ(narrow.Log, "r113/1 w112/1=34 w113/1=51 ");
  EXPECT_EQ(bus.Read(0x3F8, 4, 0), 0xFFFFFFFFU);
  EXPECT_EQ(bus.Read(0xFFFF, 2, 0), 0xFFFFU);
  EXPECT_EQ(bus.Read(0x10000, 1, 0), 0xFFU);
}

}  // namespace
}  // namespace emu::portio
