// Consistent mapping names built from device paths: the hardware-identity
// index, the letter/digit tail and the media prefix.
#include <cstring>
#include <vector>

#include "firmware/device_path.h"
#include "firmware/runtime/image.h"
#include "lib_fixture.h"
#include "shell/services/mapping.h"

namespace {

// Builds binary device paths node by node and checks the mapping names derived from them.
// PathBuilder collects the raw bytes of a path through chained calls, and Done closes it with an
// end node. NameOf in the fixture turns the hardware paths into a sorted table of identities, asks
// for the device's name against it and frees what was allocated. The index in a name is the place
// of the device's hardware in that table, so the paths passed as Hardware decide it.
struct PathBuilder {
  std::vector<UINT8> Bytes;
  // The length covers the four header bytes as well and is stored low byte first: a PCI body of 2
  // bytes gives 6, 0.
  PathBuilder &Node(UINT8 Type, UINT8 SubType, std::vector<UINT8> Body) {
    UINTN Length = 4 + Body.size();
    Bytes.insert(Bytes.end(), {Type, SubType, UINT8(Length & 0xFF), UINT8(Length >> 8)});
    Bytes.insert(Bytes.end(), Body.begin(), Body.end());
    return *this;
  }
  PathBuilder &PciRoot() { return Node(ACPI_DEVICE_PATH, ACPI_DP, {0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0}); }
  // The function comes before the device in the node, so the fixed 0 is the function.
  PathBuilder &Pci(UINT8 Device) { return Node(HARDWARE_DEVICE_PATH, HW_PCI_DP, {0, Device}); }
  PathBuilder &Sata(UINT16 Port, UINT16 Multiplier, UINT16 Lun) {
    return Node(MESSAGING_DEVICE_PATH, MSG_SATA_DP,
                {UINT8(Port), UINT8(Port >> 8), UINT8(Multiplier), UINT8(Multiplier >> 8), UINT8(Lun),
                 UINT8(Lun >> 8)});
  }
  PathBuilder &Scsi(UINT16 Pun, UINT16 Lun) {
    return Node(MESSAGING_DEVICE_PATH, MSG_SCSI_DP, {UINT8(Pun), UINT8(Pun >> 8), UINT8(Lun), UINT8(Lun >> 8)});
  }
  PathBuilder &HardDrive(UINT32 Partition) {
    // The partition number fills the first four bytes; start, size and signature stay zero.
    std::vector<UINT8> body(38, 0);
    std::memcpy(body.data(), &Partition, 4);
    body[36] = 2;  // GPT
    body[37] = 2;  // GUID signature
    return Node(MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, body);
  }
  PathBuilder &CdRom(UINT32 Entry) {
    std::vector<UINT8> body(20, 0);
    std::memcpy(body.data(), &Entry, 4);
    return Node(MEDIA_DEVICE_PATH, MEDIA_CDROM_DP, body);
  }
  EFI_DEVICE_PATH_PROTOCOL *Done() {
    Bytes.insert(Bytes.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
    return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Bytes.data());
  }
};

class ConsistentNameTest : public libtest::LibTest {
 protected:
  std::u16string NameOf(EFI_DEVICE_PATH_PROTOCOL *Device, std::vector<EFI_DEVICE_PATH_PROTOCOL *> Hardware) {
    // The table as BuildConsistentMappingTable leaves it: sorted, null-ended.
    std::vector<EFI_DEVICE_PATH_PROTOCOL *> table;
    for (auto *h : Hardware) table.push_back(GetHardwareIdentityPath(h));
    std::sort(table.begin(), table.end(), [](auto *a, auto *b) { return CompareDevicePathText(a, b) < 0; });
    table.push_back(nullptr);
    // The table has no count, so the null pushed last marks its end.
    CHAR16 *name = GetConsistentMappingName(Device, table.data());
    std::u16string result = name ? std::u16string(name) : u"<none>";
    rt::Free(name);
    for (auto *t : table) rt::Free(t);
    return result;
  }
};

TEST_F(ConsistentNameTest, ExamplesOfTheNamingRules) {
  PathBuilder sata, scsi, cd, other, lone;
  sata.PciRoot().Pci(1).Sata(0, 0xFFFF, 0).HardDrive(1);
  scsi.PciRoot().Pci(2).Scsi(2, 0).HardDrive(3);
  cd.PciRoot().Pci(1).Sata(1, 0, 0).CdRom(27);
  other.PciRoot().Pci(0);
  lone.PciRoot().Pci(7).Sata(0, 0, 0);
  // Index 0, then values that alternate between letters and digits: port 0 is a, multiplier 0xFFFF
  // is 65535, LUN 0 is a, partition 1 is 1.
  EXPECT_EQ(NameOf(sata.Done(), {sata.Done()}), u"HD0a65535a1:");
  // Pci(0) sorts before Pci(2), so the index is 1. Target 2 is c, LUN 0 is 0 and partition 3, in a
  // letter place, is d.
  EXPECT_EQ(NameOf(scsi.Done(), {other.Done(), scsi.Done()}), u"HD1c0d:");
  // A CD-ROM node sets the CD prefix; its entry is the fourth value (digits).
  EXPECT_EQ(NameOf(cd.Done(), {cd.Done()}), u"CD0b0a27:");
  // Base 25 in letter mode: 27 is "bc".
  PathBuilder big;
  // 27 = 1 * 25 + 2, hence b followed by c.
  big.PciRoot().Pci(3).Scsi(27, 0).HardDrive(1);
  EXPECT_EQ(NameOf(big.Done(), {big.Done()}), u"HD0bc0b:");
  // No media node: the F prefix.
  EXPECT_EQ(NameOf(lone.Done(), {lone.Done()}), u"F0a0a:");
  // A device whose hardware is not in the table gets no name.
  EXPECT_EQ(NameOf(lone.Done(), {other.Done()}), u"<none>");
}

TEST_F(ConsistentNameTest, HardwareIdentityKeepsHardwareAndAcpiNodes) {
  PathBuilder full, hardware;
  full.PciRoot().Pci(1).Sata(0, 0, 0).HardDrive(1);
  hardware.PciRoot().Pci(1);
  EFI_DEVICE_PATH_PROTOCOL *identity = GetHardwareIdentityPath(full.Done());
  ASSERT_NE(identity, nullptr);
  // The SATA and partition nodes are gone, so two partitions of one disk share an identity.
  EXPECT_EQ(CompareDevicePathText(identity, hardware.Done()), 0);
  rt::Free(identity);
}

}  // namespace
