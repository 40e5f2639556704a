// Machine files and quick options.
#include "emulator/machine/device_path_builder.h"
#include "emulator/machine/machine_file.h"
#include "platform_fixture.h"

namespace emu::test {
namespace {

// One text sets keys in several sections, and the asserts then read the resulting Machine field by
// field. "/base" is the directory against which relative paths are resolved, and "t.ini" is the
// name put in front of messages.
TEST(MachineFileTest, EverySectionIsRead) {
  const char *text = R"(# a machine
[firmware]
vendor = Test Vendor
revision = 0x00020003
uefi-revision = 2.80
[console]
modes = 80x25, 132x50
mode = 1
text-input-ex = no
[clock]
virtual = yes
start = 2030-05-06T07:08:09
time-zone = -330
daylight = 0x84
get-time-fails = yes
[boot]
image = images/Shell.efi
options = -nostartup "echo hi"
volume-first = yes
[volume]
dir = fs0
read-only = yes
label = DATA
size = 64M
free = 10K
device-path = PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x1,0xFFFF,0x0)
[volume]
dir = /abs/fs1
fail-writes = yes
no-rename = yes
[disk]
image = disk.img
block-size = 4096
removable = yes
[variables]
store = my.vars
size = 2K
kill-in-write = 3
default-seeds = no
[variable]
name = BootOrder
attributes = NV,BS,RT
value = uint16:1,0x10
[protocols]
unicode-collation = no
hii-string = no
)";
  Machine m;
  std::string error;
  ASSERT_TRUE(ParseMachineText(text, "/base", "t.ini", m, error)) << error;
  EXPECT_EQ(m.FirmwareVendor, "Test Vendor");
  EXPECT_EQ(m.FirmwareRevision, 0x00020003u);
  // The major version goes in the upper 16 bits and the minor in the lower, so 2.80 becomes
  // 0x00020050.
  EXPECT_EQ(m.SystemTableRevision, (2u << 16) | 80u);
  ASSERT_EQ(m.ConsoleModes.size(), 2u);
  EXPECT_EQ(m.ConsoleModes[1].Columns, 132u);
  EXPECT_EQ(m.InitialMode, 1u);
  EXPECT_FALSE(m.HasTextInputEx);
  EXPECT_TRUE(m.VirtualClock);
  EXPECT_EQ(m.VirtualClockStart, "2030-05-06T07:08:09");
  EXPECT_EQ(m.ClockTimeZone, -330);
  EXPECT_EQ(m.ClockDaylight, 0x84);
  EXPECT_TRUE(m.ClockGetTimeFails);
  EXPECT_EQ(m.BootImage, "/base/images/Shell.efi");
  // Blanks separate load options and quotes keep one together: "echo hi" arrives as a single item
  // with its quotes removed.
  EXPECT_EQ(m.LoadOptions, (std::vector<std::string>{"-nostartup", "echo hi"}));
  EXPECT_TRUE(m.BootVolumeFirst);
  // A repeated [volume] header starts a new entry, and the keys after it belong to that entry
  // until the next header.
  ASSERT_EQ(m.Volumes.size(), 2u);
  EXPECT_EQ(m.Volumes[0].HostDir, "/base/fs0");
  EXPECT_TRUE(m.Volumes[0].ReadOnly);
  // Size suffixes are powers of 1024: 64M is 67108864 bytes and 10K is 10240.
  EXPECT_EQ(m.Volumes[0].SizeBytes, 64u << 20);
  EXPECT_EQ(m.Volumes[0].FreeBytes, 10u << 10);
  // An absolute path stays as written, while fs0 above gained the /base prefix.
  EXPECT_EQ(m.Volumes[1].HostDir, "/abs/fs1");
  EXPECT_TRUE(m.Volumes[1].FailWrites);
  EXPECT_TRUE(m.Volumes[1].NoRename);
  // no-rename was given only under the second header, so it must not leak back into the first
  // volume.
  EXPECT_FALSE(m.Volumes[0].NoRename);
  ASSERT_EQ(m.Disks.size(), 1u);
  EXPECT_EQ(m.Disks[0].BlockSize, 4096u);
  EXPECT_TRUE(m.Disks[0].Removable);
  EXPECT_EQ(m.VariableStoreFile, "/base/my.vars");
  EXPECT_EQ(m.VariableStoreSize, 2048u);
  EXPECT_EQ(m.KillInVariableWrite, 3u);
  EXPECT_FALSE(m.DefaultVariableSeeds);
  ASSERT_EQ(m.VariableSeeds.size(), 1u);
  EXPECT_EQ(m.VariableSeeds[0].Name, u"BootOrder");
  // NV is 1, BS is 2 and RT is 4, which add up to 7.
  EXPECT_EQ(m.VariableSeeds[0].Attributes, 7u);
  // Each uint16 item takes two bytes, low byte first: 1 gives 01 00 and 0x10 gives 10 00.
  EXPECT_EQ(m.VariableSeeds[0].Data, (std::vector<uint8_t>{1, 0, 0x10, 0}));
  EXPECT_FALSE(m.HasUnicodeCollation);
  // The unicode-collation key clears just the first of the two collation flags; the second keeps
  // its default.
  EXPECT_TRUE(m.HasUnicodeCollation2);
  EXPECT_FALSE(m.HasHiiString);
}

TEST(MachineFileTest, FaultsNameTheLine) {
  struct {
    const char *Text, *Want;
  } cases[] = {
      {"[nope]\n", "t.ini:1: unknown section [nope]"},
      {"[volume]\ndir = x\nsize = lots\n", "t.ini:3: 'size' needs a size (bytes, K, M or G)"},
      {"[volume]\nlabel = x\n", "t.ini:2: every [volume] needs 'dir'"},
      {"[console]\ncolour = red\n", "t.ini:2: unknown key 'colour' in [console]"},
      {"vendor = x\n", "t.ini:1: key outside a section"},
      {"[variable]\nname = X\n[protocols]\n", "t.ini:3: the [variable] before this line needs name and value"},
      {"[variable]\nname = X\nvalue = float:1\n", "t.ini:3: value must be string:, wstring:, hex:, uint8:, uint16:, uint32: or devpath:"},
      {"[volume]\ndir = a\ndevice-path = Pci(1)\n", "t.ini:3: device-path node 'Pci(1)' needs 2 numbers"},
      {"[volume]\ndir = a\ndevice-path = Floppy(1)\n", "t.ini:3: unknown device-path node 'Floppy'"},
      {"[console]\nmodes = 80by25\n", "t.ini:2: 'modes' needs COLSxROWS items separated by commas"},
      {"[firmware]\njunk\n", "t.ini:2: expected key = value"},
      {"[variable]\nname = X\nattributes = NV\n", "t.ini:3: 'attributes' must hold BS and nothing but NV, BS and RT"},
      {"[variable]\nname = X\nattributes = BS,0x40\n", "t.ini:3: 'attributes' must hold BS and nothing but NV, BS and RT"},
      {"[variable]\nname = X\nvalue = hex:\n", "t.ini:3: 'value' must not be empty (an empty variable cannot exist)"},
      {"[firmware]\nmemory = 8M\n", "t.ini:2: 'memory' needs a size in whole MiB from 16M to 64G"},
      {"[firmware]\nmemory = 1000000\n", "t.ini:2: 'memory' needs a size in whole MiB from 16M to 64G"},
      {"[boot]\nwatchdog = sometimes\n", "t.ini:2: 'watchdog' needs yes or no"},
      {"[clock]\ntime-zone = 1441\n", "t.ini:2: 'time-zone' needs minutes from -1440 to 1440, or 2047"},
      {"[clock]\ntime-zone = 2046\n", "t.ini:2: 'time-zone' needs minutes from -1440 to 1440, or 2047"},
      {"[clock]\ntime-zone = east\n", "t.ini:2: 'time-zone' needs minutes from -1440 to 1440, or 2047"},
      {"[clock]\ndaylight = 256\n", "t.ini:2: 'daylight' needs a number from 0 to 255"},
      {"[console]\ndevice-path = Uart(9600,8,X,1)\n",
       "t.ini:2: device-path node 'Uart(9600,8,X,1)' needs (baud,data bits,N|E|O|M|S|D,1|1.5|2|D)"},
  };
  for (auto &c : cases) {
    // A new Machine per case keeps volumes or variables read before an earlier fault out of the
    // next parse.
    Machine m;
    std::string error;
    EXPECT_FALSE(ParseMachineText(c.Text, "/b", "t.ini", m, error)) << c.Text;
    EXPECT_EQ(error, c.Want);
  }
}

TEST(MachineFileTest, QuickOptions) {
  Machine m;
  std::string error;
  // Each --volume appends a volume. A ":ro" ending is cut from the path and makes that volume
  // read-only, so "/b:ro" yields "/b".
  ASSERT_TRUE(ApplyQuickOption("--volume", "/a", m, error));
  ASSERT_TRUE(ApplyQuickOption("--volume", "/b:ro", m, error));
  ASSERT_TRUE(ApplyQuickOption("--vars", "/v/x.vars", m, error));
  ASSERT_EQ(m.Volumes.size(), 2u);
  EXPECT_FALSE(m.Volumes[0].ReadOnly);
  EXPECT_EQ(m.Volumes[1].HostDir, "/b");
  EXPECT_TRUE(m.Volumes[1].ReadOnly);
  EXPECT_EQ(m.VariableStoreFile, "/v/x.vars");
  EXPECT_FALSE(ApplyQuickOption("--volume", "", m, error));
  EXPECT_FALSE(ApplyQuickOption("--bogus", "", m, error));
  Machine d;
  // With no store file named, FinishMachine fills in a default path.
  FinishMachine(d);
  EXPECT_NE(d.VariableStoreFile.find("/vars/default.vars"), std::string::npos);
  const char *home = getenv("HOME");
  // rfind with position 0 returns 0 only when the path begins with HOME, so this checks that the
  // default store lies outside the home directory. A HOME of "/" is skipped because any absolute
  // path begins with it.
  if (home && *home && std::string(home) != "/") EXPECT_NE(d.VariableStoreFile.rfind(home, 0), 0u);
}

// The network driver images' directory: relative to the machine file,
// `host` back to the emulator's own services, the quick option last.
TEST(MachineFileTest, NetworkDrivers) {
  // The same Machine goes through all the steps, so each one also shows that a later setting
  // replaces the earlier one.
  Machine m;
  std::string error;
  EXPECT_TRUE(m.NetDriverDir.empty());
  ASSERT_TRUE(ParseMachineText("[firmware]\nnetwork-drivers = images\n", "/b", "t.ini", m, error)) << error;
  EXPECT_EQ(m.NetDriverDir, "/b/images");
  ASSERT_TRUE(ParseMachineText("[firmware]\nnetwork-drivers = host\n", "/b", "t.ini", m, error)) << error;
  // An empty directory stands for `host`; the value set by the previous parse must be cleared, not
  // kept.
  EXPECT_TRUE(m.NetDriverDir.empty());
  ASSERT_TRUE(ApplyQuickOption("--net-drivers", "build/x64", m, error));
  // The quick option has no machine file to be relative to, and its path is stored as given.
  EXPECT_EQ(m.NetDriverDir, "build/x64");
  ASSERT_TRUE(ApplyQuickOption("--net-drivers", "host", m, error));
  EXPECT_TRUE(m.NetDriverDir.empty());
  // An empty value is refused rather than read as `host`.
  EXPECT_FALSE(ApplyQuickOption("--net-drivers", "", m, error));
}

TEST(MachineFileTest, MemoryWatchdogAndConsoleDevicePath) {
  Machine d;
  EXPECT_EQ(d.MemoryMiB, 512u);
  EXPECT_TRUE(d.BootWatchdog);
  EXPECT_EQ(d.ConsoleDevicePath, kDefaultConsoleDevicePath);
  Machine m;
  std::string error;
  ASSERT_TRUE(ParseMachineText("[firmware]\nmemory = 1G\n[boot]\nwatchdog = no\n[console]\n"
                               "device-path = Acpi(PNP0501,0x0)/Uart(9600,7,E,2)/VenVt100()\n",
                               "/b", "t.ini", m, error))
      << error;
  // Memory is held in MiB, so 1G becomes 1024.
  EXPECT_EQ(m.MemoryMiB, 1024u);
  EXPECT_FALSE(m.BootWatchdog);
  EXPECT_EQ(m.ConsoleDevicePath, "Acpi(PNP0501,0x0)/Uart(9600,7,E,2)/VenVt100()");
  ASSERT_TRUE(ParseMachineText("[console]\ndevice-path = none\n", "/b", "t.ini", m, error));
  // m still holds the serial path from the parse above, so this shows that `none` clears a path
  // already set.
  EXPECT_TRUE(m.ConsoleDevicePath.empty());
}

// What the machine names on the host is checked before the firmware is
// built; the message names where it was given and what is wrong.
TEST_F(PlatformTest, HostFilesOfTheMachineAreChecked) {
  WriteHostFile(ScratchPath("file"), "x");
  WriteHostFile(ScratchPath("disk.img"), std::string(1024, '\0'));
  WriteHostFile(ScratchPath("tiny.img"), std::string(100, '\0'));
  struct {
    const char *Text, *Want;  // Want: expected message, after the scratch directory is removed
  } cases[] = {
      {"[volume]\ndir = .\n[disk]\nimage = disk.img\n", ""},
      {"[volume]\ndir = missing\n", "m.ini:1: volume directory S/missing: No such file or directory"},
      {"[volume]\ndir = .\n[volume]\ndir = file\n", "m.ini:3: volume directory S/file: not a directory"},
      {"[disk]\nimage = nothere.img\n", "m.ini:1: disk image S/nothere.img: No such file or directory"},
      {"[disk]\nimage = .\n", "m.ini:1: disk image S/.: not a regular file"},
      {"[disk]\nimage = tiny.img\n", "m.ini:1: disk image S/tiny.img: smaller than one block"},
  };
  for (auto &c : cases) {
    Machine m;
    std::string error;
    ASSERT_TRUE(ParseMachineText(c.Text, Scratch(), "m.ini", m, error)) << error;
    bool ok = CheckMachineHostFiles(m, error);
    // An empty Want marks a machine that must pass the check.
    EXPECT_EQ(ok, *c.Want == 0) << c.Text;
    if (ok) continue;
    // The scratch path is not fixed text, so it is replaced by S before the comparison.
    size_t at = error.find(Scratch());
    if (at != std::string::npos) error.replace(at, Scratch().size(), "S");
    EXPECT_EQ(error, c.Want);
  }
  // A volume from the command line has no file and line, so the message names the option instead,
  // and the path appears without ":ro".
  Machine q;
  std::string error;
  ASSERT_TRUE(ApplyQuickOption("--volume", ScratchPath("gone") + ":ro", q, error));
  EXPECT_FALSE(CheckMachineHostFiles(q, error));
  EXPECT_EQ(error, "--volume: volume directory " + ScratchPath("gone") + ": No such file or directory");
  // A directory where the store file should be is refused, never set aside.
  Machine v;
  v.VariableStoreFile = Scratch();
  EXPECT_FALSE(CheckMachineHostFiles(v, error));
  EXPECT_EQ(error, "variable store " + Scratch() + ": not a regular file");
  v.VariableStoreFile = ScratchPath("new/store.vars");  // created at the first write
  EXPECT_TRUE(CheckMachineHostFiles(v, error));
  // An existing regular file passes even though it holds just the byte "x".
  v.VariableStoreFile = ScratchPath("file");
  EXPECT_TRUE(CheckMachineHostFiles(v, error));
}

TEST(DevicePathTextTest, NodesAreBuiltInTheirBinaryForm) {
  std::vector<uint8_t> p;
  std::string error;
  ASSERT_TRUE(AppendDevicePathText("PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x1,0xFFFF,0x0)", p, error)) << error;
  // Numbers are stored low byte first, and bytes 2 and 3 of a node are its length, header
  // included: 12 + 6 + 10 makes 28 bytes. The Pci text gives device then function, but the binary
  // form has function first, so Pci(0x1F,0x2) ends in 02 1F. No end node is appended.
  std::vector<uint8_t> want = {0x02, 0x01, 12, 0, 0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0,  // ACPI PNP0A03
                               0x01, 0x01, 6,  0, 0x02, 0x1F,                         // function, device
                               0x03, 0x12, 10, 0, 1,    0,    0xFF, 0xFF, 0, 0};
  EXPECT_EQ(p, want);
  // AppendDevicePathText adds to what the vector already holds, so it is emptied between paths.
  p.clear();
  ASSERT_TRUE(AppendDevicePathText("HD(2,GPT,01234567-89AB-CDEF-0123-456789ABCDEF,0x800,0x1000)", p, error));
  ASSERT_EQ(p.size(), 42u);
  EXPECT_EQ(p[0], 0x04);
  EXPECT_EQ(p[1], 0x01);
  EXPECT_EQ(p[4], 2);
  // The signature starts at 24, after a 4-byte header, a 4-byte partition number and two 8-byte
  // fields for start and size. Its 16 bytes end at 40, where the two type bytes follow.
  EXPECT_EQ(p[24], 0x67);  // GUID Data1 little-endian
  EXPECT_EQ(p[40], 0x02);  // MBR type: GPT
  EXPECT_EQ(p[41], 0x02);  // signature type: GUID

  // A serial terminal: ACPI COM port, UART settings, terminal type.
  p.clear();
  ASSERT_TRUE(AppendDevicePathText("Acpi(PNP0501,0x1)/Uart(115200,8,N,1)/VenUtf8()", p, error)) << error;
  // The Uart node is 19 bytes: header 4, reserved 4, baud rate 8, then one byte each for data
  // bits, parity and stop bits. 115200 is 0x1C200, stored as 00 C2 01.
  std::vector<uint8_t> serial = {0x02, 0x01, 12, 0, 0xD0, 0x41, 0x01, 0x05, 1, 0, 0, 0,
                                 0x03, 0x0E, 19, 0, 0, 0, 0, 0, 0x00, 0xC2, 0x01, 0, 0, 0, 0, 0,
                                 8,    1,    1,
                                 0x03, 0x0A, 20, 0, 0xD6, 0xA0, 0x15, 0xAD, 0xEC, 0x8B, 0xCF, 0x4A,
                                 0xA0, 0x73, 0xD0, 0x1D, 0xE7, 0x7E, 0x2D, 0x88};
  EXPECT_EQ(p, serial);
  // A card: MAC(address,interface type), the address in 32 bytes.
  p.clear();
  ASSERT_TRUE(AppendDevicePathText("MAC(525400194002,0x1)", p, error)) << error;
  std::vector<uint8_t> mac = {0x03, 0x0B, 37, 0, 0x52, 0x54, 0x00, 0x19, 0x40, 0x02};
  // Growing the vector fills with zeros, so the 6 address bytes are followed by 26 zero bytes.
  // With the header and the interface type this gives the length of 37.
  mac.resize(4 + 32);
  mac.push_back(1);
  EXPECT_EQ(p, mac);
  // In order: an odd count of 11 digits, digits that are not hex, no interface type, a type too
  // large for one byte, and an empty address.
  for (const char *bad : {"MAC(52540019400,0x1)", "MAC(5254001940zz,0x1)", "MAC(525400194002)",
                          "MAC(525400194002,0x100)", "MAC(,0x1)"}) {
    std::vector<uint8_t> q;
    EXPECT_FALSE(AppendDevicePathText(bad, q, error)) << bad;
  }
  // Besides wrong argument counts and malformed names, these hold values one past their field:
  // 0x100 for a Pci byte, 0x10000 for a 16-bit Sata port, 256 for a Usb byte and 0x100000000 for a
  // 32-bit MBR signature.
  for (const char *bad : {"Uart(115200,8,N)", "Uart(115200,300,N,1)", "VenUtf8(1)", "VenMsg(x)", "Acpi(PNPX,0)",
                          "Pci(0x100,0x0)", "Sata(0x10000,0xFFFF,0x0)", "Usb(256,0)", "HD(1,MBR,0x100000000,0,1)"}) {
    std::vector<uint8_t> q;
    EXPECT_FALSE(AppendDevicePathText(bad, q, error)) << bad;
    // A refused node must leave no partial bytes in the output.
    EXPECT_TRUE(q.empty());
  }
}

} // namespace
} // namespace emu::test
