// Fuzzes the MTFTPv4 driver's packet readers on bytes from the wire: the
// OACK option splitter (every option's strings must lie in the packet),
// the decimal option values, and the UDP header reader over two fragments.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "mtftpfour/tftp_packet.h"
#include "udpfour/udp_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 70000) return 0;
  uint8_t *p = static_cast<uint8_t *>(malloc(size ? size : 1));
  if (size) memcpy(p, data, size);
  EFI_MTFTP4_OPTION options[kTftpMaxOptions];
  UINT32 count = 0;
  EFI_STATUS s = SplitOackOptions(reinterpret_cast<EFI_MTFTP4_PACKET *>(p), static_cast<UINT32>(size), options,
                                  kTftpMaxOptions, &count);
  if (s == EFI_SUCCESS || s == EFI_BUFFER_TOO_SMALL) {
    for (UINT32 i = 0; i < count && i < kTftpMaxOptions; ++i) {
      if (options[i].OptionStr < p || options[i].ValueStr >= p + size) __builtin_trap();
      UINT64 v;
      ReadDecimalOption(options[i].ValueStr, &v);
      SameOptionName(options[i].OptionStr, "tsize");
    }
  }
  const UINT32 cut = size ? data[0] % (size + 1) : 0;
  EFI_IP4_FRAGMENT_DATA f[2] = {{cut, p}, {static_cast<UINT32>(size) - cut, p + cut}};
  UdpHeader h;
  EFI_IPv4_ADDRESS a = {{198, 18, 0, 1}}, b = {{198, 18, 0, 2}};
  if (ReadUdpHeader(f, 2, static_cast<UINT32>(size), a, b, &h) && (h.Length < 8 || h.Length > size)) __builtin_trap();
  free(p);
  return 0;
}
