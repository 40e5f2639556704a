// A firmware with the platform services of a test's machine, a scratch
// directory per test, and helpers to reach the installed protocols.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulator/core/firmware.h"
#include "emulator/platform_services.h"
#include "firmware/simple_file_system.h"

namespace emu::test {

class PlatformTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  // Brings the firmware up for m (virtual clock) and starts the platform.
  void Start(Machine m);
  // Stops the platform and the firmware (a later Start is a new boot).
  void Stop();
  // Scratch directory removed after the test.
  const std::string &Scratch() const { return scratch_; }
  std::string ScratchPath(const std::string &rel) const { return scratch_ + "/" + rel; }
  // Handles carrying protocol, in handle-database order.
  std::vector<EFI_HANDLE> Handles(EFI_GUID guid);
  // Root directory of the index-th file system (caller closes it).
  EFI_FILE_PROTOCOL *OpenRoot(size_t index = 0);

  EFI_BOOT_SERVICES *bs = nullptr;
  EFI_RUNTIME_SERVICES *rt = nullptr;
  bool up = false;

private:
  std::string scratch_;
};

// Host file helpers.
void WriteHostFile(const std::string &path, const std::string &bytes);
std::string ReadHostFile(const std::string &path);
bool HostExists(const std::string &path);

} // namespace emu::test
