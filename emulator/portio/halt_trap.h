// The HLT instruction of an image. In user mode it raises a general-
// protection fault (SIGSEGV, SI_KERNEL) as port I/O does; the port trap
// hands it here. The interrupted context becomes a call of a trampoline on
// the image's own stack (below its red zone), so the wait runs outside the
// signal handler and may run notifications, image code, as the timer
// interrupt's handler would; the trampoline keeps the general registers,
// the flags and the x87/SSE state, and resumes after the HLT. x86-64 only.
#pragma once

namespace emu::portio {

// code: the bytes at the faulting RIP (avail of them). True when they are
// a HLT and context (a ucontext_t) now resumes in the trampoline.
bool RedirectHalt(const unsigned char *code, unsigned long avail, void *context);

} // namespace emu::portio
