// The port-I/O instruction decoder over a table of encodings (prefixes,
// widths, lengths, what is refused) and the executor's register and memory
// effects, on a recording bus and a small memory window.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "emulator/portio/port_instruction.h"

namespace emu::portio {
namespace {

using K = PortInstruction::Kind;

struct Encoding {
  std::vector<uint8_t> Bytes;
  bool Decodes;
  K Op = K::In;
  uint8_t Width = 0, Length = 0;
  bool Dx = false, Rep = false, A32 = false;
  uint8_t Port = 0;
};

TEST(PortInstruction, DecodesTheTable) {
  const Encoding table[] = {
      {{0xE4, 0x61}, true, K::In, 1, 2, false, false, false, 0x61},
      {{0xE5, 0x40}, true, K::In, 4, 2, false, false, false, 0x40},
      {{0x66, 0xE5, 0x40}, true, K::In, 2, 3, false, false, false, 0x40},
      {{0xE6, 0x80}, true, K::Out, 1, 2, false, false, false, 0x80},
      {{0x66, 0xE7, 0x43}, true, K::Out, 2, 3, false, false, false, 0x43},
      {{0xE7, 0x43}, true, K::Out, 4, 2, false, false, false, 0x43},
      {{0xEC}, true, K::In, 1, 1, true, false, false, 0},
      {{0x66, 0xED}, true, K::In, 2, 2, true, false, false, 0},
      {{0xED}, true, K::In, 4, 1, true, false, false, 0},
      {{0xEE}, true, K::Out, 1, 1, true, false, false, 0},
      {{0x66, 0xEF}, true, K::Out, 2, 2, true, false, false, 0},
      {{0xEF}, true, K::Out, 4, 1, true, false, false, 0},
      {{0x48, 0xED}, true, K::In, 4, 2, true, false, false, 0},        // REX.W does not widen
      {{0x66, 0x48, 0xED}, true, K::In, 2, 3, true, false, false, 0},  // 0x66 still narrows
      {{0x48, 0x66, 0xED}, true, K::In, 2, 3, true, false, false, 0},  // a REX before a prefix
      {{0xF3, 0xEC}, true, K::In, 1, 2, true, false, false, 0},        // REP on IN: no effect
      {{0x6C}, true, K::Ins, 1, 1, true, false, false, 0},
      {{0xF3, 0x6C}, true, K::Ins, 1, 2, true, true, false, 0},
      {{0xF2, 0x6D}, true, K::Ins, 4, 2, true, true, false, 0},
      {{0x66, 0xF3, 0x6D}, true, K::Ins, 2, 3, true, true, false, 0},
      {{0x67, 0xF3, 0x6E}, true, K::Outs, 1, 3, true, true, true, 0},
      {{0x3E, 0x66, 0x6F}, true, K::Outs, 2, 3, true, false, false, 0},
      {{0x26, 0x2E, 0x36, 0xF3, 0x6F}, true, K::Outs, 4, 5, true, true, false, 0},
      {{0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0xE5, 0x10},
       true, K::In, 2, 15, false, false, false, 0x10},  // exactly 15 bytes
      {{0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0xE5, 0x10},
       false},  // 16: too long
      {{0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0xEC},
       false},
      {{0xE4}, false},              // the immediate is missing
      {{0x66}, false},              // a prefix alone
      {{}, false},
      {{0x64, 0x6E}, false},        // FS override
      {{0x65, 0xEC}, false},        // GS override
      {{0xF0, 0xEC}, false},        // LOCK
      {{0xF4}, false},              // HLT
      {{0x0F, 0x01, 0xF8}, false},  // another privileged instruction
      {{0x8B, 0x00}, false},        // a plain load
  };
  for (const Encoding &e : table) {
    PortInstruction insn;
    std::string what = ::testing::PrintToString(e.Bytes);
    ASSERT_EQ(DecodePortInstruction(e.Bytes.data(), e.Bytes.size(), insn), e.Decodes) << what;
    if (!e.Decodes) continue;
    EXPECT_EQ(insn.Op, e.Op) << what;
    EXPECT_EQ(insn.Width, e.Width) << what;
    EXPECT_EQ(insn.Length, e.Length) << what;
    EXPECT_EQ(insn.PortInDx, e.Dx) << what;
    EXPECT_EQ(insn.Rep, e.Rep) << what;
    EXPECT_EQ(insn.Address32, e.A32) << what;
    if (!e.Dx) EXPECT_EQ(insn.Port, e.Port) << what;
  }
  // A decodable instruction cut short by what is readable is refused.
  uint8_t in[] = {0x66, 0xE5, 0x40};
  PortInstruction insn;
  EXPECT_FALSE(DecodePortInstruction(in, 2, insn));
}

// A bus that records accesses and answers with a counter.
struct Counter : PortDevice {
  std::string Log;
  uint32_t Next = 0x11;
  uint32_t Read(uint16_t port, unsigned w, uint64_t) override {
    Log += "r" + std::to_string(port) + "/" + std::to_string(w) + " ";
    return Next++;
  }
  void Write(uint16_t port, unsigned w, uint32_t v, uint64_t) override {
    Log += "w" + std::to_string(port) + "/" + std::to_string(w) + "=" + std::to_string(v) + " ";
  }
};

// 64 bytes of memory at address 0x1000.
uint8_t gMem[64];
bool MemRead(uint64_t at, void *to, size_t n) {
  if (at < 0x1000 || at + n > 0x1000 + sizeof gMem) return false;
  memcpy(to, gMem + (at - 0x1000), n);
  return true;
}
bool MemWrite(uint64_t at, const void *from, size_t n) {
  if (at < 0x1000 || at + n > 0x1000 + sizeof gMem) return false;
  memcpy(gMem + (at - 0x1000), from, n);
  return true;
}
uint64_t Zero() { return 0; }
unsigned gCycles;
void Cycle() { ++gCycles; }

struct Exec : ::testing::Test {
  PortBus bus;
  Counter dev;
  PortCpuState s;
  uint64_t fault = 0;
  void SetUp() override {
    bus.Attach(0x80, 1, &dev, true);
    memset(gMem, 0, sizeof gMem);
    gCycles = 0;
    s.Rip = 0x5000;
  }
  bool Run(std::vector<uint8_t> bytes) {
    PortInstruction insn;
    EXPECT_TRUE(DecodePortInstruction(bytes.data(), bytes.size(), insn));
    return ExecutePortInstruction(insn, s, bus, PortMemory{MemRead, MemWrite}, Zero, Cycle, fault);
  }
};

TEST_F(Exec, AccumulatorWidths) {
  s.Rax = ~0ULL;
  ASSERT_TRUE(Run({0xE4, 0x80}));
  EXPECT_EQ(s.Rax, 0xFFFFFFFFFFFFFF11ULL);
  ASSERT_TRUE(Run({0x66, 0xE5, 0x80}));
  EXPECT_EQ(s.Rax, 0xFFFFFFFFFFFF0012ULL);
  ASSERT_TRUE(Run({0xE5, 0x80}));
  EXPECT_EQ(s.Rax, 0x13ULL);  // a 32-bit result clears the upper half
  s.Rdx = 0xABCD0080;         // DX alone is the port
  s.Rax = 0x1234567890ULL;
  ASSERT_TRUE(Run({0x66, 0xEF}));
  ASSERT_TRUE(Run({0xEE}));
  EXPECT_EQ(dev.Log, "r128/1 r128/2 r128/4 w128/2=30864 w128/1=144 ");
  EXPECT_EQ(s.Rip, 0x5000U + 2 + 3 + 2 + 2 + 1);
  EXPECT_EQ(gCycles, 5U);
}

TEST_F(Exec, StringFormsStepCountAndDirection) {
  s.Rdx = 0x80;
  s.Rdi = 0x1000;
  s.Rcx = 3;
  ASSERT_TRUE(Run({0x66, 0xF3, 0x6D}));
  EXPECT_EQ(s.Rdi, 0x1006U);
  EXPECT_EQ(s.Rcx, 0U);
  EXPECT_EQ(memcmp(gMem, "\x11\0\x12\0\x13\0", 6), 0);
  s.Rsi = 0x1004;
  s.Rcx = 3;
  s.Rflags = 0x400;  // DF: down
  ASSERT_TRUE(Run({0xF3, 0x6E}));
  EXPECT_EQ(s.Rsi, 0x1001U);
  EXPECT_EQ(dev.Log, "r128/2 r128/2 r128/2 w128/1=19 w128/1=0 w128/1=18 ");  // 0x1004, 0x1003, 0x1002
  s.Rcx = 0;
  ASSERT_TRUE(Run({0xF3, 0x6C}));  // nothing to move
  EXPECT_EQ(s.Rdi, 0x1006U);
  EXPECT_EQ(gCycles, 6U);
}

TEST_F(Exec, AddressSize32UsesTheLowHalves) {
  s.Rdx = 0x80;
  s.Rdi = 0xFFFF000000001000ULL;
  s.Rcx = 0x1234567800000002ULL;
  ASSERT_TRUE(Run({0x67, 0xF3, 0x6C}));
  EXPECT_EQ(s.Rdi, 0x1002U);
  EXPECT_EQ(s.Rcx, 0U);
  // ESI wraps at 4 GiB: from 0xFFFFFFFF up the next byte is at 0.
  s.Rsi = 0xFFFFFFFF;
  s.Rcx = 1;
  EXPECT_FALSE(Run({0x67, 0xF3, 0x6E}));
  EXPECT_EQ(fault, 0xFFFFFFFFU);
}

TEST_F(Exec, TransferOutsideMemoryStopsWithTheRegistersOfTheDoneTransfers) {
  s.Rdx = 0x80;
  s.Rdi = 0x1000 + sizeof gMem - 4;
  s.Rcx = 10;
  EXPECT_FALSE(Run({0xF3, 0x6D}));  // the second doubleword leaves the window
  EXPECT_EQ(fault, 0x1000U + sizeof gMem);
  EXPECT_EQ(s.Rdi, 0x1000U + sizeof gMem);
  EXPECT_EQ(s.Rcx, 9U);
  EXPECT_EQ(s.Rip, 0x5000U);  // still at the instruction
  s.Rsi = 0x0FFF;               // one byte before the window: refused before the port is written
  s.Rcx = 1;
  dev.Log.clear();
  EXPECT_FALSE(Run({0x6E}));
  EXPECT_EQ(dev.Log, "");
  EXPECT_EQ(fault, 0x0FFFU);
}

}  // namespace
}  // namespace emu::portio
