// TEMPORARY: routines of the core and library areas that the services code
// calls before their headers land. Weak stubs in pending_services_stubs.cc
// keep the image linking; remove both files when the real ones exist.
#pragma once
#include "firmware/uefi_base.h"
#include "firmware/device_path.h"
#include "firmware/shell.h"

// Protocol names (driver-model commands). New string (caller frees) or
// null; "UnknownDevice" for an unknown GUID.
CHAR16 *GetProtocolName(const EFI_GUID *Guid, const CHAR8 *Language);
EFI_STATUS GetProtocolGuid(const CHAR16 *Name, const CHAR8 *Language, EFI_GUID *Guid);
// Adds Name for Guid to the registered names and the ProtocolInfo package.
EFI_STATUS AddRegisteredProtocolName(const EFI_GUID *Guid, const CHAR16 *Name);
