// The persisted configuration variable of wrong size or content: the service
// must start (dropping what it cannot use), stop, and leave nothing behind.
// Input byte 0 bit 0: fix the image checksum so the records are reached.
#include <cstdio>
#include <cstdlib>

#include "netfour/byte_order.h"
#include "unit/netfour/driver_fixture.h"

namespace {
using namespace netfour_test;

struct Rig : DriverHarness {
  bool Up = false;
  void Start() {
    StorePath = "/tmp/netfour-fuzz-settings-" + std::to_string(getpid()) + ".vars";
    std::remove(StorePath.c_str());
    if (EFI_ERROR(BringUp()) || EFI_ERROR(StartService())) std::abort();
    Up = true;
  }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  static Rig rig;
  if (!rig.Up) rig.Start();
  if (Size < 1) return 0;
  std::vector<UINT8> image(Data + 1, Data + Size);
  if ((Data[0] & 1) && image.size() >= 4) {
    image[0] = image[1] = 0;
    WriteLe16(image.data(), static_cast<UINT16>(~SumBytes(image.data(), static_cast<UINT32>(image.size()))));
  }
  CHAR16 *name = rig.Service->MacText;
  std::u16string saved(name);
  if (rig.StopService() != EFI_SUCCESS) std::abort();
  if (gLivePool != 0) std::abort();
  rt::gRT->SetVariable(const_cast<CHAR16 *>(saved.c_str()), &gIp4Config2Guid,
                       EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, image.size(), image.data());
  if (rig.StartService() != EFI_SUCCESS || !rig.Service) {
    std::fprintf(stderr, "the service did not start over the variable\n");
    std::abort();
  }
  UINTN size = 0;
  UINT32 attr;
  EFI_STATUS s = rt::gRT->GetVariable(rig.Service->MacText, &gIp4Config2Guid, &attr, &size, nullptr);
  if (s != EFI_BUFFER_TOO_SMALL) std::abort(); // a usable variable is always left behind
  return 0;
}
