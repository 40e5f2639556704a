// Fuzzes what the network commands read from outside: an echo reply split
// into fragments at places the input chooses (ReadEchoReply), and the same
// bytes as UCS-2 address text (ParseIpv4Text, ParseIpv6Text). Checks for
// memory errors, and that a reply read back matches its bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "shell/commands/network/icmp_echo.h"
#include "shell/commands/network/network_common.h"
#include "shell_fuzz_firmware.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  BringUpShellFuzzFirmware();
  if (size < 2 || size > 70000) return 0;
  // Byte 0: number of fragments (1-4); byte 1: declared length slack.
  const size_t pieces = data[0] % 4 + 1;
  const int slack = static_cast<int8_t>(data[1]) % 4;
  std::vector<uint8_t> body(data + 2, data + size);
  std::vector<EFI_IP4_FRAGMENT_DATA> frags;
  size_t at = 0;
  for (size_t p = 0; p < pieces; ++p) {
    size_t n = p + 1 == pieces ? body.size() - at : (body.size() - at) / 2;
    // Each fragment gets its own exact-size copy so reads past it are caught.
    uint8_t *copy = static_cast<uint8_t *>(malloc(n ? n : 1));
    if (n) memcpy(copy, body.data() + at, n);
    frags.push_back({static_cast<UINT32>(n), copy});
    at += n;
  }
  const long declared = static_cast<long>(body.size()) + slack;
  EchoReply reply{};
  if (declared >= 0 &&
      ReadEchoReply(frags.data(), static_cast<UINT32>(frags.size()), static_cast<UINT32>(declared), &reply)) {
    if (reply.Type != body[0] || reply.Sequence != (body[6] << 8 | body[7]) || reply.Length != declared) __builtin_trap();
  }
  for (auto &f : frags) free(f.FragmentBuffer);

  std::vector<CHAR16> text;
  for (size_t i = 0; i + 1 < body.size() && text.size() < 200; i += 2) text.push_back(body[i] | body[i + 1] << 8);
  text.push_back(0);
  EFI_IPv4_ADDRESS v4;
  ParseIpv4Text(text.data(), &v4);
  EFI_IPv6_ADDRESS v6;
  ParseIpv6Text(text.data(), &v6);
  return 0;
}
