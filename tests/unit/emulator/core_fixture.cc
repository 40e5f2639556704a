/*
 * Locates a built test image: the directory named by UEFI_EMU_TEST_IMAGES wins, with no check that
 * the image exists there; otherwise readable candidates are sought one and two levels above the
 * running executable's directory.
 */
#include "core_fixture.h"

#include <unistd.h>

#include <cstdlib>

namespace emu::test {

std::string TestImagePath(const std::string &name) {
#if defined(__x86_64__)
  const std::string arch = "x64";
#else
  const std::string arch = "aarch64";
#endif
  if (const char *dir = getenv("UEFI_EMU_TEST_IMAGES")) return std::string(dir) + "/" + name;
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  buf[n] = 0;
  std::string dir(buf);
  dir = dir.substr(0, dir.find_last_of('/'));
  for (const char *up : {"/..", "/../.."}) {
    std::string p = dir + up + "/" + arch + "/tests/" + name;
    if (access(p.c_str(), R_OK) == 0) return p;
  }
  return "";
}

} // namespace emu::test
