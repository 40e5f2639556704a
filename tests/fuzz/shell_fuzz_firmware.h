// The emulator's firmware brought up once per fuzzing process, with the
// image runtime's pointers set to it, for shell code run on the host.
#pragma once
#include "emulator/core/firmware.h"
#include "firmware/runtime/image.h"

inline void BringUpShellFuzzFirmware() {
  static bool up = false;
  if (up) return;
  emu::Machine m;
  m.VirtualClock = true;
  emu::FirmwareOptions o;
  o.FrontEnd = emu::ConsoleFrontEnd::Silent;
  if (emu::InitFirmware(m, o) != EFI_SUCCESS) __builtin_trap();
  rt::gST = emu::SystemTable();
  rt::gBS = emu::BootServices();
  rt::gRT = emu::RuntimeServices();
  rt::gImageHandle = emu::FirmwareImageHandle();
  up = true;
}
