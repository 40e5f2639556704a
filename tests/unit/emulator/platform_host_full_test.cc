// Writes the host file system cannot hold: Volume Full, and the file as it
// was. The host's limit here is the process's file size limit, which holds
// for root as for anyone.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform_fixture.h"

namespace emu::test {
namespace {

class HostFullTest : public PlatformTest {
protected:
  void SetUp() override {
    PlatformTest::SetUp();
    mkdir(ScratchPath("vol").c_str(), 0755);
    WriteHostFile(ScratchPath("vol/data.bin"), "0123456789");
    Machine m;
    m.VariableStoreFile = ScratchPath("vars");
    VolumeDesc d;
    d.HostDir = ScratchPath("vol");
    m.Volumes.push_back(d);
    Start(m);
    root = OpenRoot(0);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->Open(root, &file, const_cast<CHAR16 *>(u"data.bin"), EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0),
              EFI_SUCCESS);
  }
  void TearDown() override {
    if (file) file->Close(file);
    if (root) root->Close(root);
    PlatformTest::TearDown();
  }
  // Runs call with the host refusing file bytes past limit.
  template <typename Call> void WithFileSizeLimit(rlim_t limit, Call call) {
    struct rlimit saved, small;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    small = saved;
    small.rlim_cur = limit;
    void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    call();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
  }
  EFI_FILE_PROTOCOL *root = nullptr;
  EFI_FILE_PROTOCOL *file = nullptr;
};

TEST_F(HostFullTest, AWriteThatOverwritesAndGrowsChangesNothing) {
  ASSERT_EQ(file->SetPosition(file, 5), EFI_SUCCESS);
  UINTN n = 10, fits = 2;
  EFI_STATUS tooBig = EFI_SUCCESS, fitting = EFI_SUCCESS;
  WithFileSizeLimit(12, [&] {
    tooBig = file->Write(file, &n, const_cast<char *>("abcdefghij"));  // 5 bytes over the file, 5 past it
    fitting = file->Write(file, &fits, const_cast<char *>("AB"));
  });
  EXPECT_EQ(tooBig, EFI_VOLUME_FULL);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(fitting, EFI_SUCCESS);
  UINT64 position = 0;
  EXPECT_EQ(file->GetPosition(file, &position), EFI_SUCCESS);
  EXPECT_EQ(position, 7u);
  EXPECT_EQ(ReadHostFile(ScratchPath("vol/data.bin")), "01234AB789");
}

TEST_F(HostFullTest, AFileGrownBySetInfoHoldsItsBlocks) {
  EFI_GUID infoId = EFI_FILE_INFO_ID;
  UINTN size = 0;
  ASSERT_EQ(file->GetInfo(file, &infoId, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  std::vector<uint8_t> info(size);
  ASSERT_EQ(file->GetInfo(file, &infoId, &size, info.data()), EFI_SUCCESS);
  UINT64 grown = 64 * 1024;
  memcpy(info.data() + offsetof(EFI_FILE_INFO, FileSize), &grown, 8);
  EFI_STATUS tooBig = EFI_SUCCESS;
  WithFileSizeLimit(4096, [&] { tooBig = file->SetInfo(file, &infoId, info.size(), info.data()); });
  EXPECT_EQ(tooBig, EFI_VOLUME_FULL);
  ASSERT_EQ(file->SetInfo(file, &infoId, info.size(), info.data()), EFI_SUCCESS);
  struct stat st;
  ASSERT_EQ(stat(ScratchPath("vol/data.bin").c_str(), &st), 0);
  EXPECT_EQ(uint64_t(st.st_size), grown);
  // Allocated, not a hole, where the host file system can allocate.
  int probe = open(ScratchPath("probe").c_str(), O_RDWR | O_CREAT, 0644);
  bool allocates = probe >= 0 && fallocate(probe, 0, 0, 4096) == 0;
  if (probe >= 0) close(probe);
  if (allocates) EXPECT_GE(uint64_t(st.st_blocks) * 512, grown);
}

} // namespace
} // namespace emu::test
