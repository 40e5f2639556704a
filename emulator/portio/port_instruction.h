// Decoding and execution of the x86-64 port-I/O instructions: IN and OUT
// with an 8-bit immediate port or DX, INS and OUTS with REP, in byte, word
// (0x66) and doubleword widths. Prefixes as the processor takes them in
// 64-bit mode: any number of legacy prefixes and REX bytes up to the
// 15-byte limit; ES/CS/SS/DS overrides are no-ops, REX.W does not widen
// these instructions, F2 repeats like F3, 0x67 makes the string forms use
// ECX/ESI/EDI. An FS or GS override (a segment base the image does not
// own), LOCK or anything else is not decoded.
#pragma once
#include <cstddef>
#include <cstdint>

#include "emulator/portio/port_bus.h"

namespace emu::portio {

struct PortInstruction {
  enum Kind : uint8_t { In, Out, Ins, Outs } Op = In;
  uint8_t Width = 1;      // bytes per transfer
  bool PortInDx = false;  // else the immediate Port
  uint8_t Port = 0;
  bool Rep = false;
  bool Address32 = false;
  uint8_t Length = 0;     // bytes of the instruction, prefixes included
};

// Decodes the bytes at code (avail of them readable). false when they are
// not a port-I/O instruction the processor would run.
bool DecodePortInstruction(const uint8_t *code, size_t avail, PortInstruction &out);

// The registers the instructions read and write.
struct PortCpuState {
  uint64_t Rax = 0, Rcx = 0, Rdx = 0, Rsi = 0, Rdi = 0, Rip = 0, Rflags = 0;
};

// Memory the string forms read and write: each call moves n bytes and
// returns false when [address, address + n) is not memory of the machine.
struct PortMemory {
  bool (*Read)(uint64_t address, void *to, size_t n);
  bool (*Write)(uint64_t address, const void *from, size_t n);
};

// Runs insn on s. true: done, RIP past the instruction. false: a string
// transfer reached memory outside the machine at faultAddress; the
// registers show the transfers done before it (RIP still at the
// instruction), as after a page fault. perAccess (may be null) runs before
// every port access (the time an I/O cycle takes).
bool ExecutePortInstruction(const PortInstruction &insn, PortCpuState &s, const PortBus &bus, const PortMemory &mem,
                            uint64_t (*now)(), void (*perAccess)(), uint64_t &faultAddress);

} // namespace emu::portio
