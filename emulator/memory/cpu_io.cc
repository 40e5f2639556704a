// CPU I/O 2: Mem and Io accesses with the width, count, FIFO and fill
// rules of the protocol, checked against the address space first; Io goes
// to the machine's port devices, the ones the port-I/O trap reaches.
#include "emulator/memory/cpu_io.h"

#include <cstdint>
#include <cstring>

#include "emulator/core/firmware.h"
#include "emulator/portio/machine_ports.h"

namespace emu {
namespace {

constexpr uint64_t kIoSpaceSize = 0x10000;

// Byte copy the address sanitizer does not watch: free arena pages are
// poisoned for the images' sake, but the processor may read them.
__attribute__((no_sanitize("address"))) void CopyBytes(void *to, const void *from, size_t n) {
  auto *d = static_cast<volatile uint8_t *>(to);
  auto *s = static_cast<const volatile uint8_t *>(from);
  for (size_t i = 0; i < n; ++i) d[i] = s[i];
}

struct Access {
  uint64_t Unit;   // bytes per unit
  bool StepAddress, StepBuffer;
};

// The shape of an access, or false for a width the protocol does not have.
bool ShapeOf(EFI_CPU_IO_PROTOCOL_WIDTH width, Access &a) {
  if (width >= EfiCpuIoWidthMaximum) return false;
  unsigned kind = unsigned(width) / 4;  // 0 normal, 1 FIFO, 2 fill
  a.Unit = uint64_t(1) << (unsigned(width) % 4);
  a.StepAddress = kind != 1;
  a.StepBuffer = kind != 2;
  return true;
}

// Checks the common rules; span is set to the address range touched.
EFI_STATUS Check(EFI_CPU_IO_PROTOCOL_WIDTH width, UINT64 address, UINTN count, VOID *buffer, Access &a,
                 uint64_t &span) {
  if (!buffer || !ShapeOf(width, a)) return EFI_INVALID_PARAMETER;
  if (address % a.Unit) return EFI_UNSUPPORTED;
  if (count == 0) {
    span = 0;
    return EFI_SUCCESS;
  }
  uint64_t units = a.StepAddress ? count : 1;
  if (units > UINT64_MAX / a.Unit) return EFI_UNSUPPORTED;
  span = units * a.Unit;
  return EFI_SUCCESS;
}

EFI_STATUS MemAccess(EFI_CPU_IO_PROTOCOL_WIDTH width, UINT64 address, UINTN count, VOID *buffer, bool write) {
  Access a;
  uint64_t span = 0;
  EFI_STATUS s = Check(width, address, count, buffer, a, span);
  if (EFI_ERROR(s) || count == 0) return s;
  if (!ArenaContains(address, span)) return EFI_UNSUPPORTED;
  auto *mem = reinterpret_cast<uint8_t *>(uintptr_t(address));
  auto *buf = static_cast<uint8_t *>(buffer);
  for (UINTN i = 0; i < count; ++i) {
    uint8_t *m = mem + (a.StepAddress ? i * a.Unit : 0);
    uint8_t *b = buf + (a.StepBuffer ? i * a.Unit : 0);
    if (write) CopyBytes(m, b, a.Unit);
    else CopyBytes(b, m, a.Unit);
  }
  return EFI_SUCCESS;
}

EFI_STATUS IoAccess(EFI_CPU_IO_PROTOCOL_WIDTH width, UINT64 address, UINTN count, VOID *buffer, bool write) {
  Access a;
  uint64_t span = 0;
  EFI_STATUS s = Check(width, address, count, buffer, a, span);
  if (EFI_ERROR(s) || count == 0) return s;
  if (address >= kIoSpaceSize || span > kIoSpaceSize - address) return EFI_UNSUPPORTED;
  // The machine's port devices; a 64-bit unit is two 32-bit cycles.
  auto *buf = static_cast<uint8_t *>(buffer);
  for (UINTN i = 0; i < count; ++i) {
    uint64_t port = address + (a.StepAddress ? i * a.Unit : 0);
    uint8_t *b = buf + (a.StepBuffer ? i * a.Unit : 0);
    for (uint64_t part = 0; part < a.Unit; part += 4) {
      unsigned w = unsigned(a.Unit - part < 4 ? a.Unit - part : 4);
      uint32_t v = 0;
      if (write) {
        memcpy(&v, b + part, w);
        MachinePortWrite(uint32_t(port + part), w, v);
      } else {
        v = MachinePortRead(uint32_t(port + part), w);
        memcpy(b + part, &v, w);
      }
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MemRead(EFI_CPU_IO2_PROTOCOL *, EFI_CPU_IO_PROTOCOL_WIDTH w, UINT64 a, UINTN n, VOID *b) {
  return MemAccess(w, a, n, b, false);
}
EFI_STATUS EFIAPI MemWrite(EFI_CPU_IO2_PROTOCOL *, EFI_CPU_IO_PROTOCOL_WIDTH w, UINT64 a, UINTN n, VOID *b) {
  return MemAccess(w, a, n, b, true);
}
EFI_STATUS EFIAPI IoRead(EFI_CPU_IO2_PROTOCOL *, EFI_CPU_IO_PROTOCOL_WIDTH w, UINT64 a, UINTN n, VOID *b) {
  return IoAccess(w, a, n, b, false);
}
EFI_STATUS EFIAPI IoWrite(EFI_CPU_IO2_PROTOCOL *, EFI_CPU_IO_PROTOCOL_WIDTH w, UINT64 a, UINTN n, VOID *b) {
  return IoAccess(w, a, n, b, true);
}

EFI_CPU_IO2_PROTOCOL gCpuIo = {{MemRead, MemWrite}, {IoRead, IoWrite}};
EFI_GUID gGuid = EFI_CPU_IO2_PROTOCOL_GUID;
EFI_HANDLE gHandle = nullptr;

}  // namespace

EFI_CPU_IO2_PROTOCOL *CpuIoInstance() { return &gCpuIo; }

EFI_STATUS StartCpuIo() {
  StopCpuIo();
  return BootServices()->InstallProtocolInterface(&gHandle, &gGuid, EFI_NATIVE_INTERFACE, &gCpuIo);
}

void StopCpuIo() {
  if (gHandle && FirmwareIsUp()) BootServices()->UninstallProtocolInterface(gHandle, &gGuid, &gCpuIo);
  gHandle = nullptr;
}

} // namespace emu
