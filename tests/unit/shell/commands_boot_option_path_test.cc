// addh's file path lists over the emulator's handle database: for the boot
// list the handle's own device path once a driver, parent or child relates
// it, an empty list without any, a refusal for a related handle without a
// path; for the driver list a loaded image's device and file joined, an
// empty list without a loaded image, a refusal for a handle with a path.
#include <gtest/gtest.h>

#include <vector>

#include "emulator/core/firmware.h"
#include "firmware/loaded_image.h"
#include "firmware/runtime/image.h"
#include "shell/commands/boot/boot_common.h"
#include "shell/services/guids.h"

namespace {
using Bytes = std::vector<UINT8>;

// PciRoot(0x0)/Pci(N,0x0) and the end node.
Bytes PciPath(UINT8 Device) {
  return {2, 1, 12, 0, 0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0, 1, 1, 6, 0, 0, Device, 0x7F, 0xFF, 4, 0};
}
// \a.efi and the end node.
const Bytes kFileNode = {4, 4, 18, 0, '\\', 0, 'a', 0, '.', 0, 'e', 0, 'f', 0, 'i', 0, 0, 0, 0x7F, 0xFF, 4, 0};
EFI_GUID kMarkerGuid = {0x1c4f6a10, 0x2b3d, 0x4e5f, {0x80, 0x91, 0xa2, 0xb3, 0xc4, 0xd5, 0xe6, 0xf7}};

class OptionPath : public ::testing::Test {
 protected:
  void SetUp() override {
    emu::ShutdownFirmware();
    emu::Machine m;
    m.VirtualClock = true;
    emu::FirmwareOptions o;
    o.FrontEnd = emu::ConsoleFrontEnd::Silent;
    ASSERT_EQ(emu::InitFirmware(m, o), EFI_SUCCESS);
    saved = {rt::gST, rt::gBS, rt::gRT, rt::gImageHandle};
    rt::gST = emu::SystemTable();
    rt::gBS = emu::BootServices();
    rt::gRT = emu::RuntimeServices();
    rt::gImageHandle = emu::FirmwareImageHandle();
  }
  void TearDown() override {
    rt::gST = saved.st;
    rt::gBS = saved.bs;
    rt::gRT = saved.rt;
    rt::gImageHandle = saved.image;
    emu::ShutdownFirmware();
  }
  EFI_HANDLE NewHandle(EFI_GUID *Guid, void *Interface) {
    EFI_HANDLE h = nullptr;
    EXPECT_EQ(rt::gBS->InstallProtocolInterface(&h, Guid, EFI_NATIVE_INTERFACE, Interface), EFI_SUCCESS);
    return h;
  }
  // The path addh builds for Handle, or the status when it fails.
  SHELL_STATUS Build(BOOLEAN Boot, EFI_HANDLE Handle, Bytes *Path) {
    uint64_t before = emu::OutstandingFor(nullptr).PoolBlocks;
    SHELL_STATUS status;
    {
      OwnedPool<UINT8> built;
      UINTN size = 99;
      status = BuildHandleOptionPath(Boot, Handle, 1, &built, &size);
      Path->assign(built.get(), built.get() + (built ? size : 0));
      if (status == SHELL_SUCCESS && !built) EXPECT_EQ(size, 0u);
    }
    EXPECT_EQ(emu::OutstandingFor(nullptr).PoolBlocks, before) << "pool blocks leaked";
    return status;
  }
  struct {
    EFI_SYSTEM_TABLE *st;
    EFI_BOOT_SERVICES *bs;
    EFI_RUNTIME_SERVICES *rt;
    EFI_HANDLE image;
  } saved{};
};

TEST_F(OptionPath, BootListTakesTheDevicePathOfARelatedHandle) {
  Bytes pci2 = PciPath(2), pci3 = PciPath(3);
  EFI_HANDLE driver = NewHandle(&kMarkerGuid, nullptr);
  EFI_HANDLE managed = NewHandle(&gDevicePathGuid, pci2.data());
  EFI_HANDLE child = NewHandle(&gDevicePathGuid, pci3.data());
  EFI_HANDLE lonely = NewHandle(&gDevicePathGuid, pci3.data());
  EFI_HANDLE noPath = NewHandle(&kMarkerGuid, nullptr);
  void *iface = nullptr;
  ASSERT_EQ(rt::gBS->OpenProtocol(managed, &gDevicePathGuid, &iface, driver, managed, EFI_OPEN_PROTOCOL_BY_DRIVER),
            EFI_SUCCESS);
  ASSERT_EQ(rt::gBS->OpenProtocol(managed, &gDevicePathGuid, &iface, driver, child,
                                  EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER),
            EFI_SUCCESS);
  ASSERT_EQ(rt::gBS->OpenProtocol(noPath, &kMarkerGuid, &iface, driver, noPath, EFI_OPEN_PROTOCOL_BY_DRIVER),
            EFI_SUCCESS);
  Bytes path;
  EXPECT_EQ(Build(TRUE, managed, &path), SHELL_SUCCESS);  // a driver manages it (and it has a child)
  EXPECT_EQ(path, pci2);
  EXPECT_EQ(Build(TRUE, child, &path), SHELL_SUCCESS);  // its parent is managed
  EXPECT_EQ(path, pci3);
  EXPECT_EQ(Build(TRUE, lonely, &path), SHELL_SUCCESS);  // no relation: an empty list
  EXPECT_TRUE(path.empty());
  EXPECT_EQ(Build(TRUE, noPath, &path), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Build(TRUE, nullptr, &path), SHELL_INVALID_PARAMETER);  // no such handle
}

TEST_F(OptionPath, DriverListJoinsTheLoadedImagesDeviceAndFile) {
  Bytes pci2 = PciPath(2);
  EFI_HANDLE device = NewHandle(&gDevicePathGuid, pci2.data());
  EFI_LOADED_IMAGE_PROTOCOL loaded{};
  loaded.DeviceHandle = device;
  loaded.FilePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(const_cast<UINT8 *>(kFileNode.data()));
  EFI_HANDLE image = NewHandle(&gLoadedImageGuid, &loaded);
  EFI_LOADED_IMAGE_PROTOCOL nowhere{};
  EFI_HANDLE imageWithoutDevice = NewHandle(&gLoadedImageGuid, &nowhere);
  EFI_HANDLE plain = NewHandle(&kMarkerGuid, nullptr);
  Bytes path;
  ASSERT_EQ(Build(FALSE, image, &path), SHELL_SUCCESS);
  Bytes want(pci2.begin(), pci2.end() - 4);
  want.insert(want.end(), kFileNode.begin(), kFileNode.end());
  EXPECT_EQ(path, want);
  EXPECT_EQ(Build(FALSE, imageWithoutDevice, &path), SHELL_SUCCESS);
  EXPECT_TRUE(path.empty());
  EXPECT_EQ(Build(FALSE, plain, &path), SHELL_SUCCESS);  // no loaded image: an empty list
  EXPECT_TRUE(path.empty());
  EXPECT_EQ(Build(FALSE, device, &path), SHELL_INVALID_PARAMETER);  // a device, not an image
}
}  // namespace
