// The port-I/O trap in this process: code placed in the arena executes
// OUT, IN and REP INSB for real, the trap performs them on the machine's
// devices (the sanitizer build's own SIGSEGV handler stays behind it).
#include <gtest/gtest.h>

#include <cstring>

#include "firmware/cpu_io2.h"
#include "platform_fixture.h"

namespace emu {
namespace {

#if defined(__x86_64__)
class PortTrap : public test::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    Machine m;
    m.VariableStoreFile = ScratchPath("store.vars");
    Start(m);
    ASSERT_EQ(bs->AllocatePages(AllocateAnyPages, EfiLoaderCode, 1, &page_), EFI_SUCCESS);
  }
  void TearDown() override {
    if (page_) bs->FreePages(page_, 1);
    PlatformTest::TearDown();
  }
  // Code bytes (System V calling convention) copied into the arena.
  template <typename F> F Place(std::initializer_list<uint8_t> code) {
    memcpy(reinterpret_cast<void *>(uintptr_t(page_) + used_), code.begin(), code.size());
    F f = reinterpret_cast<F>(uintptr_t(page_) + used_);
    used_ += (code.size() + 15) & ~size_t(15);
    return f;
  }
  EFI_PHYSICAL_ADDRESS page_ = 0;
  size_t used_ = 0;
};

TEST_F(PortTrap, InstructionsRunOnTheMachinesDevices) {
  // mov rax, rdi; out 0x80, al; xor eax, eax; in al, 0x80; ret
  auto post = Place<uint64_t (*)(uint64_t)>({0x48, 0x89, 0xF8, 0xE6, 0x80, 0x31, 0xC0, 0xE4, 0x80, 0xC3});
  EXPECT_EQ(post(0x5A), 0x5AU);
  EXPECT_EQ(post(0x1A5), 0xA5U);
  // mov rcx, rsi; mov edx, 0x80; rep insb; mov rax, rdi; ret -- into this
  // test's stack, the image's side of the stack.
  auto ins = Place<uint64_t (*)(uint8_t *, uint64_t)>(
      {0x48, 0x89, 0xF1, 0xBA, 0x80, 0x00, 0x00, 0x00, 0xF3, 0x6C, 0x48, 0x89, 0xF8, 0xC3});
  uint8_t buf[8] = {};
  EXPECT_EQ(ins(buf, 3), uint64_t(uintptr_t(buf + 3)));
  EXPECT_EQ(memcmp(buf, "\xA5\xA5\xA5\0", 4), 0);
  // mov edx, 0x608; in eax, dx; mov ecx, eax; in eax, dx; sub eax, ecx; ret:
  // each access takes 1 us of the virtual clock, 3 or 4 PM timer ticks.
  auto pm = Place<uint64_t (*)()>({0xBA, 0x08, 0x06, 0x00, 0x00, 0xED, 0x89, 0xC1, 0xED, 0x29, 0xC8, 0xC3});
  uint64_t before = Now100ns(), ticks = pm();
  EXPECT_GE(ticks, 3U);
  EXPECT_LE(ticks, 4U);
  EXPECT_EQ(Now100ns() - before, 20U);
}

TEST_F(PortTrap, CpuIoReachesTheSameDevices) {
  EFI_CPU_IO2_PROTOCOL *io = nullptr;
  EFI_GUID g = EFI_CPU_IO2_PROTOCOL_GUID;
  ASSERT_EQ(bs->LocateProtocol(&g, nullptr, reinterpret_cast<void **>(&io)), EFI_SUCCESS);
  // xor eax, eax; in al, 0x80; ret
  auto post = Place<uint64_t (*)()>({0x31, 0xC0, 0xE4, 0x80, 0xC3});
  uint8_t codes[3] = {1, 2, 3};
  ASSERT_EQ(io->Io.Write(io, EfiCpuIoWidthFifoUint8, 0x80, 3, codes), EFI_SUCCESS);
  EXPECT_EQ(post(), 3U);
  // A word at 0x70 is the index (0x0B, status B) and then the data port.
  uint16_t w = 0x0B;
  ASSERT_EQ(io->Io.Write(io, EfiCpuIoWidthUint8, 0x70, 1, &w), EFI_SUCCESS);
  ASSERT_EQ(io->Io.Read(io, EfiCpuIoWidthUint16, 0x70, 1, &w), EFI_SUCCESS);
  EXPECT_EQ(w, 0x020B);
  uint32_t pm[2] = {};
  ASSERT_EQ(io->Io.Read(io, EfiCpuIoWidthFifoUint32, 0x608, 2, pm), EFI_SUCCESS);
  EXPECT_GE(pm[1] - pm[0], 3U);
  EXPECT_LE(pm[1] - pm[0], 4U);
}

void EFIAPI CountTick(EFI_EVENT, VOID *counter) { ++*static_cast<int *>(counter); }

TEST_F(PortTrap, HaltWaitsForTheNextInterruptKeepingTheRegisters) {
  int fired = 0;
  EFI_EVENT timer = nullptr;
  ASSERT_EQ(bs->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountTick, &fired, &timer), EFI_SUCCESS);
  ASSERT_EQ(bs->SetTimer(timer, TimerRelative, 50000), EFI_SUCCESS);  // 5 ms
  // mov rax, rdi; mov ecx, 0x1234; hlt; add rax, rcx; ret
  auto halt = Place<uint64_t (*)(uint64_t)>({0x48, 0x89, 0xF8, 0xB9, 0x34, 0x12, 0x00, 0x00, 0xF4, 0x48, 0x01, 0xC8,
                                             0xC3});
  uint64_t before = Now100ns();
  EXPECT_EQ(halt(0x10000), 0x11234U);
  // The timer, due before the tick, ended the halt and its notification ran.
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(Now100ns() - before, 50000U);
  // Nothing due: the 10 ms tick ends it.
  before = Now100ns();
  EXPECT_EQ(halt(7), 0x123BU);
  EXPECT_EQ(Now100ns() - before, 100000U);
  // movq xmm0, rdi; hlt; movq rax, xmm0; ret: the SSE state survives too.
  auto sse = Place<uint64_t (*)(uint64_t)>({0x66, 0x48, 0x0F, 0x6E, 0xC7, 0xF4, 0x66, 0x48, 0x0F, 0x7E, 0xC0, 0xC3});
  EXPECT_EQ(sse(0x0123456789ABCDEFULL), 0x0123456789ABCDEFULL);
  bs->CloseEvent(timer);
}
#endif

}  // namespace
}  // namespace emu
