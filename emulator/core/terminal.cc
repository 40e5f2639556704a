// The terminal front end: raw mode while the firmware runs, restored on every
// way out (normal end, signals, a crashing image), and the crash report.
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "emulator/core/console_state.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// AddressSanitizer reports crashes from its own signal handlers, which ours would replace.
#define EMU_NO_CRASH_HANDLER 1
#endif
#endif

namespace emu::core {
namespace {

termios gSaved;
volatile sig_atomic_t gRaw = 0;
bool gHandlersInstalled = false;
// Static storage for the signal stack: a SIGSEGV from stack overflow leaves no room on the normal
// stack to run a handler.
char gAltStack[64 * 1024];

// Uses write rather than stdio because signal handlers call it. Short writes continue where they
// stopped; an error ends the output instead of looping.
void WriteAll(int fd, const char *p, size_t n) {
  while (n) {
    ssize_t w = write(fd, p, n);
    if (w <= 0) return;
    p += w;
    n -= size_t(w);
  }
}

void WriteStr(int fd, const char *s) { WriteAll(fd, s, strlen(s)); }

// Formats v in base 16 or 10 into buf (async-signal-safe).
void Digits(char *buf, uint64_t v, unsigned base) {
  // 2^64-1 takes 20 decimal digits, so buf needs at most 21 bytes with its terminator. Digits
  // arrive lowest first (139 gives 9, 3, 1) and are reversed below.
  char tmp[21];
  int n = 0;
  do {
    tmp[n++] = "0123456789abcdef"[v % base];
    v /= base;
  } while (v);
  for (int i = 0; i < n; ++i) buf[i] = tmp[n - 1 - i];
  buf[n] = 0;
}

void OnFatal(int sig, siginfo_t *info, void *uc) {
  bool crash = sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE;
  uintptr_t pc = 0;
  if (crash) {
#if defined(__x86_64__)
    pc = uintptr_t(static_cast<ucontext_t *>(uc)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    pc = uintptr_t(static_cast<ucontext_t *>(uc)->uc_mcontext.pc);
#endif
    // A fault in image code left the console consistent: show what the image
    // drew before it crashed.
    if (gRaw && ImageContaining(reinterpret_cast<void *>(pc))) TerminalFlush();
  }
  // Comes before the report, so that the message is printed with normal output processing and is
  // not lost to a later screen reset.
  RestoreTerminal();
  if (crash) {
    char num[24];
    WriteStr(2, "uefi-emu: crash: signal ");
    Digits(num, uint64_t(sig), 10);
    WriteStr(2, num);
    WriteStr(2, " at pc 0x");
    Digits(num, pc, 16);
    WriteStr(2, num);
    // A pc outside the images yields no record, and the name is left out. With Base 0x10000, pc
    // 0x10420 prints as +0x420.
    EFI_HANDLE img = ImageContaining(reinterpret_cast<void *>(pc));
    if (ImageRecord *r = ToImage(img)) {
      WriteStr(2, " (");
      WriteStr(2, r->Name.c_str());
      WriteStr(2, "+0x");
      Digits(num, pc - uintptr_t(r->Base), 16);
      WriteStr(2, num);
      WriteStr(2, ")");
    }
    WriteStr(2, ", address 0x");
    Digits(num, uint64_t(uintptr_t(info->si_addr)), 16);
    WriteStr(2, num);
    WriteStr(2, "\n");
    // Skips atexit handlers and stdio flushing, which may not work on the state a crash leaves
    // behind.
    _exit(kExitCrash);
  }
  // The signal is blocked while its handler runs, so the raised one takes effect on return and the
  // parent sees a death by that signal.
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

bool EnterTerminal() {
  if (tcgetattr(0, &gSaved) != 0) return false;
  termios raw = gSaved;
  raw.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~tcflag_t(OPOST);
  // Without ISIG, Ctrl-C reaches the firmware as byte 3 instead of raising SIGINT.
  raw.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(0, TCSAFLUSH, &raw) != 0) return false;
  // Set only once gSaved is valid and raw mode is active, since RestoreTerminal relies on both.
  gRaw = 1;
  atexit(RestoreTerminal);
  WriteStr(1, "\x1b[2J\x1b[H");
  return true;
}

void RestoreTerminal() {
  if (!gRaw) return;
  // Clearing the flag first turns the later atexit call into a no-op.
  gRaw = 0;
  WriteStr(1, "\x1b[r\x1b[0m\x1b[?25h\r\n");
  tcsetattr(0, TCSAFLUSH, &gSaved);
}

bool TerminalIsRaw() { return gRaw != 0; }

bool TerminalWindowSize(uint32_t &cols, uint32_t &rows) {
  winsize ws{};
  // A terminal may report 0x0 when it does not know its size; the outputs then stay untouched.
  if (ioctl(1, TIOCGWINSZ, &ws) != 0 || !ws.ws_col || !ws.ws_row) return false;
  cols = ws.ws_col;
  rows = ws.ws_row;
  return true;
}

void CheckTerminalSize(uint32_t cols, uint32_t rows) {
  winsize ws{};
  if (ioctl(1, TIOCGWINSZ, &ws) != 0 || !ws.ws_col || !ws.ws_row) return;
  if (ws.ws_col < cols || ws.ws_row < rows)
    Diag("the terminal is %ux%u, smaller than the %ux%u console: lines will wrap", ws.ws_col, ws.ws_row, cols, rows);
}

void TerminalFlush() {
  if (!C || C->TermOut.empty()) return;
  WriteAll(1, C->TermOut.data(), C->TermOut.size());
  C->TermOut.clear();
}

void InstallCrashHandlers(bool terminal) {
  // The first call decides whether the termination signals are covered; later calls change
  // nothing.
  if (gHandlersInstalled) return;
  gHandlersInstalled = true;
  stack_t ss{};
  ss.ss_sp = gAltStack;
  ss.ss_size = sizeof gAltStack;
  sigaltstack(&ss, nullptr);
  struct sigaction sa{};
  sa.sa_sigaction = OnFatal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
#ifndef EMU_NO_CRASH_HANDLER
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) sigaction(sig, &sa, nullptr);
#endif
  if (terminal)
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGABRT}) sigaction(sig, &sa, nullptr);
}

}  // namespace emu::core
