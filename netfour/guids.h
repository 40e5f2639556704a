// Protocol GUIDs the driver names (the firmware interfaces take non-const
// pointers, so these are plain constant-initialised variables).
#pragma once
#include "firmware/arp.h"
#include "firmware/device_path.h"
#include "firmware/dhcp4.h"
#include "firmware/dpc.h"
#include "firmware/ip4.h"
#include "firmware/ip4_config2.h"
#include "firmware/ipsec.h"
#include "firmware/loaded_image.h"
#include "firmware/managed_network.h"

// Gives each protocol GUID one object shared by the source files that include it, since without
// inline each of them would define the symbol again and linking would fail. Boot services receive
// these objects by address, so nothing may write to them.
inline EFI_GUID gMnpServiceBindingGuid = EFI_MANAGED_NETWORK_SERVICE_BINDING_PROTOCOL_GUID;
inline EFI_GUID gMnpGuid = EFI_MANAGED_NETWORK_PROTOCOL_GUID;
inline EFI_GUID gArpServiceBindingGuid = EFI_ARP_SERVICE_BINDING_PROTOCOL_GUID;
inline EFI_GUID gArpGuid = EFI_ARP_PROTOCOL_GUID;
inline EFI_GUID gDhcp4ServiceBindingGuid = EFI_DHCP4_SERVICE_BINDING_PROTOCOL_GUID;
inline EFI_GUID gDhcp4Guid = EFI_DHCP4_PROTOCOL_GUID;
inline EFI_GUID gIp4ServiceBindingGuid = EFI_IP4_SERVICE_BINDING_PROTOCOL_GUID;
inline EFI_GUID gIp4Guid = EFI_IP4_PROTOCOL_GUID;
// Also the vendor GUID under which the interface settings variable is stored; with another value,
// saved settings would no longer be found.
inline EFI_GUID gIp4Config2Guid = EFI_IP4_CONFIG2_PROTOCOL_GUID;
inline EFI_GUID gDpcGuid = EFI_DPC_PROTOCOL_GUID;
inline EFI_GUID gIpsec2Guid = EFI_IPSEC2_PROTOCOL_GUID;
inline EFI_GUID gDevicePathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;
inline EFI_GUID gLoadedImageGuid = EFI_LOADED_IMAGE_PROTOCOL_GUID;
