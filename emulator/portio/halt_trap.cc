// HLT as a call of HaltUntilInterrupt through a register-keeping trampoline.
#include "emulator/portio/halt_trap.h"

#include <signal.h>
#include <ucontext.h>

#include <cstdint>

#include "emulator/core/firmware.h"

#if defined(__x86_64__)
extern "C" void EmuHaltTrampoline();
extern "C" __attribute__((used)) void EmuServeHalt() { emu::HaltUntilInterrupt(); }

// Entered with the resume address on the stack and 128 bytes of the image's
// red zone above it; ret $128 returns to the image's own RSP.
asm(R"(
  .text
  .p2align 4
  .type EmuHaltTrampoline, @function
EmuHaltTrampoline:
  pushfq
  pushq %rax
  pushq %rcx
  pushq %rdx
  pushq %rsi
  pushq %rdi
  pushq %r8
  pushq %r9
  pushq %r10
  pushq %r11
  pushq %rbx
  pushq %rbp
  movq %rsp, %rbp
  subq $512, %rsp
  andq $-64, %rsp
  fxsave64 (%rsp)
  cld
  call EmuServeHalt
  fxrstor64 (%rsp)
  movq %rbp, %rsp
  popq %rbp
  popq %rbx
  popq %r11
  popq %r10
  popq %r9
  popq %r8
  popq %rdi
  popq %rsi
  popq %rdx
  popq %rcx
  popq %rax
  popfq
  ret $128
  .size EmuHaltTrampoline, .-EmuHaltTrampoline
)");

namespace emu::portio {

bool RedirectHalt(const unsigned char *code, unsigned long avail, void *context) {
  if (avail < 1 || code[0] != 0xF4) return false;
  auto *uc = static_cast<ucontext_t *>(context);
  greg_t *g = uc->uc_mcontext.gregs;
  uint64_t resume = uint64_t(g[REG_RIP]) + 1;
  uint64_t sp = uint64_t(g[REG_RSP]) - 128 - 8;
  *reinterpret_cast<uint64_t *>(uintptr_t(sp)) = resume;
  g[REG_RSP] = greg_t(sp);
  g[REG_RIP] = greg_t(uintptr_t(&EmuHaltTrampoline));
  return true;
}

} // namespace emu::portio
#else
namespace emu::portio {
bool RedirectHalt(const unsigned char *, unsigned long, void *) { return false; }
} // namespace emu::portio
#endif
