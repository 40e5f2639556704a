// The boot manager's variables (load option layout, orders, the default
// Boot0000, console variables) and what ResetSystem records.
#include <sys/stat.h>

#include "core_fixture.h"
#include "emulator/boot/boot_variables.h"
#include "emulator/machine/machine_file.h"
#include "firmware/device_path.h"
#include "firmware/global_variable.h"
#include "platform_fixture.h"

namespace emu::test {
namespace {

// Checks the boot manager's variables as an image sees them through GetVariable, then the parsers
// behind them and the record ResetSystem leaves. MachineWith turns machine-file text into a
// bootable Machine, Start boots it, Var reads a variable's raw bytes and Parse splits a load
// option into its fields. The machine-file and load-option tests need no platform and work on text
// and bytes alone. The reset tests use another fixture and compare the exit code, the stderr line
// and LastReset.
class BootVariablesTest : public PlatformTest {
protected:
  Machine MachineWith(const std::string &text) {
    Machine m;
    std::string error;
    EXPECT_TRUE(ParseMachineText(text, Scratch(), "m.ini", m, error)) << error;
    // Set after parsing, so the store and boot image are the scratch ones whatever the text says.
    // The image is a two-byte stub: these tests look at its path, not at what it does.
    m.VariableStoreFile = ScratchPath("store.vars");
    mkdir(ScratchPath("boot").c_str(), 0755);
    WriteHostFile(ScratchPath("boot/Shell.efi"), "MZ");
    m.BootImage = ScratchPath("boot/Shell.efi");
    return m;
  }
  // Returns an empty vector when the variable can't be found, which is how tests check that one is
  // not set. The size-0 call learns the length; the second fetches data and attributes.
  std::vector<uint8_t> Var(const char16_t *name, UINT32 *attributes = nullptr) {
    EFI_GUID g = EFI_GLOBAL_VARIABLE;
    UINTN size = 0;
    if (rt->GetVariable(const_cast<CHAR16 *>(name), &g, attributes, &size, nullptr) != EFI_BUFFER_TOO_SMALL) return {};
    std::vector<uint8_t> data(size);
    EXPECT_EQ(rt->GetVariable(const_cast<CHAR16 *>(name), &g, attributes, &size, data.data()), EFI_SUCCESS);
    return data;
  }
  // The fields of an EFI_LOAD_OPTION.
  struct Option {
    uint32_t Attributes;
    std::string Description;
    // Path holds the raw device path bytes, Optional whatever follows them up to the end of the
    // variable.
    std::vector<uint8_t> Path, Optional;
  };
  // Reads the bytes by hand, not with ParseLoadOption, so the variables are checked independently
  // of that parser. The layout is 4 bytes of attributes, 2 of path length, the description with
  // its terminator, the path, then optional data. Eight bytes is the least possible: the 6-byte
  // header and an empty description's terminator.
  static Option Parse(const std::vector<uint8_t> &v) {
    Option o{};
    EXPECT_GE(v.size(), 8u);
    if (v.size() < 8) return o;
    o.Attributes = uint32_t(v[0] | v[1] << 8 | v[2] << 16 | v[3] << 24);
    size_t pathLen = size_t(v[4] | v[5] << 8), at = 6;
    std::u16string d;
    while (at + 1 < v.size() && (v[at] || v[at + 1])) d.push_back(char16_t(v[at] | v[at + 1] << 8)), at += 2;
    // Steps over the description's terminator to the first path byte.
    at += 2;
    d.push_back(0);
    o.Description = Ucs2ToUtf8(reinterpret_cast<const CHAR16 *>(d.data()));
    EXPECT_LE(at + pathLen, v.size());
    o.Path.assign(v.begin() + long(at), v.begin() + long(at + pathLen));
    o.Optional.assign(v.begin() + long(at + pathLen), v.end());
    return o;
  }
};

TEST_F(BootVariablesTest, DefaultBootOptionNamesTheBootImage) {
  Start(MachineWith(""));
  Option o = Parse(Var(u"Boot0000"));
  EXPECT_EQ(o.Attributes, LOAD_OPTION_ACTIVE);
  EXPECT_EQ(o.Description, "UEFI Shell");
  EXPECT_TRUE(o.Optional.empty());
  // Equal sizes mean the path's end node is the last thing in the list, with no stray bytes after
  // it.
  ASSERT_EQ(DevicePathSize(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(o.Path.data()), o.Path.size()),
            o.Path.size());
  // The path is the boot volume's, ending with the file node \Shell.efi.
  std::vector<uint8_t> file = FilePathDevicePath(u"\\Shell.efi");
  // Guards the subtraction from end() below, and being strict it also demands nodes in front of
  // the file node.
  ASSERT_GT(o.Path.size(), file.size());
  EXPECT_TRUE(std::equal(file.begin(), file.end(), o.Path.end() - long(file.size())));
  EXPECT_EQ(o.Path[0], ACPI_DEVICE_PATH) << "PciRoot first";
  // Orders are lists of little-endian 16-bit numbers, so two zero bytes are the single entry 0000.
  EXPECT_EQ(Var(u"BootOrder"), (std::vector<uint8_t>{0, 0}));
  UINT32 attributes = 0;
  EXPECT_EQ(Var(u"BootCurrent", &attributes), (std::vector<uint8_t>{0, 0}));
  // No non-volatile bit: BootCurrent describes this boot only.
  EXPECT_EQ(attributes, uint32_t(EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS));
  EXPECT_TRUE(Var(u"DriverOrder").empty());
}

// Covers given and assigned numbers: Disk gets 0000 and Tool 0001, although Net with its own 0005
// stands between them. Driver options are numbered apart from boot options, so Drv is 0000 too.
TEST_F(BootVariablesTest, OptionsAndOrdersFromTheMachine) {
  Start(MachineWith(R"([boot-option]
description = Disk
device-path = PciRoot(0x0)/Pci(0x3,0x0)/Scsi(0x0,0x0)
[boot-option]
number = 0x0005
description = Net
attributes = active, hidden
optional-data = hex:AABB
[boot-option]
description = Tool
device-path = PciRoot(0x0)/Pci(0x2,0x0)
file = \EFI\tool.efi
[driver-option]
description = Drv
file = \drv.efi
attributes = 0
[boot]
boot-order = 0005, 0000, 0001
)"));
  Option disk = Parse(Var(u"Boot0000")), net = Parse(Var(u"Boot0005")), tool = Parse(Var(u"Boot0001"));
  EXPECT_EQ(disk.Description, "Disk");
  EXPECT_EQ(disk.Path.size(), 12u + 6 + 8 + 4);  // PciRoot, Pci, Scsi, end
  EXPECT_EQ(net.Attributes, LOAD_OPTION_ACTIVE | LOAD_OPTION_HIDDEN);
  EXPECT_TRUE(net.Path.empty()) << "no device path: FilePathListLength 0";
  EXPECT_EQ(net.Optional, (std::vector<uint8_t>{0xAA, 0xBB}));
  // PciRoot 12, Pci 6, a file node of a 4-byte header plus 14 UTF-16 units (13 characters of
  // \EFI\tool.efi and the terminator), and the end node 4: 54 bytes.
  EXPECT_EQ(tool.Path.size(), 12u + 6 + 4 + 2 * 14 + 4);
  EXPECT_EQ(Var(u"BootOrder"), (std::vector<uint8_t>{5, 0, 0, 0, 1, 0}));
  // The first number in boot-order, not the lowest one defined.
  EXPECT_EQ(Var(u"BootCurrent"), (std::vector<uint8_t>{5, 0}));
  EXPECT_EQ(Parse(Var(u"Driver0000")).Attributes, 0u);
  EXPECT_EQ(Var(u"DriverOrder"), (std::vector<uint8_t>{0, 0}));
}

TEST_F(BootVariablesTest, StoreKeepsWhatWasChanged) {
  Machine m = MachineWith("");
  Start(m);
  EFI_GUID g = EFI_GLOBAL_VARIABLE;
  uint8_t order[4] = {1, 0, 0, 0};
  // Attributes 7 are non-volatile, boot-service and runtime access; without the first the value
  // would not outlive Stop.
  ASSERT_EQ(rt->SetVariable(const_cast<CHAR16 *>(u"BootOrder"), &g, 7, 4, order), EFI_SUCCESS);
  Stop();
  // The same Machine names the same store file, so this boot finds the changed order and must not
  // put the default back. BootCurrent follows its first entry, 0001, although the test defines no
  // such option.
  Start(m);
  EXPECT_EQ(Var(u"BootOrder"), (std::vector<uint8_t>{1, 0, 0, 0}));
  EXPECT_EQ(Var(u"BootCurrent"), (std::vector<uint8_t>{1, 0}));
}

TEST_F(BootVariablesTest, ConsoleVariablesFromTheMachine) {
  Start(MachineWith("[console]\ncon-out = VenHw(5A1F3C2E-7B64-4E0D-9C58-1D2E3F4A5B6C); PciRoot(0x0)/Pci(0x4,0x0)\n"));
  std::vector<uint8_t> out = Var(u"ConOut");
  // Two instances: VenHw (20) + end-instance (4) + PciRoot (12) + Pci (6) + end (4).
  ASSERT_EQ(out.size(), 46u);
  // Offset 20 is just past the VenHw node, a 4-byte header and a 16-byte GUID.
  EXPECT_EQ(out[20], END_DEVICE_PATH_TYPE);
  EXPECT_EQ(out[21], END_INSTANCE_DEVICE_PATH_SUBTYPE);
  EXPECT_EQ(Var(u"ConIn"), Var(u"ConInDev")) << "the others name the console device";
  EXPECT_FALSE(Var(u"ErrOutDev").empty());
}

TEST(BootMachineFile, BadOptionsAreRefused) {
  const char *bad[] = {
      "[boot-option]\nnumber = 0x10000\n",
      "[boot-option]\nfile = EFI\\x.efi\n",
      "[boot-option]\nattributes = sometimes\n",
      "[boot-option]\ndevice-path = Nope(1)\n",
      "[boot]\nboot-order = 1,zz\n",
      "[console]\ncon-in = Pci(1)\n",
  };
  for (const char *text : bad) {
    Machine m;
    std::string error;
    EXPECT_FALSE(ParseMachineText(text, "/", "m.ini", m, error)) << text;
    EXPECT_EQ(error.rfind("m.ini:2: ", 0), 0u) << error;
  }
  Machine m;
  std::string error;
  EXPECT_FALSE(ParseMachineText("[boot-option]\nnumber = 1\n[boot-option]\nnumber = 1\n", "/", "m.ini", m, error));
  EXPECT_EQ(error.rfind("m.ini:3: ", 0), 0u) << error;
}

TEST(LoadOptionParse, ReadsWhatBuildWritesAndRefusesBrokenLengths) {
  // Pci(1,0) then an end-instance node and a second instance: only the first
  // is the boot manager's, ended by an end-entire node.
  std::vector<uint8_t> path = {0x01, 0x01, 6, 0, 0, 1, 0x7F, 0x01, 4, 0, 0x01, 0x01, 6, 0, 0, 2, 0x7F, 0xFF, 4, 0};
  std::vector<uint8_t> bytes = BuildLoadOption(0x101, u"Net", path, {0xAA, 0xBB});
  LoadOption o;
  ASSERT_TRUE(ParseLoadOption(bytes.data(), bytes.size(), o));
  EXPECT_EQ(o.Attributes, 0x101u);
  EXPECT_EQ(o.Description, u"Net");
  // The 6-byte Pci node, then the end-instance node's place taken by an end-entire node; the
  // second instance is gone.
  EXPECT_EQ(o.DevicePath, (std::vector<uint8_t>{0x01, 0x01, 6, 0, 0, 1, 0x7F, 0xFF, 4, 0}));
  EXPECT_EQ(o.OptionalData, (std::vector<uint8_t>{0xAA, 0xBB}));
  // Each row is 4 bytes of attributes, 2 of list length, the description, then the list. In the
  // third row the length says 8 while only 4 bytes follow. The last row shows that a zero length
  // is refused here, though a machine file may define an option without a path.
  struct Case {
    const char *What;
    std::vector<uint8_t> Bytes;
  } bad[] = {
      {"shorter than the header", {1, 0, 0, 0, 4}},
      {"no description terminator", {1, 0, 0, 0, 4, 0, 'A', 0}},
      {"list past the end", {1, 0, 0, 0, 8, 0, 0, 0, 0x7F, 0xFF, 4, 0}},
      {"no end node in the list", {1, 0, 0, 0, 6, 0, 0, 0, 0x01, 0x01, 6, 0, 0, 1}},
      {"a node shorter than its header", {1, 0, 0, 0, 4, 0, 0, 0, 0x01, 0x01, 2, 0}},
      {"a node longer than the list", {1, 0, 0, 0, 4, 0, 0, 0, 0x7F, 0xFF, 8, 0, 0, 0, 0, 0}},
      {"an empty list", {1, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case &c : bad) EXPECT_FALSE(ParseLoadOption(c.Bytes.data(), c.Bytes.size(), o)) << c.What;
}

using ResetTest = FirmwareTest;

TEST_F(ResetTest, RecordsTypeStatusAndData) {
  // The reset data is a terminated string followed by a GUID. The four CHAR16s, terminator
  // included, take 8 bytes, so the GUID follows with no padding between.
  struct Data {
    CHAR16 Text[4];
    EFI_GUID Kind;
  } data = {u"bye", {0x11111111, 0x2222, 0x3333, {4, 4, 5, 5, 5, 5, 5, 5}}};
  int code = 0;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(RunToEnd([&] { rt->ResetSystem(EfiResetPlatformSpecific, EFI_DEVICE_ERROR, sizeof data, &data); },
                       code));
  std::string err = testing::internal::GetCapturedStderr();
  // EFI_DEVICE_ERROR is 7 with the top bit set, and the exit code is the status without that bit.
  // Starting code at 0 keeps an unset value from passing.
  EXPECT_EQ(code, 7);
  const ResetRecord &r = LastReset();
  EXPECT_TRUE(r.Happened);
  EXPECT_EQ(r.Type, EfiResetPlatformSpecific);
  EXPECT_EQ(r.Status, EFI_DEVICE_ERROR);
  EXPECT_EQ(r.Data.size(), sizeof data);
  EXPECT_NE(err.find("uefi-emu: reset: platform-specific, status 0x8000000000000007: bye "
                     "(11111111-2222-3333-0404-050505050505)\n"),
            std::string::npos)
      << err;
}

TEST_F(ResetTest, WarmResetWithoutData) {
  int code = -1;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(RunToEnd([&] { rt->ResetSystem(EfiResetWarm, EFI_SUCCESS, 0, nullptr); }, code));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 0);
  // Compared whole: without data the line ends right after the status.
  EXPECT_EQ(err, "uefi-emu: reset: warm, status 0x0\n");
  EXPECT_TRUE(LastReset().Data.empty());
}

}  // namespace
}  // namespace emu::test
