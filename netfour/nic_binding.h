// The driver binding (version 0x0A) and component names of the driver.
#pragma once
#include "firmware/component_name.h"
#include "firmware/driver_binding.h"

// Declares how the firmware reaches the driver: NetfourBinding returns the table whose entries are
// the Supported, Start and Stop functions below, called to probe a controller, attach the service
// to it and detach it, while the component name getters return the name protocols.
EFI_DRIVER_BINDING_PROTOCOL *NetfourBinding();
EFI_COMPONENT_NAME_PROTOCOL *NetfourComponentName();
EFI_COMPONENT_NAME2_PROTOCOL *NetfourComponentName2();

EFI_STATUS EFIAPI NetfourSupported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                                   EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath);
EFI_STATUS EFIAPI NetfourStart(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                               EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath);
EFI_STATUS EFIAPI NetfourStop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN NumberOfChildren,
                              EFI_HANDLE *ChildHandleBuffer);
