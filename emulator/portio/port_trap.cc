// SIGSEGV handler that emulates port I/O and forwards every other fault.
#include "emulator/portio/port_trap.h"

#include <pthread.h>
#include <signal.h>
#include <ucontext.h>

#include "emulator/core/firmware.h"
#include "emulator/portio/halt_trap.h"
#include "emulator/portio/port_instruction.h"

#if defined(__x86_64__)
#include <sys/io.h>
#endif

namespace emu::portio {
#if defined(__x86_64__)
namespace {

struct sigaction gPrevious;
bool gInstalled = false;
// The images run on the emulator's main stack: the part above the faulting
// RSP is the image's (frames and buffers), as much its memory as the arena.
uint64_t gStackTop = 0;
uint64_t gStackLow = 0;  // RSP at the fault

bool MachineMemory(uint64_t at, size_t n) {
  if (ArenaContains(at, n)) return true;
  return at >= gStackLow && at < gStackTop && n <= gStackTop - at;
}

// Arena bytes, read and written without the address sanitizer's checks
// (free arena pages are poisoned for the images' sake; the processor may
// touch them).
__attribute__((no_sanitize("address"))) void Copy(void *to, const void *from, size_t n) {
  auto *d = static_cast<volatile uint8_t *>(to);
  auto *s = static_cast<const volatile uint8_t *>(from);
  for (size_t i = 0; i < n; ++i) d[i] = s[i];
}

bool MemoryRead(uint64_t at, void *to, size_t n) {
  if (!MachineMemory(at, n)) return false;
  Copy(to, reinterpret_cast<const void *>(uintptr_t(at)), n);
  return true;
}

bool MemoryWrite(uint64_t at, const void *from, size_t n) {
  if (!MachineMemory(at, n)) return false;
  Copy(reinterpret_cast<void *>(uintptr_t(at)), from, n);
  return true;
}

void Forward(int sig, siginfo_t *info, void *uc) {
  if (gPrevious.sa_flags & SA_SIGINFO) {
    if (gPrevious.sa_sigaction) return gPrevious.sa_sigaction(sig, info, uc);
  } else if (gPrevious.sa_handler != SIG_DFL && gPrevious.sa_handler != SIG_IGN) {
    return gPrevious.sa_handler(sig);
  }
  // The default action: the instruction faults again without a handler.
  signal(sig, SIG_DFL);
}

void OnSegv(int sig, siginfo_t *info, void *ucv) {
  auto *uc = static_cast<ucontext_t *>(ucv);
  greg_t *g = uc->uc_mcontext.gregs;
  uint64_t rip = uint64_t(g[REG_RIP]);
  uint8_t code[15];
  size_t avail = 15;
  while (avail && !ArenaContains(rip, avail)) --avail;
  PortInstruction insn;
  if (info->si_code != SI_KERNEL || !avail) return Forward(sig, info, ucv);
  Copy(code, reinterpret_cast<const void *>(uintptr_t(rip)), avail);
  if (RedirectHalt(code, avail, ucv)) return;
  if (!DecodePortInstruction(code, avail, insn)) return Forward(sig, info, ucv);
  PortCpuState s;
  s.Rax = uint64_t(g[REG_RAX]);
  s.Rcx = uint64_t(g[REG_RCX]);
  s.Rdx = uint64_t(g[REG_RDX]);
  s.Rsi = uint64_t(g[REG_RSI]);
  s.Rdi = uint64_t(g[REG_RDI]);
  s.Rip = rip;
  s.Rflags = uint64_t(g[REG_EFL]);
  gStackLow = uint64_t(g[REG_RSP]);
  uint64_t fault = 0;
  bool done = ExecutePortInstruction(insn, s, MachineBus(), PortMemory{MemoryRead, MemoryWrite}, MachineClock, IoCycle,
                                     fault);
  g[REG_RAX] = greg_t(s.Rax);
  g[REG_RCX] = greg_t(s.Rcx);
  g[REG_RSI] = greg_t(s.Rsi);
  g[REG_RDI] = greg_t(s.Rdi);
  g[REG_RIP] = greg_t(s.Rip);
  if (done) return;
  // As a page fault at the address the transfer reached.
  siginfo_t pageFault = *info;
  pageFault.si_code = SEGV_MAPERR;
  pageFault.si_addr = reinterpret_cast<void *>(uintptr_t(fault));
  Forward(sig, &pageFault, ucv);
}

}  // namespace

void InstallPortTrap() {
  if (gInstalled) return;
  // Drop any I/O privilege inherited from the parent (iopl survives exec).
  (void)iopl(0);
  (void)ioperm(0, 0x10000, 0);
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void *low = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &low, &size) == 0) gStackTop = uint64_t(uintptr_t(low)) + size;
    pthread_attr_destroy(&attr);
  }
  struct sigaction sa{};
  sa.sa_sigaction = OnSegv;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  if (sigaction(SIGSEGV, &sa, &gPrevious) == 0) gInstalled = true;
}

void RemovePortTrap() {
  if (!gInstalled) return;
  sigaction(SIGSEGV, &gPrevious, nullptr);
  gInstalled = false;
}

#else
void InstallPortTrap() {}
void RemovePortTrap() {}
#endif
} // namespace emu::portio
