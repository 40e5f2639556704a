// The message packages, the protocol names and the environment store over
// the emulator's real HII database, string protocol, collation and variable
// services.
#include <gtest/gtest.h>

#include <cstring>

#include "emulator/core/firmware.h"
#include "emulator/platform_services.h"
#include "firmware/runtime/image.h"
#include "shell/core/environment.h"
#include "shell/core/shell_state.h"
#include "shell/services/messages.h"
#include "shell/services/protocol_name_table.h"
#include "shell/services/protocol_names.h"
#include "shell/services/text_util.h"

namespace {

// Points the rt globals at running emulator firmware and gives each test a default ShellState. On
// top of restoring both, TearDown compares pool block counts, so a test that forgets to free a
// returned text fails.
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
    // Taken after the firmware and platform services have started, so their own allocations are
    // part of the baseline.
    poolAtStart = emu::OutstandingFor(nullptr).PoolBlocks;
  }
  void TearDown() override {
    // Everything the shell services may still hold is released first; a cache left alive would be
    // counted as a leak below.
    FreeRegisteredProtocolNames();
    ReleaseTextCollation();
    UnregisterMessagePackages();
    FreeEnvironment();
    InitListOnce(&ShellState.FreeLaterList);
    FreeLaterRelease(&ShellState.FreeLaterList);
    // Has to stand between the last release and the firmware shutdown, while the emulator still
    // keeps the count for this run.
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
  // The pool block count at the end of SetUp, compared in TearDown.
  uint64_t poolAtStart = 0;
};

TEST_F(OverEmulator, MessagePackagesRegisterAndReadBack) {
  ASSERT_EQ(RegisterAllMessagePackages(), EFI_SUCCESS);
  EXPECT_NE(GetMessagePackageHandle(MessagePackage::ShellCore), nullptr);
  for (UINTN p = 0; p < (UINTN)MessagePackage::Count; ++p)
    EXPECT_EQ(std::u16string(PeekMessageText((MessagePackage)p, 1) ?: u"<null>"), u"en-US") << p;
  // The short tag "en" has to select the package's "en-US" text.
  CHAR16 *text = GetMessageText(MessagePackage::Level2, Level2Msg::STR_GEN_TOO_MANY, "en");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"%H%s%N: Too many arguments.\r\n");
  rt::Free(text);
}

TEST_F(OverEmulator, EnvironmentThroughTheVariableService) {
  ASSERT_EQ(InitializeEnvironment(), EFI_SUCCESS);
  // Set first with FALSE and then with TRUE under the same name, so the second call must replace
  // the value as well as the attributes.
  ASSERT_EQ(SetEnvVariable(u"libtest_nv", u"one", FALSE), EFI_SUCCESS);
  ASSERT_EQ(SetEnvVariable(u"libtest_nv", u"two", TRUE), EFI_SUCCESS);  // attributes change
  UINT32 attributes = 0;
  const CHAR16 *value = GetEnvEx(u"libtest_nv", &attributes);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(std::u16string(value), u"two");
  // Boot service access alone: TRUE left the variable without the non-volatile attribute.
  EXPECT_EQ(attributes, (UINT32)EFI_VARIABLE_BOOTSERVICE_ACCESS);
  // A null value deletes the variable, which the lookup below confirms.
  ASSERT_EQ(SetEnvVariable(u"libtest_nv", nullptr, TRUE), EFI_SUCCESS);
  EXPECT_EQ(GetEnv(u"libtest_nv"), nullptr);
}

// Copies the allocated name into a string and frees it, so the checks can compare names without
// upsetting the leak count. A null result shows up as "<null>".
std::u16string Name(const EFI_GUID &Guid) {
  CHAR16 *text = GetProtocolName(&Guid, nullptr);
  std::u16string s = text ? text : u"<null>";
  rt::Free(text);
  return s;
}

const EFI_GUID kLoadedImage = {0x5B1B31A1, 0x9562, 0x11D2, {0x8E, 0x3F, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};
const EFI_GUID kDevicePath = {0x09576E91, 0x6D3F, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};
// A GUID that no row of the name table carries; the tests use it for failed lookups and as a free
// slot for registration.
const EFI_GUID kUnknown = {0x3C1D9E42, 0x77A0, 0x4B5E, {0x90, 0x2F, 0x11, 0x6D, 0x5A, 0xC3, 0x08, 0xE7}};

TEST_F(OverEmulator, ProtocolNamesBothWays) {
  ASSERT_EQ(InitializeTextCollation(), EFI_SUCCESS);
  UINTN rows = 0;
  while (kProtocolNameTable[rows].Name != 0) ++rows;
  // The row with a zero Name ends the table and is not counted. Adding or removing a row means
  // changing this number.
  EXPECT_EQ(rows, 256u);
  EXPECT_EQ(Name(kLoadedImage), u"LoadedImage");
  // GetProtocolName substitutes a placeholder for an unknown GUID, while FindProtocolName returns
  // null. The lookups below show that the placeholder is not itself a name that can be resolved.
  EXPECT_EQ(Name(kUnknown), u"UnknownDevice");
  EXPECT_EQ(FindProtocolName(&kUnknown, nullptr), nullptr);
  // Two rows with one GUID (TrEE and Tcg2): the first row names it.
  const EFI_GUID tcg2 = {0x607F766C, 0x7455, 0x42BE, {0x93, 0x0B, 0xE4, 0xD7, 0x6D, 0xB2, 0x72, 0x0F}};
  EXPECT_EQ(Name(tcg2), u"TrEE");
  // The emulator's extra row.
  const EFI_GUID dpc = {0x480F8AE9, 0x0C46, 0x4AA9, {0xBC, 0x89, 0xDB, 0x9F, 0xBA, 0x61, 0x98, 0x06}};
  EXPECT_EQ(Name(dpc), u"DeferredProcedureCall");

  struct {
    const CHAR16 *Name;
    EFI_STATUS Status;
    const EFI_GUID *Guid;
  } const lookups[] = {
      {u"devicepath", EFI_SUCCESS, &kDevicePath},  // without regard to case
      {u"LOADEDIMAGE", EFI_SUCCESS, &kLoadedImage},
      {u"Device", EFI_NOT_FOUND, nullptr},  // no partial names
      {u"", EFI_NOT_FOUND, nullptr},
      {u"UnknownDevice", EFI_NOT_FOUND, nullptr},
  };
  for (const auto &l : lookups) {
    // Fresh in each pass, so a GUID left by an earlier lookup cannot satisfy the comparison.
    EFI_GUID guid{};
    // Names the failing row by its index, the distance from the start of the array.
    SCOPED_TRACE(testing::Message() << "name " << &l - lookups);
    EXPECT_EQ(GetProtocolGuid(l.Name, nullptr, &guid), l.Status);
    if (l.Guid) EXPECT_EQ(std::memcmp(&guid, l.Guid, sizeof guid), 0);
  }
  EFI_GUID guid{};
  // Both the name and the place for the result are required; the two calls leave out one each.
  EXPECT_EQ(GetProtocolGuid(nullptr, nullptr, &guid), EFI_INVALID_PARAMETER);
  EXPECT_EQ(GetProtocolGuid(u"Shell", nullptr, nullptr), EFI_INVALID_PARAMETER);
  // A name that occurs twice (Pcd) is found at its first row.
  ASSERT_EQ(GetProtocolGuid(u"Pcd", nullptr, &guid), EFI_SUCCESS);
  // Data1 is enough here to tell which of the two rows was used.
  EXPECT_EQ(guid.Data1, 0x11B34006u);
}

TEST_F(OverEmulator, RegisteredProtocolNames) {
  ASSERT_EQ(InitializeTextCollation(), EFI_SUCCESS);
  // A GUID that the built-in table already names cannot be given another name.
  EXPECT_EQ(AddRegisteredProtocolName(&kLoadedImage, u"Mine"), EFI_ACCESS_DENIED);
  ASSERT_EQ(AddRegisteredProtocolName(&kUnknown, u"MyProtocol"), EFI_SUCCESS);
  // The same refusal applies to a GUID registered a moment ago, so the first name stays in force.
  EXPECT_EQ(AddRegisteredProtocolName(&kUnknown, u"Again"), EFI_ACCESS_DENIED);
  EXPECT_EQ(Name(kUnknown), u"MyProtocol");
  EFI_GUID guid{};
  ASSERT_EQ(GetProtocolGuid(u"myprotocol", nullptr, &guid), EFI_SUCCESS);
  EXPECT_EQ(std::memcmp(&guid, &kUnknown, sizeof guid), 0);
  // Many registrations grow the array.
  for (UINT32 i = 0; i < 40; ++i) {
    // Only Data1 varies, giving 40 GUIDs that differ from one another.
    EFI_GUID g = kUnknown;
    g.Data1 = i;
    CHAR16 name[] = u"Reg__";
    // Positions 3 and 4 replace the underscores and keep the names distinct: i = 39 gives 39 % 26
    // = 13, 'n', and 39 / 26 = 1, 'b', hence "Regnb".
    name[3] = CHAR16(u'a' + i % 26);
    name[4] = CHAR16(u'a' + i / 26);
    ASSERT_EQ(AddRegisteredProtocolName(&g, name), EFI_SUCCESS) << i;
  }
  EFI_GUID g = kUnknown;
  g.Data1 = 39;
  // The name array of the loop is gone by now, so reading the last entry back also shows that the
  // registry kept its own copy.
  EXPECT_EQ(Name(g), u"Regnb");
}
}  // namespace
