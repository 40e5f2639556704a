// EDID discovered, active and override protocols.
#pragma once
#include "uefi_base.h"

#define EFI_EDID_DISCOVERED_PROTOCOL_GUID \
  {0x1c0c34f6, 0xd380, 0x41fa, {0xa0, 0x49, 0x8a, 0xd0, 0x6c, 0x1a, 0x66, 0xaa}}
#define EFI_EDID_ACTIVE_PROTOCOL_GUID \
  {0xbd8c1056, 0x9f36, 0x44ec, {0x92, 0xa8, 0xa6, 0x33, 0x7f, 0x81, 0x79, 0x86}}
#define EFI_EDID_OVERRIDE_PROTOCOL_GUID \
  {0x48ecb431, 0xfb72, 0x45c0, {0xa9, 0x22, 0xf4, 0x58, 0xfe, 0x04, 0x0b, 0xd5}}

// EDID read from the display (discovered) or in use (active); Edid is
// SizeOfEdid bytes (a multiple of 128) owned by the driver, null when 0.
struct EFI_EDID_DISCOVERED_PROTOCOL {
  UINT32 SizeOfEdid;
  UINT8 *Edid;
};
struct EFI_EDID_ACTIVE_PROTOCOL {
  UINT32 SizeOfEdid;
  UINT8 *Edid;
};

// GetEdid Attributes
#define EFI_EDID_OVERRIDE_DONT_OVERRIDE 0x01U
#define EFI_EDID_OVERRIDE_ENABLE_HOT_PLUG 0x02U

struct EFI_EDID_OVERRIDE_PROTOCOL;
// *Edid stays owned by the platform.
typedef EFI_STATUS(EFIAPI *EFI_EDID_OVERRIDE_PROTOCOL_GET_EDID)(EFI_EDID_OVERRIDE_PROTOCOL *This,
                                                                EFI_HANDLE *ChildHandle,
                                                                UINT32 *Attributes,
                                                                UINTN *EdidSize, UINT8 **Edid);
struct EFI_EDID_OVERRIDE_PROTOCOL {
  EFI_EDID_OVERRIDE_PROTOCOL_GET_EDID GetEdid;
};
