// The message packages and the environment store over the emulator's real
// HII database, string protocol and variable services.
#include <gtest/gtest.h>

#include "emulator/core/firmware.h"
#include "emulator/platform_services.h"
#include "firmware/runtime/image.h"
#include "shell/core/environment.h"
#include "shell/core/shell_state.h"
#include "shell/services/messages.h"

namespace {

class OverEmulator : public ::testing::Test {
 protected:
  void SetUp() override {
    emu::ShutdownFirmware();
    emu::Machine m;
    m.VirtualClock = true;
    emu::FirmwareOptions o;
    o.FrontEnd = emu::ConsoleFrontEnd::Silent;
    ASSERT_EQ(emu::InitFirmware(m, o), EFI_SUCCESS);
    ASSERT_EQ(emu::StartPlatformServices(m), EFI_SUCCESS);
    saved = {rt::gST, rt::gBS, rt::gRT, rt::gImageHandle};
    rt::gST = emu::SystemTable();
    rt::gBS = emu::BootServices();
    rt::gRT = emu::RuntimeServices();
    rt::gImageHandle = emu::FirmwareImageHandle();
    savedState = ShellState;
    ShellState = ShellStateRecord{};
    poolAtStart = emu::OutstandingFor(nullptr).PoolBlocks;
  }
  void TearDown() override {
    UnregisterMessagePackages();
    FreeEnvironment();
    InitListOnce(&ShellState.FreeLaterList);
    FreeLaterRelease(&ShellState.FreeLaterList);
    EXPECT_EQ(emu::OutstandingFor(nullptr).PoolBlocks, poolAtStart) << "pool blocks leaked";
    ShellState = savedState;
    rt::gST = saved.st;
    rt::gBS = saved.bs;
    rt::gRT = saved.rt;
    rt::gImageHandle = saved.image;
    emu::StopPlatformServices();
    emu::ShutdownFirmware();
  }
  struct {
    EFI_SYSTEM_TABLE *st;
    EFI_BOOT_SERVICES *bs;
    EFI_RUNTIME_SERVICES *rt;
    EFI_HANDLE image;
  } saved{};
  ShellStateRecord savedState{};
  uint64_t poolAtStart = 0;
};

TEST_F(OverEmulator, MessagePackagesRegisterAndReadBack) {
  ASSERT_EQ(RegisterAllMessagePackages(), EFI_SUCCESS);
  EXPECT_NE(GetMessagePackageHandle(MessagePackage::ShellCore), nullptr);
  for (UINTN p = 0; p < (UINTN)MessagePackage::Count; ++p)
    EXPECT_EQ(std::u16string(PeekMessageText((MessagePackage)p, 1) ?: u"<null>"), u"en-US") << p;
  CHAR16 *text = GetMessageText(MessagePackage::Level2, Level2Msg::STR_GEN_TOO_MANY, "en");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"%H%s%N: Too many arguments.\r\n");
  rt::Free(text);
}

TEST_F(OverEmulator, EnvironmentThroughTheVariableService) {
  ASSERT_EQ(InitializeEnvironment(), EFI_SUCCESS);
  ASSERT_EQ(SetEnvVariable(u"libtest_nv", u"one", FALSE), EFI_SUCCESS);
  ASSERT_EQ(SetEnvVariable(u"libtest_nv", u"two", TRUE), EFI_SUCCESS);  // attributes change
  UINT32 attributes = 0;
  const CHAR16 *value = GetEnvEx(u"libtest_nv", &attributes);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(std::u16string(value), u"two");
  EXPECT_EQ(attributes, (UINT32)EFI_VARIABLE_BOOTSERVICE_ACCESS);
  ASSERT_EQ(SetEnvVariable(u"libtest_nv", nullptr, TRUE), EFI_SUCCESS);
  EXPECT_EQ(GetEnv(u"libtest_nv"), nullptr);
}
}  // namespace
