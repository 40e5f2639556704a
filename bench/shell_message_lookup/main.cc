// The shell's message lookup as every print makes it (the per-package cache
// in front of the HII string protocol) against its peer, a fetch through
// the string protocol on every lookup (language choice, size query, read,
// free), over the emulator's HII services with all ten packages registered.
#include <chrono>
#include <cstdio>

#include "emulator/core/firmware.h"
#include "emulator/platform_services.h"
#include "firmware/runtime/image.h"
#include "shell/core/shell_state.h"
#include "shell/services/messages.h"

namespace {
using Clock = std::chrono::steady_clock;
constexpr int kRounds = 200000;

template <typename F>
double Seconds(F f) {
  auto start = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - start).count();
}
}  // namespace

int main() {
  emu::Machine m;
  m.VirtualClock = true;
  emu::FirmwareOptions o;
  o.FrontEnd = emu::ConsoleFrontEnd::Silent;
  if (emu::InitFirmware(m, o) != EFI_SUCCESS || emu::StartPlatformServices(m) != EFI_SUCCESS) return 1;
  rt::gST = emu::SystemTable();
  rt::gBS = emu::BootServices();
  rt::gRT = emu::RuntimeServices();
  rt::gImageHandle = emu::FirmwareImageHandle();
  if (EFI_ERROR(RegisterAllMessagePackages())) return 1;

  const UINT16 tokens[] = {Level2Msg::STR_GEN_TOO_MANY, Level2Msg::STR_GEN_TOO_FEW, Level2Msg::STR_GEN_PROBLEM,
                           Level2Msg::STR_GEN_NO_VALUE};
  volatile UINTN sink = 0;
  double cached = Seconds([&] {
    for (int i = 0; i < kRounds; ++i) sink = sink + (UINTN)PeekMessageText(MessagePackage::Level2, tokens[i & 3]);
  });
  double fetched = Seconds([&] {
    for (int i = 0; i < kRounds; ++i) {
      CHAR16 *text = GetMessageText(MessagePackage::Level2, tokens[i & 3], "en-US");
      sink = sink + (UINTN)text;
      rt::Free(text);
    }
  });
  std::printf("message lookup, %d lookups each\n", kRounds);
  std::printf("  cached (PeekMessageText):            %8.1f ns/lookup\n", cached * 1e9 / kRounds);
  std::printf("  fetched each time (HII GetString):  %8.1f ns/lookup\n", fetched * 1e9 / kRounds);
  std::printf("  ratio fetched/cached:               %8.1f\n", fetched / cached);
  UnregisterMessagePackages();
  emu::StopPlatformServices();
  emu::ShutdownFirmware();
  return 0;
}
