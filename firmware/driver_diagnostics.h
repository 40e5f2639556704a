// Driver diagnostics protocols 1 (ISO 639-2 languages) and 2 (RFC 4646
// languages): one layout under two GUIDs.
#pragma once
#include "uefi_base.h"

#define EFI_DRIVER_DIAGNOSTICS_PROTOCOL_GUID \
  {0x0784924f, 0xe296, 0x11d4, {0x9a, 0x49, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}}
#define EFI_DRIVER_DIAGNOSTICS2_PROTOCOL_GUID \
  {0x4d330321, 0x025f, 0x4aac, {0x90, 0xd8, 0x5e, 0xd9, 0x00, 0x17, 0x3b, 0x63}}

enum EFI_DRIVER_DIAGNOSTIC_TYPE : UINT32 {
  EfiDriverDiagnosticTypeStandard = 0,
  EfiDriverDiagnosticTypeExtended = 1,
  EfiDriverDiagnosticTypeManufacturing = 2,
  EfiDriverDiagnosticTypeCancel = 3,
  EfiDriverDiagnosticTypeMaximum
};

struct EFI_DRIVER_DIAGNOSTICS_PROTOCOL;
typedef EFI_DRIVER_DIAGNOSTICS_PROTOCOL EFI_DRIVER_DIAGNOSTICS2_PROTOCOL;

// *ErrorType is the driver's; *Buffer (the result text) is allocated by the
// driver and owned by the caller (FreePool).
typedef EFI_STATUS(EFIAPI *EFI_DRIVER_DIAGNOSTICS_RUN_DIAGNOSTICS)(
    EFI_DRIVER_DIAGNOSTICS_PROTOCOL *This, EFI_HANDLE ControllerHandle, EFI_HANDLE ChildHandle,
    EFI_DRIVER_DIAGNOSTIC_TYPE DiagnosticType, CHAR8 *Language, EFI_GUID **ErrorType,
    UINTN *BufferSize, CHAR16 **Buffer);
typedef EFI_DRIVER_DIAGNOSTICS_RUN_DIAGNOSTICS EFI_DRIVER_DIAGNOSTICS2_RUN_DIAGNOSTICS;

struct EFI_DRIVER_DIAGNOSTICS_PROTOCOL {
  EFI_DRIVER_DIAGNOSTICS_RUN_DIAGNOSTICS RunDiagnostics;
  CHAR8 *SupportedLanguages;
};
