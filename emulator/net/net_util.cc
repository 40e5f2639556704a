/*
 * Holds the one out-of-line checksum helper and the single definitions of the protocol GUIDs that
 * the network services share.
 */
#include "emulator/net/net_util.h"

#include "firmware/arp.h"
#include "firmware/device_path.h"
#include "firmware/dhcp4.h"
#include "firmware/dpc.h"
#include "firmware/managed_network.h"

namespace emu::net {

// Adds big-endian 16-bit words, an odd last byte counting as the high half of a word, then folds
// the carries back in: ff ff 00 02 sums to 0x10001 and folds to 0x0002.
uint16_t OnesSum(const uint8_t *p, size_t n, uint32_t seed) {
  uint64_t sum = seed;
  size_t i = 0;
  for (; i + 1 < n; i += 2) sum += uint32_t(p[i] << 8 | p[i + 1]);
  if (i < n) sum += uint32_t(p[i] << 8);
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return uint16_t(sum);
}

const EFI_GUID kSimpleNetworkGuid = EFI_SIMPLE_NETWORK_PROTOCOL_GUID;
const EFI_GUID kDevicePathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;
const EFI_GUID kMnpServiceBindingGuid = EFI_MANAGED_NETWORK_SERVICE_BINDING_PROTOCOL_GUID;
const EFI_GUID kMnpGuid = EFI_MANAGED_NETWORK_PROTOCOL_GUID;
const EFI_GUID kArpServiceBindingGuid = EFI_ARP_SERVICE_BINDING_PROTOCOL_GUID;
const EFI_GUID kArpGuid = EFI_ARP_PROTOCOL_GUID;
const EFI_GUID kDhcp4ServiceBindingGuid = EFI_DHCP4_SERVICE_BINDING_PROTOCOL_GUID;
const EFI_GUID kDhcp4Guid = EFI_DHCP4_PROTOCOL_GUID;
const EFI_GUID kDpcGuid = EFI_DPC_PROTOCOL_GUID;

} // namespace emu::net
