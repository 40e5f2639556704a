// ExecuteImage over a double of the image services: each allocation it makes
// fails in turn, and every way out unloads an image that did not start and
// frees what it took; the image that starts sees its arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/loaded_image.h"
#include "firmware/runtime/image.h"
#include "shell/core/dispatch.h"
#include "shell/core/line_scratch.h"
#include "shell/core/shell_state.h"
#include "unit/common/pool_fixture.h"

namespace {
struct Images {
  int Loads = 0, Unloads = 0, Starts = 0, Installs = 0, Uninstalls = 0;
  EFI_MEMORY_TYPE CodeType = EfiLoaderCode;
  EFI_LOADED_IMAGE_PROTOCOL Loaded{};
  EFI_SHELL_PARAMETERS_PROTOCOL *Parameters = nullptr;
  std::vector<std::u16string> Argv;
  std::u16string Options;
};
Images *gImages;
char gHandle;

EFI_STATUS EFIAPI LoadImage(BOOLEAN, EFI_HANDLE, EFI_DEVICE_PATH_PROTOCOL *, VOID *, UINTN, EFI_HANDLE *Image) {
  ++gImages->Loads;
  *Image = &gHandle;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI HandleProtocol(EFI_HANDLE, EFI_GUID *, VOID **Interface) {
  gImages->Loaded.ImageCodeType = gImages->CodeType;
  *Interface = &gImages->Loaded;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI Install(EFI_HANDLE *, EFI_GUID *, EFI_INTERFACE_TYPE, VOID *Interface) {
  ++gImages->Installs;
  gImages->Parameters = static_cast<EFI_SHELL_PARAMETERS_PROTOCOL *>(Interface);
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI Uninstall(EFI_HANDLE, EFI_GUID *, VOID *) {
  ++gImages->Uninstalls;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI StartImage(EFI_HANDLE, UINTN *, CHAR16 **) {
  ++gImages->Starts;
  gImages->Argv.clear();
  for (UINTN i = 0; i < gImages->Parameters->Argc; ++i) gImages->Argv.push_back(gImages->Parameters->Argv[i]);
  gImages->Options = static_cast<const CHAR16 *>(gImages->Loaded.LoadOptions);
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI UnloadImage(EFI_HANDLE) {
  ++gImages->Unloads;
  return EFI_SUCCESS;
}

class ExecuteImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gImages = &images;
    saved = rt::gBS;
    savedState = ShellState;
    ShellState = ShellStateRecord{};
    bs = *pool_fixture::Table();
    bs.LoadImage = LoadImage;
    bs.HandleProtocol = HandleProtocol;
    bs.InstallProtocolInterface = Install;
    bs.UninstallProtocolInterface = Uninstall;
    bs.StartImage = StartImage;
    bs.UnloadImage = UnloadImage;
  }
  void TearDown() override {
    ShellState = savedState;
    rt::gBS = saved;
    gImages = nullptr;
  }
  Images images;
  EFI_BOOT_SERVICES bs{};
  EFI_BOOT_SERVICES *saved = nullptr;
  ShellStateRecord savedState{};
  EFI_DEVICE_PATH_PROTOCOL path{END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {4, 0}};
};

TEST_F(ExecuteImageTest, EveryFailedAllocationUnloadsAndFrees) {
  EFI_HANDLE parent = &gHandle;
  bool reachedEnd = false;
  for (long k = 0; !reachedEnd && k < 32; ++k) {
    images = Images{};
    pool_fixture::Scope pool;
    rt::gBS = &bs;
    pool.FailAfter(k);
    EFI_STATUS started = EFI_NOT_STARTED;
    EFI_STATUS status = ExecuteImage(&parent, &path, u"app.efi one \"two three\" # note", nullptr, &started);
    reachedEnd = pool_fixture::Pool().FailAt >= 0;
    pool_fixture::Pool().FailAt = -1;
    if (EFI_ERROR(status)) {
      EXPECT_EQ(status, EFI_OUT_OF_RESOURCES) << "allocation " << k;
      EXPECT_EQ(images.Starts, 0) << "allocation " << k;
      EXPECT_EQ(images.Unloads, images.Loads) << "allocation " << k;
    } else {
      EXPECT_EQ(images.Starts, 1);
      EXPECT_EQ(images.Unloads, 0) << "StartImage ended it";
      EXPECT_EQ(images.Uninstalls, images.Installs);
      EXPECT_EQ(started, EFI_SUCCESS);
      EXPECT_EQ(images.Argv, (std::vector<std::u16string>{u"app.efi", u"one", u"two three", u"#", u"note"}));
      EXPECT_EQ(images.Options, u"app.efi one \"two three\" # note");
    }
    FreeLineScratch();
    EXPECT_EQ(pool.Leaked(), 0) << "allocation " << k;
  }
  EXPECT_TRUE(reachedEnd);
}

TEST_F(ExecuteImageTest, ADriverImageIsUnloadedWithoutRunning) {
  EFI_HANDLE parent = &gHandle;
  pool_fixture::Scope pool;
  rt::gBS = &bs;
  images.CodeType = EfiBootServicesCode;
  EFI_STATUS started = EFI_SUCCESS;
  EXPECT_EQ(ExecuteImage(&parent, &path, u"drv.efi", nullptr, &started), EFI_SUCCESS);
  EXPECT_EQ(started, EFI_UNSUPPORTED);
  EXPECT_EQ(images.Starts, 0);
  EXPECT_EQ(images.Unloads, 1);
  EXPECT_EQ(pool.Leaked(), 0);
}
}  // namespace
