// A firmware brought up for one test (silent console, virtual clock by
// default) and the way out of EndEmulator for tests.
#pragma once
#include <gtest/gtest.h>

#include <csetjmp>
#include <string>

#include "emulator/core/firmware.h"

namespace emu::test {

// Thrown by the end hook instead of exiting the process (host code only:
// image frames have no unwind tables; use RunToEnd around image code).
struct Ended {
  int Code;
};

inline jmp_buf *gEndJump;
inline int gEndCode;

// Runs f; when it ends the emulator, returns true with the exit code.
template <class F> bool RunToEnd(F f, int &code) {
  jmp_buf jb;
  gEndJump = &jb;
  if (setjmp(jb) == 0) {
    f();
    gEndJump = nullptr;
    return false;
  }
  gEndJump = nullptr;
  code = gEndCode;
  return true;
}

class FirmwareTest : public ::testing::Test {
protected:
  void SetUp() override { Bring(true); }
  void TearDown() override {
    SetEndHook(nullptr);
    ShutdownFirmware();
  }
  void Bring(bool virtualClock) {
    ShutdownFirmware();
    Machine m;
    m.VirtualClock = virtualClock;
    FirmwareOptions o;
    o.FrontEnd = ConsoleFrontEnd::Silent;
    ASSERT_EQ(InitFirmware(m, o), EFI_SUCCESS);
    SetEndHook([](int code) {
      if (gEndJump) {
        gEndCode = code;
        longjmp(*gEndJump, 1);
      }
      throw Ended{code};
    });
    bs = BootServices();
    rt = RuntimeServices();
  }
  EFI_BOOT_SERVICES *bs = nullptr;
  EFI_RUNTIME_SERVICES *rt = nullptr;
};

// Path of a built test image (build/<arch>/tests/NAME), or "" when absent.
std::string TestImagePath(const std::string &name);

} // namespace emu::test
