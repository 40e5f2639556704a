// Platform test fixture.
#include "platform_fixture.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace emu::test {

// Gives each test a scratch directory and a firmware of its own. Start brings up the firmware and
// then the platform services, Stop takes them down in reverse, and Start calls Stop first, so a
// test can boot repeatedly over one directory. Handles and OpenRoot need a started firmware.
void PlatformTest::SetUp() {
  char tmpl[] = "/tmp/platform-test-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  scratch_ = tmpl;
}

void PlatformTest::TearDown() {
  // Stopped first, so the platform is down before its files are deleted.
  Stop();
  std::string cmd = "rm -rf '" + scratch_ + "'";
  if (system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << scratch_;
}

void PlatformTest::Start(Machine m) {
  Stop();
  m.VirtualClock = true;
  FirmwareOptions o;
  o.FrontEnd = ConsoleFrontEnd::Silent;
  ASSERT_EQ(InitFirmware(m, o), EFI_SUCCESS);
  // Set before the services start, so Stop still shuts the firmware down if they fail.
  up = true;
  bs = BootServices();
  rt = RuntimeServices();
  ASSERT_EQ(StartPlatformServices(m), EFI_SUCCESS);
}

void PlatformTest::Stop() {
  if (!up) return;
  StopPlatformServices();
  ShutdownFirmware();
  up = false;
}

std::vector<EFI_HANDLE> PlatformTest::Handles(EFI_GUID guid) {
  UINTN n = 0;
  EFI_HANDLE *h = nullptr;
  std::vector<EFI_HANDLE> out;
  if (bs->LocateHandleBuffer(ByProtocol, &guid, nullptr, &n, &h) == EFI_SUCCESS) {
    out.assign(h, h + n);
    bs->FreePool(h);
  }
  return out;
}

EFI_FILE_PROTOCOL *PlatformTest::OpenRoot(size_t index) {
  EFI_GUID sfsGuid = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID;
  std::vector<EFI_HANDLE> hs = Handles(sfsGuid);
  // Also covers a failed lookup, which yields an empty list.
  if (index >= hs.size()) return nullptr;
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *sfs = nullptr;
  if (bs->HandleProtocol(hs[index], &sfsGuid, reinterpret_cast<void **>(&sfs)) != EFI_SUCCESS) return nullptr;
  EFI_FILE_PROTOCOL *root = nullptr;
  if (sfs->OpenVolume(sfs, &root) != EFI_SUCCESS) return nullptr;
  return root;
}

void WriteHostFile(const std::string &path, const std::string &bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}

std::string ReadHostFile(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool HostExists(const std::string &path) {
  struct stat st;
  // lstat does not follow links, so a dangling link counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

} // namespace emu::test
