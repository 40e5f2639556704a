// What the network driver images (managed network, ARP, DHCP4) share: the
// protocol GUIDs, a TPL section, the DPC queue when the firmware has one,
// installing and unloading a driver binding with its component name, and
// finding the card a child handle belongs to.
#pragma once
#include "firmware/component_name.h"
#include "firmware/driver_binding.h"
#include "firmware/managed_network.h"
#include "firmware/runtime/image.h"
#include "firmware/runtime/list.h"

namespace netdrv {

extern EFI_GUID gSimpleNetworkGuid;
extern EFI_GUID gMnpServiceBindingGuid;
extern EFI_GUID gMnpGuid;
extern EFI_GUID gArpServiceBindingGuid;
extern EFI_GUID gArpGuid;
extern EFI_GUID gDhcp4ServiceBindingGuid;
extern EFI_GUID gDhcp4Guid;

// The running TPL (read by raising to the top and restoring at once).
EFI_TPL CurrentTpl();

// Raises to TPL_CALLBACK for a scope; a caller already at or above it keeps
// its level.
class TplSection {
public:
  TplSection();
  ~TplSection();
  TplSection(const TplSection &) = delete;
  TplSection &operator=(const TplSection &) = delete;

private:
  bool Raised;
  EFI_TPL Old;
};

// Runs the firmware's queued DPCs after a token completion (nothing when
// the firmware has no EFI_DPC_PROTOCOL).
void DispatchDpcs();

// Installs binding and a component name 2 protocol giving Name (static
// text) on the image handle, and an Unload that disconnects the driver
// everywhere first.
EFI_STATUS InstallDriver(EFI_HANDLE Image, EFI_DRIVER_BINDING_PROTOCOL *Binding, const CHAR16 *Name);

// The controller that opened Guid on Child BY_DRIVER (the card a service's
// MNP child belongs to), or null.
EFI_HANDLE ControllerOpening(EFI_HANDLE Child, EFI_GUID *Guid);

// Creates an MNP child of Controller's managed network and opens its
// protocol BY_DRIVER for Image on Controller. *Child and *Link are set as
// far as it got, also on failure; CloseMnpChild releases them.
EFI_STATUS OpenMnpChild(EFI_HANDLE Image, EFI_HANDLE Controller, EFI_HANDLE *Child, EFI_MANAGED_NETWORK_PROTOCOL **Link);
// What a service's MNP child receives: frames of EtherType sent to the
// card (unicast and broadcast).
EFI_MANAGED_NETWORK_CONFIG_DATA LinkConfig(UINT16 EtherType);
// Resets Link (when set), closes it and destroys Child (when set).
void CloseMnpChild(EFI_HANDLE Image, EFI_HANDLE Controller, EFI_HANDLE Child, EFI_MANAGED_NETWORK_PROTOCOL *Link);

// Asks the drivers using each child on Children (records whose EFI_HANDLE
// lies HandleOffset bytes after their list link) to stop,
// at the caller's TPL, before the service destroys them (an uninstall would
// stop them at the firmware's own, higher one).
void StopChildConsumers(ListEntry *Children, UINTN HandleOffset);

// Sends one frame of Length bytes of Type to Destination through Mnp and
// waits for the token (MNP completes transmits before returning, other
// firmware may not). EFI_SUCCESS or the transmit's status.
EFI_STATUS SendFrame(EFI_MANAGED_NETWORK_PROTOCOL *Mnp, const UINT8 Destination[6], UINT16 Type,
                     const void *Data, UINT32 Length);

} // namespace netdrv
