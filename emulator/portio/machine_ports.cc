// The machine's port devices and their clock.
#include "emulator/portio/machine_ports.h"

#include "emulator/core/firmware.h"
#include "emulator/portio/cmos_rtc.h"
#include "emulator/portio/pit.h"
#include "emulator/portio/pm_block.h"
#include "emulator/portio/port_trap.h"
#include "emulator/portio/post_port.h"

namespace emu {
namespace {

using namespace portio;

// Owns the one set of port devices and the bus that maps port numbers to them. An access through
// MachinePortRead or MachinePortWrite first advances the virtual clock by one I/O cycle, then goes
// to the bus with the new time, from which the timers work out their counts. Before
// StartMachinePorts and after StopMachinePorts no device is attached.
constexpr uint64_t kIoCycle100ns = 10;

void WallClock(WallTime &w) {
  EFI_TIME t{};
  if (FirmwareIsUp() && RuntimeServices()->GetTime(&t, nullptr) == EFI_SUCCESS)
    w = {t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second};
  else
    w = {2000, 1, 1, 0, 0, 0};
}

void PowerOff() { RuntimeServices()->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr); }

struct Devices {
  explicit Devices(const Machine &m)
      : portB(pit), cmos(WallClock), pm(m.Acpi.PmBase, m.Acpi.PmTimerBits, PowerOff) {}
  // Declared before portB, which keeps a reference to it.
  Pit pit;
  SystemControlPortB portB;
  CmosRtc cmos;
  PostPort post;
  PmBlock pm;
};

Devices *gDevices = nullptr;
PortBus gBus;

}  // namespace

namespace portio {
const PortBus &MachineBus() { return gBus; }
uint64_t MachineClock() { return Now100ns(); }
void IoCycle() { NudgeVirtualClock(kIoCycle100ns); }
}  // namespace portio

void StartMachinePorts(const Machine &m) {
  StopMachinePorts();
  gDevices = new Devices(m);
  gBus.Attach(0x40, 4, &gDevices->pit, false);
  gBus.Attach(0x61, 1, &gDevices->portB, false);
  gBus.Attach(0x70, 2, &gDevices->cmos, false);
  gBus.Attach(0x80, 1, &gDevices->post, false);
  // Wide, so a 2- or 4-byte access reaches the PM block whole; the devices above get single bytes.
  if (m.Acpi.Present) gBus.Attach(m.Acpi.PmBase, kPmBlockSize, &gDevices->pm, true);
  InstallPortTrap();
}

void StopMachinePorts() {
  // The trap goes first and the bus is emptied before the delete, since its ranges hold raw
  // pointers into gDevices.
  RemovePortTrap();
  gBus.DetachAll();
  delete gDevices;
  gDevices = nullptr;
}

uint32_t MachinePortRead(uint32_t port, unsigned width) {
  portio::IoCycle();
  return gBus.Read(port, width, Now100ns());
}

void MachinePortWrite(uint32_t port, unsigned width, uint32_t value) {
  portio::IoCycle();
  gBus.Write(port, width, value, Now100ns());
}

} // namespace emu
