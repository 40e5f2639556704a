// The FAT driver in the platform: connecting the handles of [disk] images
// gives a simple file system to each partition holding FAT (and to an
// unpartitioned FAT disk), none to a partitioned disk itself or to a
// partition without FAT; a read-only disk gives a read-only volume; the
// driver's names; disconnecting and stopping with files still open.
#include <unistd.h>

#include <cstring>

#include "firmware/block_io.h"
#include "firmware/component_name.h"
#include "firmware/driver_binding.h"
#include "platform_fixture.h"

namespace emu::test {
namespace {

EFI_GUID gSfs = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID;
EFI_GUID gBlockIo = EFI_BLOCK_IO_PROTOCOL_GUID;
EFI_GUID gBinding = EFI_DRIVER_BINDING_PROTOCOL_GUID;
EFI_GUID gName2 = EFI_COMPONENT_NAME2_PROTOCOL_GUID;
EFI_GUID gFsInfo = EFI_FILE_SYSTEM_INFO_ID;

class FatDriverTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    if (access("/usr/sbin/mkfs.fat", X_OK) != 0 && access("/sbin/mkfs.fat", X_OK) != 0) GTEST_SKIP() << "no mkfs.fat";
  }
  // A FAT12 file system of kib KiB labelled label, with HELLO.TXT.
  std::string Fat(const std::string &label, unsigned kib) {
    std::string img = ScratchPath("part.img");
    std::string cmd = "cd '" + Scratch() + "' && rm -f part.img && truncate -s " + std::to_string(kib) +
                      "K part.img && PATH=$PATH:/usr/sbin:/sbin mkfs.fat --invariant -F 12 -n " + label +
                      " part.img >/dev/null && printf hi >h && MTOOLS_SKIP_CHECK=1 mcopy -i part.img h ::HELLO.TXT";
    EXPECT_EQ(system(cmd.c_str()), 0);
    return ReadHostFile(img);
  }
  // An MBR disk with the partitions at 1 MiB, one after the other.
  static std::string Mbr(const std::vector<std::string> &parts) {
    std::string d(2048 * 512, '\0');
    uint32_t lba = 2048;
    for (size_t i = 0; i < parts.size(); ++i) {
      size_t e = 446 + 16 * i;
      uint32_t n = uint32_t(parts[i].size() / 512);
      d[e + 4] = 0x0E;
      memcpy(&d[e + 8], &lba, 4);
      memcpy(&d[e + 12], &n, 4);
      d += parts[i];
      lba += n;
    }
    d[510] = char(0x55);
    d[511] = char(0xAA);
    return d;
  }
  void Boot(const std::vector<std::pair<std::string, bool>> &disks) {
    Machine m;
    m.VariableStoreFile = ScratchPath("vars");
    for (size_t i = 0; i < disks.size(); ++i) {
      DiskDesc d;
      d.ImageFile = ScratchPath("disk" + std::to_string(i) + ".img");
      WriteHostFile(d.ImageFile, disks[i].first);
      d.ReadOnly = disks[i].second;
      m.Disks.push_back(d);
    }
    Start(m);
    for (EFI_HANDLE h : Handles(gBlockIo)) bs->ConnectController(h, nullptr, nullptr, TRUE);
  }
  std::u16string Label(size_t index, bool *readOnly = nullptr) {
    EFI_FILE_PROTOCOL *root = OpenRoot(index);
    if (!root) return u"?";
    uint8_t buf[256];
    UINTN size = sizeof buf;
    std::u16string label = u"?";
    if (root->GetInfo(root, &gFsInfo, &size, buf) == EFI_SUCCESS) {
      auto *info = reinterpret_cast<EFI_FILE_SYSTEM_INFO *>(buf);
      label = reinterpret_cast<const char16_t *>(info->VolumeLabel);
      if (readOnly) *readOnly = info->ReadOnly;
    }
    root->Close(root);
    return label;
  }
};

TEST_F(FatDriverTest, FatPartitionsAndUnpartitionedDisksBecomeVolumes) {
  std::string zeros(1024 * 1024, '\0');
  Boot({{Mbr({Fat("FIRST", 2048), zeros, Fat("THIRD", 2048)}), false}, {Fat("WHOLE", 2048), true}});
  std::vector<EFI_HANDLE> volumes = Handles(gSfs);
  ASSERT_EQ(volumes.size(), 3u);
  for (EFI_HANDLE h : volumes) {
    void *p = nullptr;
    ASSERT_EQ(bs->HandleProtocol(h, &gBlockIo, &p), EFI_SUCCESS) << "a volume sits on its block device";
  }
  bool ro = true;
  EXPECT_EQ(Label(0, &ro), u"FIRST");
  EXPECT_FALSE(ro);
  EXPECT_EQ(Label(1), u"THIRD");
  EXPECT_EQ(Label(2, &ro), u"WHOLE");
  EXPECT_TRUE(ro);
  // Its file can be read; the read-only volume refuses to create one.
  EFI_FILE_PROTOCOL *root = OpenRoot(2), *f = nullptr;
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->Open(root, &f, const_cast<CHAR16 *>(u"hello.txt"), EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
  char buf[8] = {};
  UINTN n = sizeof buf;
  EXPECT_EQ(f->Read(f, &n, buf), EFI_SUCCESS);
  EXPECT_EQ(std::string(buf, n), "hi");
  f->Close(f);
  EXPECT_EQ(root->Open(root, &f, const_cast<CHAR16 *>(u"new"), EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE |
                       EFI_FILE_MODE_CREATE, 0), EFI_WRITE_PROTECTED);
  root->Close(root);
}

TEST_F(FatDriverTest, DriverNamesDisconnectAndStopWithOpenFiles) {
  Boot({{Mbr({Fat("VOL", 2048)}), false}});
  std::vector<EFI_HANDLE> drivers = Handles(gBinding);
  ASSERT_EQ(drivers.size(), 1u);
  EFI_COMPONENT_NAME2_PROTOCOL *name = nullptr;
  ASSERT_EQ(bs->HandleProtocol(drivers[0], &gName2, reinterpret_cast<void **>(&name)), EFI_SUCCESS);
  CHAR16 *text = nullptr;
  ASSERT_EQ(name->GetDriverName(name, const_cast<CHAR8 *>("en"), &text), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(text)), u"FAT File System Driver");
  std::vector<EFI_HANDLE> volumes = Handles(gSfs);
  ASSERT_EQ(volumes.size(), 1u);
  EFI_FILE_PROTOCOL *root = OpenRoot(0);
  ASSERT_NE(root, nullptr);
  // Disconnected with a file open (it is closed); connected again, it serves.
  ASSERT_EQ(bs->DisconnectController(volumes[0], nullptr, nullptr), EFI_SUCCESS);
  EXPECT_TRUE(Handles(gSfs).empty());
  EFI_FILE_PROTOCOL *f = nullptr;
  ASSERT_EQ(bs->ConnectController(volumes[0], nullptr, nullptr, TRUE), EFI_SUCCESS);
  root = OpenRoot(0);
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->Open(root, &f, const_cast<CHAR16 *>(u"hello.txt"), EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
  Stop();  // with both still open
}

} // namespace
} // namespace emu::test
