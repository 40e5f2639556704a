/*
 * Defines the GUID constants that the header declares, giving the network services one shared copy
 * of each. They are const, so AddChild and RemoveChild copy a GUID into a local before passing its
 * address to boot services, which take a non-const pointer.
 */
#include "emulator/net/net_util.h"

#include "firmware/arp.h"
#include "firmware/device_path.h"
#include "firmware/dhcp4.h"
#include "firmware/dpc.h"
#include "firmware/managed_network.h"

namespace emu::net {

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
