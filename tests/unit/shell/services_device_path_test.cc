// Device-path text: round trips over every node kind, the fixed texts,
// malformed text and malformed binary nodes.
#include <vector>

#include "lib_fixture.h"
#include "shell/services/device_path_text.h"

namespace {

// Converts device paths from text to binary and back and compares the texts. RoundTrip parses a
// text, renders the path and frees both results, while Render starts from raw bytes and so can
// feed nodes the parser would not produce. The canonical list must come back unchanged; the other
// tests cover inputs with a different canonical form, texts that must be refused, and nodes whose
// length field does not fit their content.
class DevicePathText : public libtest::LibTest {
 protected:
  // Text -> path -> text.
  std::u16string RoundTrip(const CHAR16 *text, BOOLEAN displayOnly = FALSE) {
    EFI_DEVICE_PATH_PROTOCOL *path = ParseDevicePathText(text);
    // A refused text gives a marker that no expected text equals, so the comparison fails without
    // rendering a null path.
    if (path == nullptr) return u"<parse failed>";
    CHAR16 *back = RenderDevicePath(path, displayOnly, FALSE);
    std::u16string result = libtest::Str(back);
    rt::Free(back);
    rt::Free(path);
    return result;
  }
  std::u16string Render(const std::vector<UINT8> &bytes, UINTN max = ~(UINTN)0) {
    // By default the bound is the size of the vector, which lets a test pass bytes that have no
    // end node.
    CHAR16 *text = RenderDevicePathBounded(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(bytes.data()),
                                           max == ~(UINTN)0 ? bytes.size() : max, FALSE, FALSE);
    std::u16string result = libtest::Str(text);
    rt::Free(text);
    return result;
  }
};

// Every node kind the converter knows, in its canonical text.
const CHAR16 *const kCanonical[] = {
    u"PciRoot(0x0)/Pci(0x1,0x0)",
    u"PcieRoot(0x1)/Pci(0x1F,0x7)",
    u"Floppy(0x0)",
    u"Keyboard(0x0)",
    u"Serial(0x1)",
    u"ParallelPort(0x0)",
    u"Acpi(PNP0C0A,0x0)",
    u"Acpi(0x12345678,0x3)",
    u"AcpiEx(PNP0A03,0x0,0x1,HIDS,CIDS,UIDS)",
    u"AcpiExp(PNP0A03,0,UID00)",
    u"AcpiAdr(0x80010100,0x80010101)",
    u"PcCard(0x2)",
    u"MemoryMapped(0xB,0x1000,0x1FFF)",
    u"VenHw(9FB1A1F3-3B71-4324-B39A-745CBB015FFF)",
    u"VenHw(9FB1A1F3-3B71-4324-B39A-745CBB015FFF,0102AB)",
    u"Ctrl(0x3)",
    u"BMC(0x1,0xFED00000)",
    u"Ata(Primary,Master,0x0)",
    u"Ata(Secondary,Slave,0x2)",
    u"Scsi(0x1,0x2)",
    u"Fibre(0x1122334455667788,0x1)",
    u"FibreEx(0x0011223344556677,0x0000000000000001)",
    u"SasEx(0x0102030405060708,0x0000000000000000,0x3,NoTopology,0,0,0)",
    u"SasEx(0x0102030405060708,0x0000000000000001,0x0,SATA,External,Expanded,0x4)",
    u"NVMe(0x1,00-11-22-33-44-55-66-77)",
    u"UFS(0x0,0x1)",
    u"SD(0x0)",
    u"eMMC(0x1)",
    u"I1394(0011223344556677)",
    u"USB(0x1,0x0)",
    u"UsbWwid(0x46D,0xC52B,0x0,\"SN01\")",
    u"Unit(0x1)",
    u"UsbClass(0x1234,0x5678,0x5,0x0,0x0)",
    u"UsbMassStorage(0x781,0x5567,0x6,0x50)",
    u"UsbHID(0x0,0x0,0x1,0x1)",
    u"UsbDeviceFirmwareUpdate(0x1,0x2,0x0)",
    u"UsbIrdaBridge(0x1,0x2,0x0)",
    u"UsbTestAndMeasurement(0x1,0x2,0x1)",
    u"Sata(0x0,0xFFFF,0x0)",
    u"I2O(0x10)",
    u"MAC(525400123456,0x1)",
    u"IPv4(192.168.0.1,TCP,Static,10.0.0.2)",
    u"IPv4(192.168.0.1:80,UDP,DHCP,0.0.0.0,192.168.0.254,255.255.255.0)",
    u"IPv6(FE80:0:0:0:0:0:0:1,UDP,StatelessAutoConfigure,0:0:0:0:0:0:0:0)",
    u"IPv6(2001:DB8:0:0:0:0:0:1,TCP,Static,2001:DB8:0:0:0:0:0:2,0x40,2001:DB8:0:0:0:0:0:FFFE)",
    u"Infiniband(0x1,00112233-4455-6677-8899-AABBCCDDEEFF,0x1,0x2,0x3)",
    u"Uart(115200,8,N,1)",
    u"Uart(DEFAULT,DEFAULT,D,D)",
    u"Uart(9600,7,E,1.5)",
    u"VenMsg(11111111-2222-3333-4444-555555555555,AA)",
    u"VenPcAnsi()",
    u"VenVt100()",
    u"VenVt100Plus()",
    u"VenUtf8()",
    u"DebugPort()",
    u"UartFlowCtrl(Hardware)",
    u"UartFlowCtrl(XonXoff)",
    u"SAS(0x5000C500A1B2C3D4,0x0,0x1,SAS,Internal,Direct,0)",
    u"iSCSI(iqn.2026-01.example:disk,0x1,0x0000000000000000,CRC32C,None,CHAP_UNI,TCP)",
    u"iSCSI(t,0x0,0x0000000000000001,None,CRC32C,None,TCP)",
    u"Vlan(100)",
    u"Uri(http://example.com/boot.efi)",
    u"Bluetooth(001122334455)",
    u"Wi-Fi(HomeNet)",
    u"HD(1,MBR,0x12345678,0x800,0x100000)",
    u"HD(2,GPT,0FC63DAF-8483-4772-8E79-3D69D8477DE4,0x800,0x200000)",
    u"CDROM(0x0,0x10,0x1000)",
    u"VenMedia(11111111-2222-3333-4444-555555555555)",
    u"\\EFI\\BOOT\\BOOTAA64.EFI",
    u"Media(11111111-2222-3333-4444-555555555555)",
    u"FvFile(11111111-2222-3333-4444-555555555555)",
    u"Fv(11111111-2222-3333-4444-555555555555)",
    u"Offset(0x0,0x1FF)",
    u"VirtualDisk(0x10000,0x1FFFF,0)",
    u"VirtualCD(0x10000,0x1FFFF,1)",
    u"PersistentVirtualDisk(0x10000,0x1FFFF,0)",
    u"PersistentVirtualCD(0x10000,0x1FFFF,0)",
    u"RamDisk(0x10000,0x1FFFF,0,11111111-2222-3333-4444-555555555555)",
    u"BBS(HD,Disk0,0x0)",
    u"BBS(0x80,Other,0x1)",
    u"Path(32,1,ABCD)",
    u"HardwarePath(99,01)",
    u"Msg(200,)",
    u"PciRoot(0x0)/Pci(0x2,0x0),PciRoot(0x0)/Pci(0x3,0x0)",
};

TEST_F(DevicePathText, EveryNodeKindRoundTrips) {
  // Each text must already be in the form the renderer writes, such as 0x1F with capital digits,
  // or it would not compare equal.
  for (const CHAR16 *text : kCanonical) EXPECT_EQ(RoundTrip(text), std::u16string(text));
}

TEST_F(DevicePathText, AlternativeInputsAndDisplayForms) {
  // Some nodes have a name of their own: PNP0A03 is a PCI root, so the general Acpi form comes
  // back as PciRoot. Decimal arguments come back in hex.
  EXPECT_EQ(RoundTrip(u"Acpi(PNP0A03,0)"), u"PciRoot(0x0)");
  EXPECT_EQ(RoundTrip(u"Pci(1,0)"), u"Pci(0x1,0x0)");
  // The display form drops detail, so its text is not meant to be parsed back into the same node.
  EXPECT_EQ(RoundTrip(u"Ata(Primary,Master,0x0)", TRUE), u"Ata(0x0)");
  EXPECT_EQ(RoundTrip(u"IPv4(192.168.0.1,TCP,Static,10.0.0.2)", TRUE), u"IPv4(192.168.0.1)");
  // The double colon stands for as many zero groups as are needed for eight: FE80::1 has two
  // groups, so six zeros are filled in.
  EXPECT_EQ(RoundTrip(u"IPv6(FE80::1,UDP,Static,::)"),
            u"IPv6(FE80:0:0:0:0:0:0:1,UDP,Static,0:0:0:0:0:0:0:0)");
  // The quotes belong to the text syntax only and are not stored in the node.
  EXPECT_EQ(RoundTrip(u"BBS(CDROM,\"My Disc\",0x0)"), u"BBS(CDROM,My Disc,0x0)");
  // The empty piece between two slashes adds no node.
  EXPECT_EQ(RoundTrip(u"PciRoot(0x0)//Pci(0x1,0x0)"), u"PciRoot(0x0)/Pci(0x1,0x0)");
}

TEST_F(DevicePathText, FilePathTextIsOneNode) {
  // Backslashes do not separate nodes, so the whole file path lands in a single one.
  EFI_DEVICE_PATH_PROTOCOL *path = ParseDevicePathText(u"\\EFI\\BOOT");
  ASSERT_NE(path, nullptr);
  auto *b = reinterpret_cast<UINT8 *>(path);
  EXPECT_EQ(b[0], 4);
  EXPECT_EQ(b[1], 4);
  // Nine characters and the null take 20 bytes after the 4-byte header; the length is stored low
  // byte first.
  EXPECT_EQ(b[2] | b[3] << 8, 4 + 20);  // ten characters with the null
  // The end node follows directly at offset 24, which makes the whole path 28 bytes, exactly the
  // bound passed below.
  EXPECT_EQ(b[24], 0x7F);
  EXPECT_EQ(b[25], 0xFF);
  EXPECT_EQ(DevicePathSizeBounded(path, 28), 28u);
  rt::Free(path);
}

TEST_F(DevicePathText, MalformedTextGivesNull) {
  // The cases include a number above 64 bits, an address part over 255, too few or too many
  // address groups, an odd count of hex digits, a network name of 34 characters where 32 is the
  // limit, and 13 arguments to Acpi.
  for (const CHAR16 *text : {u"Pci(0xZZ,0)", u"Pci(99999999999999999999,0)", u"VenHw(not-a-guid)",
                             u"IPv4(300.1.1.1)", u"IPv4(1.2.3)", u"MAC(12345,0)", u"Path(1,1,ABC)",
                             u"IPv6(1:2:3)", u"IPv6(1::2::3)", u"Wi-Fi(0123456789012345678901234567890123)",
                             u"Acpi(1,2,3,4,5,6,7,8,9,10,11,12,13)"}) {
    EFI_DEVICE_PATH_PROTOCOL *path = ParseDevicePathText(text);
    // A failure shows the length of the text, as a hint to which one was accepted.
    EXPECT_EQ(path, nullptr) << libtest::Str(text).size();
    rt::Free(path);
  }
  EXPECT_EQ(ParseDevicePathText(nullptr), nullptr);
  // Empty text is valid, unlike a null pointer: it gives a path with no nodes before its end.
  EXPECT_EQ(RoundTrip(u""), u"");  // the empty text is the end node alone
  EXPECT_EQ(RenderDevicePath(nullptr, FALSE, FALSE), nullptr);
}

TEST_F(DevicePathText, NodeLevelConversion) {
  // A single node goes both ways here, through the node functions instead of the path ones.
  EFI_DEVICE_PATH_PROTOCOL *node = ParseDeviceNodeText(u"Pci(0x1,0x2)");
  ASSERT_NE(node, nullptr);
  CHAR16 *text = RenderDeviceNode(node, FALSE, FALSE);
  EXPECT_EQ(libtest::Str(text), u"Pci(0x1,0x2)");
  rt::Free(text);
  rt::Free(node);
}

TEST_F(DevicePathText, MalformedBinaryNodesAreBounded) {
  const std::vector<UINT8> end = {0x7F, 0xFF, 4, 0};
  // Takes the node by value and adds the end node to that copy, so the only defect in the bytes is
  // the one under test.
  auto with = [&](std::vector<UINT8> node) {
    node.insert(node.end(), end.begin(), end.end());
    return node;
  };
  // Length below the header: the walk stops there.
  EXPECT_EQ(Render(with({1, 1, 2, 0})), u"");
  // A length of zero would never move the walk forward, so it has to end the walk.
  EXPECT_EQ(Render(with({1, 1, 0, 0})), u"");
  // Running past the buffer.
  EXPECT_EQ(Render({1, 1, 6, 0, 0}), u"");
  // The first node is whole, 6 bytes. The second claims 60 with only 4 left, so the text ends
  // after the first.
  EXPECT_EQ(Render({1, 1, 6, 0, 0, 1, 1, 1, 60, 0}), u"Pci(0x1,0x0)");
  // Too short for its kind: the generic form reads only what is there.
  EXPECT_EQ(Render(with({1, 1, 5, 0, 7})), u"HardwarePath(1,07)");
  // Type 3, subtype 12 is an IPv4 node, which needs far more than the 4 body bytes given, so they
  // are printed as plain hex.
  EXPECT_EQ(Render(with({3, 12, 8, 0, 1, 2, 3, 4})), u"Msg(12,01020304)");
  // With no body at all, the list of bytes after the subtype is empty.
  EXPECT_EQ(Render(with({2, 2, 4, 0})), u"AcpiPath(2,)");
  // Unterminated strings stay inside their node.
  EXPECT_EQ(Render(with({4, 4, 7, 0, u'A', 0, u'B'})), u"A");
  // The length is 4 + 12 + 3 = 19: three 4-byte ids, then "abc" without a null. The first string
  // ends with the node, and the two after it count as empty.
  EXPECT_EQ(Render(with({2, 2, 19, 0, 0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 'c'})),
            u"AcpiEx(PNP0A03,0x0,0x0,abc,,)");
  // Type 0x20 is no known kind, so type and subtype are printed in decimal and the body in hex.
  EXPECT_EQ(Render(with({0x20, 1, 6, 0, 0xAB, 0xCD})), u"Path(32,1,ABCD)");
  // A missing end node is fine with a bound.
  EXPECT_EQ(Render({1, 1, 6, 0, 0, 1}), u"Pci(0x1,0x0)");
  // Three bytes cannot hold even a 4-byte header, so the size is 0, although the node itself is a
  // proper end node.
  EXPECT_EQ(DevicePathSizeBounded(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(end.data()), 3), 0u);
}
}  // namespace
