// IN/OUT/INS/OUTS decoding and execution.
#include "emulator/portio/port_instruction.h"

namespace emu::portio {

// Bytes are taken one at a time: a prefix sets its flag and goes round the loop again, and the
// first byte that is neither a prefix nor REX decides the result. Running out of bytes before an
// opcode also gives false; out may then hold the flags of the prefixes seen, so it means something
// only after true.
bool DecodePortInstruction(const uint8_t *code, size_t avail, PortInstruction &out) {
  out = PortInstruction{};
  bool opsize = false;
  size_t limit = avail < 15 ? avail : 15;
  for (size_t i = 0; i < limit; ++i) {
    uint8_t b = code[i];
    switch (b) {
      case 0x66: opsize = true; continue;
      case 0x67: out.Address32 = true; continue;
      case 0xF2:
      case 0xF3: out.Rep = true; continue;
      case 0x26: case 0x2E: case 0x36: case 0x3E: continue;
      default: break;
    }
    if ((b & 0xF0) == 0x40) continue;  // REX: no effect on these instructions
    bool imm = false;
    switch (b) {
      case 0xE4: case 0xE5: out.Op = PortInstruction::In; imm = true; break;
      case 0xE6: case 0xE7: out.Op = PortInstruction::Out; imm = true; break;
      case 0xEC: case 0xED: out.Op = PortInstruction::In; break;
      case 0xEE: case 0xEF: out.Op = PortInstruction::Out; break;
      case 0x6C: case 0x6D: out.Op = PortInstruction::Ins; break;
      case 0x6E: case 0x6F: out.Op = PortInstruction::Outs; break;
      default: return false;  // LOCK, FS/GS, another opcode
    }
    // Bit 0 of these opcodes tells the byte form from the wide one: 0xEC moves 1 byte, 0xED 4
    // bytes, and 0x66 0xED 2 bytes.
    out.Width = (b & 1) ? (opsize ? 2 : 4) : 1;
    out.PortInDx = !imm;
    size_t length = i + 1 + (imm ? 1 : 0);
    // The immediate must lie within the readable bytes and the 15-byte limit: 0xE4 at i = 14 gives
    // length 16 and is refused before code[i + 1] is read.
    if (length > limit) return false;
    if (imm) out.Port = code[i + 1];
    // F2 or F3 before IN or OUT counts towards Length but repeats nothing.
    if (out.Op == PortInstruction::In || out.Op == PortInstruction::Out) out.Rep = false;
    out.Length = uint8_t(length);
    return true;
  }
  return false;
}

namespace {

void SetAccumulator(uint64_t &rax, unsigned width, uint32_t v) {
  if (width == 4) rax = v;  // a 32-bit result clears the upper half
  else if (width == 2) rax = (rax & ~0xFFFFULL) | v;
  else rax = (rax & ~0xFFULL) | v;
}

// A string register (RSI, RDI, RCX) as the address size sees it, and its update.
uint64_t Reg(uint64_t r, bool a32) { return a32 ? uint32_t(r) : r; }
void Put(uint64_t &r, uint64_t v, bool a32) { r = a32 ? uint32_t(v) : v; }

}  // namespace

bool ExecutePortInstruction(const PortInstruction &insn, PortCpuState &s, const PortBus &bus, const PortMemory &mem,
                            uint64_t (*now)(), void (*perAccess)(), uint64_t &faultAddress) {
  uint32_t port = insn.PortInDx ? uint16_t(s.Rdx) : insn.Port;
  unsigned w = insn.Width;
  switch (insn.Op) {
    case PortInstruction::In:
      if (perAccess) perAccess();
      SetAccumulator(s.Rax, w, bus.Read(port, w, now()));
      break;
    case PortInstruction::Out:
      if (perAccess) perAccess();
      bus.Write(port, w, uint32_t(s.Rax) & AllOnes(w), now());
      break;
    default: {
      bool a32 = insn.Address32, in = insn.Op == PortInstruction::Ins;
      // With DF set the step is minus w modulo 2^64: from 0x1000 with w = 2 the next address is
      // 0xFFE.
      uint64_t step = (s.Rflags & 0x400) ? uint64_t(0) - w : w;  // DF
      uint64_t &ptr = in ? s.Rdi : s.Rsi;
      // REP tests the count before each transfer, so a count of 0 moves nothing and still steps
      // RIP.
      while (!insn.Rep || Reg(s.Rcx, a32) != 0) {
        uint64_t at = Reg(ptr, a32);
        uint32_t v = 0;
        if (in) {
          if (perAccess) perAccess();
          v = bus.Read(port, w, now());
          if (!mem.Write(at, &v, w)) return faultAddress = at, false;
        } else {
          if (!mem.Read(at, &v, w)) return faultAddress = at, false;
          if (perAccess) perAccess();
          bus.Write(port, w, v, now());
        }
        // Pointer and count change only after the transfer succeeded, so after a failed one the
        // same instruction can resume at that element.
        Put(ptr, at + step, a32);
        if (!insn.Rep) break;
        Put(s.Rcx, Reg(s.Rcx, a32) - 1, a32);
      }
    }
  }
  s.Rip += insn.Length;
  return true;
}

} // namespace emu::portio
