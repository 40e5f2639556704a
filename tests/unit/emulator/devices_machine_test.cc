// The device keys of machine files not covered by their device's tests:
// console mode slots, [graphics], [devices].
#include <gtest/gtest.h>

#include "emulator/machine/machine_file.h"

namespace emu {
namespace {

// The [console] list keeps an "unsupported" entry as a slot with 0 columns, so 132x43 stays at
// index 2 and "mode = 2" can select it.
TEST(DevicesMachineFile, KeysAreRead) {
  Machine m;
  std::string error;
  ASSERT_TRUE(ParseMachineText(R"([console]
modes = 80x25, unsupported, 132x43
mode = 2
terminal-size = no
[graphics]
modes = 640x480, 1920x1080
mode = 1
pixel-format = rgb
edid = no
edid-file = monitor.edid
device-path = PciRoot(0x0)/Pci(0x2,0x0)
[devices]
serial = no
firmware-device = no
decompress = no
)",
                               "/m", "m.ini", m, error))
      << error;
  ASSERT_EQ(m.ConsoleModes.size(), 3u);
  EXPECT_EQ(m.ConsoleModes[1].Columns, 0u);
  EXPECT_EQ(m.InitialMode, 2u);
  EXPECT_FALSE(m.TerminalSizeMode);
  ASSERT_EQ(m.Graphics.Modes.size(), 2u);
  EXPECT_EQ(m.Graphics.InitialMode, 1u);
  EXPECT_EQ(m.Graphics.PixelFormat, 0u);
  EXPECT_FALSE(m.Graphics.Edid);
  // The relative name is joined to the directory passed as the second argument, here "/m".
  EXPECT_EQ(m.Graphics.EdidFile, "/m/monitor.edid");
  EXPECT_TRUE(m.SerialPorts.empty());
  EXPECT_FALSE(m.HasFirmwareDevice);
  EXPECT_FALSE(m.HasDecompress);
}

TEST(DevicesMachineFile, BadValuesAreRefusedWithTheirLine) {
  struct Case {
    const char *Text;
    // Counted from 1 within Text; 0 marks a text that must be accepted.
    unsigned Line;
  } cases[] = {
      {"[console]\nmodes = unsupported, 80x25\n", 2},
      {"[console]\nmodes = 80x25, unsupported\nmode = 1\n", 3},
      {"[graphics]\nmodes = 640x480x2\n", 2},
      {"[graphics]\nmodes = 9000x10\n", 2},
      {"[graphics]\nmode = 3\n", 2},
      {"[graphics]\npixel-format = yuv\n", 2},
      {"[graphics]\nmodes = 640x480\n", 0},  // mode 0 is kept: fine
      {"[devices]\nrainbow = yes\n", 2},
  };
  for (const Case &c : cases) {
    Machine m;
    std::string error;
    bool ok = ParseMachineText(c.Text, "/", "m.ini", m, error);
    if (c.Line == 0) {
      EXPECT_TRUE(ok) << c.Text << error;
      continue;
    }
    EXPECT_FALSE(ok) << c.Text;
    EXPECT_EQ(error.rfind("m.ini:" + std::to_string(c.Line) + ": ", 0), 0u) << error;
  }
}

}  // namespace
}  // namespace emu
