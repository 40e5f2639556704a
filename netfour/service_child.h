// Creating and destroying children of a firmware service binding found on a
// controller handle (MNP, ARP, DHCP4).
#pragma once
#include "firmware/system_table.h"

// *Child receives the new child handle.
EFI_STATUS CreateServiceChild(EFI_HANDLE Controller, EFI_HANDLE Image, EFI_GUID *ServiceBindingGuid, EFI_HANDLE *Child);
EFI_STATUS DestroyServiceChild(EFI_HANDLE Controller, EFI_HANDLE Image, EFI_GUID *ServiceBindingGuid, EFI_HANDLE Child);
