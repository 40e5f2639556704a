// The firmware device: image descriptors with the size protocol of
// GetImageInfo, GetImage, and the adapter information blocks; every
// returned buffer is the caller's.
#include "emulator/firmware_mgmt/firmware_device.h"
#include "platform_fixture.h"

namespace emu::test {
namespace {

// Checks what the device hands out through its two protocols and that the caller can free it.
// SetUp starts a machine, fetches both interfaces from one handle and then counts the outstanding
// pool blocks; TearDown counts again and expects the same number. A test therefore has to free the
// buffers it receives, and a block left behind by a refused call fails the test even when no
// pointer to it came back.
class FirmwareDeviceTest : public PlatformTest {
protected:
  void SetUp() override {
    PlatformTest::SetUp();
    Machine m;
    m.VariableStoreFile = ScratchPath("store.vars");
    Start(m);
    EFI_GUID f = EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GUID, a = EFI_ADAPTER_INFORMATION_PROTOCOL_GUID;
    ASSERT_EQ(bs->HandleProtocol(FirmwareDeviceHandle(), &f, reinterpret_cast<void **>(&fmp)), EFI_SUCCESS);
    ASSERT_EQ(bs->HandleProtocol(FirmwareDeviceHandle(), &a, reinterpret_cast<void **>(&aip)), EFI_SUCCESS);
    // Counted after Start and the HandleProtocol calls, so that blocks they leave allocated belong
    // to the baseline.
    before = OutstandingFor(nullptr);
  }
  void TearDown() override {
    LeakSummary after = OutstandingFor(nullptr);
    // EXPECT and not ASSERT: a fatal failure would return here and skip PlatformTest::TearDown.
    EXPECT_EQ(after.PoolBlocks, before.PoolBlocks) << "a buffer was not given to the caller to free";
    PlatformTest::TearDown();
  }
  EFI_FIRMWARE_MANAGEMENT_PROTOCOL *fmp = nullptr;
  EFI_ADAPTER_INFORMATION_PROTOCOL *aip = nullptr;
  LeakSummary before;
};

TEST_F(FirmwareDeviceTest, ImageInfo) {
  UINTN size = 0;
  UINT32 version = 0, package = 0;
  UINT8 count = 0;
  UINTN descSize = 0;
  CHAR16 *packageName = nullptr;
  // Size 0 and no array ask for the size needed. The second call overwrites packageName, so a name
  // allocated already here would be lost and counted in TearDown.
  ASSERT_EQ(fmp->GetImageInfo(fmp, &size, nullptr, &version, &count, &descSize, &package, &packageName),
            EFI_BUFFER_TOO_SMALL);
  ASSERT_EQ(size, 2 * sizeof(EFI_FIRMWARE_IMAGE_DESCRIPTOR));
  std::vector<EFI_FIRMWARE_IMAGE_DESCRIPTOR> d(2);
  ASSERT_EQ(fmp->GetImageInfo(fmp, &size, d.data(), &version, &count, &descSize, &package, &packageName),
            EFI_SUCCESS);
  EXPECT_EQ(version, 4u);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(descSize, sizeof(EFI_FIRMWARE_IMAGE_DESCRIPTOR));
  EXPECT_EQ(d[0].ImageIndex, 1);
  EXPECT_EQ(d[1].ImageIndex, 2);
  EXPECT_EQ(Ucs2ToUtf8(d[0].ImageIdName), "System Firmware");
  EXPECT_EQ(Ucs2ToUtf8(d[1].VersionName), "2.3");
  EXPECT_EQ(Ucs2ToUtf8(packageName), "Verdant Emulator firmware package");
  for (auto &x : d) {
    bs->FreePool(x.ImageIdName);
    bs->FreePool(x.VersionName);
  }
  bs->FreePool(packageName);
  EXPECT_EQ(fmp->GetImageInfo(fmp, nullptr, d.data(), &version, &count, &descSize, &package, &packageName),
            EFI_INVALID_PARAMETER);
}

TEST_F(FirmwareDeviceTest, GetImage) {
  UINTN size = 0;
  ASSERT_EQ(fmp->GetImage(fmp, 1, nullptr, &size), EFI_BUFFER_TOO_SMALL);
  std::vector<uint8_t> image(size);
  ASSERT_EQ(fmp->GetImage(fmp, 1, image.data(), &size), EFI_SUCCESS);
  // In a firmware volume header the signature follows the zero vector (16 bytes), the file system
  // GUID (16) and the volume length (8): 16 + 16 + 8 = 40.
  EXPECT_EQ(memcmp(image.data() + 40, "_FVH", 4), 0);
  // Index 2 is described by GetImageInfo but cannot be read, hence EFI_UNSUPPORTED; 0 and 3 lie
  // outside 1..2 and are invalid parameters.
  EXPECT_EQ(fmp->GetImage(fmp, 2, image.data(), &size), EFI_UNSUPPORTED);
  EXPECT_EQ(fmp->GetImage(fmp, 0, image.data(), &size), EFI_INVALID_PARAMETER);
  EXPECT_EQ(fmp->GetImage(fmp, 3, image.data(), &size), EFI_INVALID_PARAMETER);
  EXPECT_EQ(fmp->SetImage(fmp, 1, image.data(), size, nullptr, nullptr, nullptr), EFI_UNSUPPORTED);
}

TEST_F(FirmwareDeviceTest, AdapterInformation) {
  EFI_GUID *types = nullptr;
  UINTN count = 0;
  ASSERT_EQ(aip->GetSupportedTypes(aip, &types, &count), EFI_SUCCESS);
  ASSERT_EQ(count, 2u);
  EFI_GUID media = EFI_ADAPTER_INFO_MEDIA_STATE_GUID, boot = EFI_ADAPTER_INFO_NETWORK_BOOT_GUID;
  EXPECT_TRUE(types[0] == media);
  EXPECT_TRUE(types[1] == boot);
  bs->FreePool(types);
  void *block = nullptr;
  UINTN size = 0;
  ASSERT_EQ(aip->GetInformation(aip, &media, &block, &size), EFI_SUCCESS);
  EXPECT_EQ(size, sizeof(EFI_ADAPTER_INFO_MEDIA_STATE));
  EXPECT_EQ(static_cast<EFI_ADAPTER_INFO_MEDIA_STATE *>(block)->MediaState, EFI_SUCCESS);
  bs->FreePool(block);
  ASSERT_EQ(aip->GetInformation(aip, &boot, &block, &size), EFI_SUCCESS);
  EXPECT_TRUE(static_cast<EFI_ADAPTER_INFO_NETWORK_BOOT *>(block)->iSsciIpv4BootCapablity);
  bs->FreePool(block);
  EFI_GUID other = EFI_ADAPTER_INFO_SAN_MAC_ADDRESS_GUID;
  EXPECT_EQ(aip->GetInformation(aip, &other, &block, &size), EFI_UNSUPPORTED);
  EFI_ADAPTER_INFO_MEDIA_STATE state{EFI_NO_MEDIA};
  // The type matters before the write is refused: a known type is write protected, an unknown one
  // unsupported.
  EXPECT_EQ(aip->SetInformation(aip, &media, &state, sizeof state), EFI_WRITE_PROTECTED);
  EXPECT_EQ(aip->SetInformation(aip, &other, &state, sizeof state), EFI_UNSUPPORTED);
}

}  // namespace
}  // namespace emu::test
