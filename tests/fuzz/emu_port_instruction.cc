// Fuzzes the port-I/O decoder and executor with the bytes an image could
// hold at a faulting RIP: the first 15 bytes are the code, the rest seeds
// the registers. Decoding never reads past the bytes given, and string
// transfers reach memory only through the checked accessors (a 256-byte
// window); counts are capped so a run stays short.
#include <cstdint>
#include <cstring>

#include "emulator/portio/port_instruction.h"

namespace {
uint8_t gWindow[256];
constexpr uint64_t kBase = 0x10000;
bool Read(uint64_t at, void *to, size_t n) {
  if (at < kBase || at - kBase > sizeof gWindow || n > sizeof gWindow - (at - kBase)) return false;
  memcpy(to, gWindow + (at - kBase), n);
  return true;
}
bool Write(uint64_t at, const void *from, size_t n) {
  if (at < kBase || at - kBase > sizeof gWindow || n > sizeof gWindow - (at - kBase)) return false;
  memcpy(gWindow + (at - kBase), from, n);
  return true;
}
uint64_t Now() { return 0; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  size_t code = size < 15 ? size : 15;
  // An exact-size copy: a read past the code is caught.
  uint8_t *bytes = new uint8_t[code ? code : 1];
  memcpy(bytes, data, code);
  emu::portio::PortInstruction insn;
  bool ok = emu::portio::DecodePortInstruction(bytes, code, insn);
  delete[] bytes;
  if (!ok) return 0;
  if (insn.Length > code) __builtin_trap();
  emu::portio::PortCpuState s;
  uint8_t regs[24] = {};
  memcpy(regs, data + code, size - code < sizeof regs ? size - code : sizeof regs);
  s.Rdx = regs[0] | regs[1] << 8;
  s.Rcx = regs[2] % 300;
  s.Rsi = kBase - 16 + regs[3] + (uint64_t(regs[4] & 1) << 8);
  s.Rdi = kBase - 16 + regs[5] + (uint64_t(regs[6] & 1) << 8);
  s.Rflags = regs[7] & 1 ? 0x400 : 0;
  memcpy(&s.Rax, regs + 8, 8);
  emu::portio::PortBus bus;  // nothing attached: all ones
  uint64_t fault = 0;
  emu::portio::ExecutePortInstruction(insn, s, bus, {Read, Write}, Now, nullptr, fault);
  return 0;
}
