// Driver configuration protocols 1 (ISO 639-2 languages) and 2 (RFC 4646
// languages), one layout under two GUIDs, and the platform to driver
// configuration protocol.
#pragma once
#include "uefi_base.h"

// Both GUIDs yield the same struct, so a caller must remember which one it used: that alone tells
// how SupportedLanguages and Language are written.
#define EFI_DRIVER_CONFIGURATION_PROTOCOL_GUID \
  {0x107a772b, 0xd5e1, 0x11d4, {0x9a, 0x46, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}}
#define EFI_DRIVER_CONFIGURATION2_PROTOCOL_GUID \
  {0xbfd7dc1d, 0x24f1, 0x40d9, {0x82, 0xe7, 0x2e, 0x09, 0xbb, 0x6b, 0x4e, 0xbe}}

// The fixed UINT32 base keeps this at four bytes, which matters because the driver writes it
// through the ActionRequired pointer.
enum EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED : UINT32 {
  EfiDriverConfigurationActionNone = 0,
  EfiDriverConfigurationActionStopController = 1,
  EfiDriverConfigurationActionRestartController = 2,
  EfiDriverConfigurationActionRestartPlatform = 3,
  // Follows the last action and so equals 4; it is a bound for range checks, not an action.
  EfiDriverConfigurationActionMaximum
};

// ForceDefaults DefaultType (the UEFI specification's spelling of the last
// one is kept alongside the corrected one)
#define EFI_DRIVER_CONFIGURATION_SAFE_DEFAULTS 0x00000000U
#define EFI_DRIVER_CONFIGURATION_MANUFACTURING_DEFAULTS 0x00000001U
#define EFI_DRIVER_CONFIGURATION_CUSTOM_DEFAULTS 0x00000002U
// Equal to the next macro, so a switch can use only one of the two as a case label.
#define EFI_DRIVER_CONFIGURATION_PERORMANCE_DEFAULTS 0x00000003U
#define EFI_DRIVER_CONFIGURATION_PERFORMANCE_DEFAULTS 0x00000003U

struct EFI_DRIVER_CONFIGURATION_PROTOCOL;
// An alias, not a second struct, so one set of functions can serve both GUIDs without casts.
typedef EFI_DRIVER_CONFIGURATION_PROTOCOL EFI_DRIVER_CONFIGURATION2_PROTOCOL;

// A null ChildHandle addresses the controller itself. ActionRequired is an output, telling the
// caller what must be done before the new options take effect.
typedef EFI_STATUS(EFIAPI *EFI_DRIVER_CONFIGURATION_SET_OPTIONS)(
    EFI_DRIVER_CONFIGURATION_PROTOCOL *This, EFI_HANDLE ControllerHandle, EFI_HANDLE ChildHandle,
    CHAR8 *Language, EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED *ActionRequired);
// There is no output pointer, so the returned status is the whole answer.
typedef EFI_STATUS(EFIAPI *EFI_DRIVER_CONFIGURATION_OPTIONS_VALID)(
    EFI_DRIVER_CONFIGURATION_PROTOCOL *This, EFI_HANDLE ControllerHandle, EFI_HANDLE ChildHandle);
typedef EFI_STATUS(EFIAPI *EFI_DRIVER_CONFIGURATION_FORCE_DEFAULTS)(
    EFI_DRIVER_CONFIGURATION_PROTOCOL *This, EFI_HANDLE ControllerHandle, EFI_HANDLE ChildHandle,
    UINT32 DefaultType, EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED *ActionRequired);

struct EFI_DRIVER_CONFIGURATION_PROTOCOL {
  EFI_DRIVER_CONFIGURATION_SET_OPTIONS SetOptions;
  EFI_DRIVER_CONFIGURATION_OPTIONS_VALID OptionsValid;
  EFI_DRIVER_CONFIGURATION_FORCE_DEFAULTS ForceDefaults;
  // The older protocol packs three-letter codes without separators, as in "engfra"; the newer one
  // separates tags with semicolons, as in "en;fr". Splitting one form by the other's rule gives
  // wrong languages.
  CHAR8 *SupportedLanguages;
};

// ---- Platform to driver configuration protocol -------------------------------
#define EFI_PLATFORM_TO_DRIVER_CONFIGURATION_PROTOCOL_GUID \
  {0x642cd590, 0x8059, 0x4c0a, {0xa9, 0x58, 0xc5, 0xec, 0x07, 0xd2, 0x3c, 0x4b}}

enum EFI_PLATFORM_CONFIGURATION_ACTION : UINT32 {
  EfiPlatformConfigurationActionNone = 0,
  EfiPlatformConfigurationActionStopController = 1,
  EfiPlatformConfigurationActionRestartController = 2,
  EfiPlatformConfigurationActionRestartPlatform = 3,
  // Values 0 to 3 match EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED; this value and the next have no
  // counterpart there, where 4 is the bound.
  EfiPlatformConfigurationActionNvramFailed = 4,
  EfiPlatformConfigurationActionUnsupportedGuid = 5,
  EfiPlatformConfigurationActionMaximum
};

struct EFI_PLATFORM_TO_DRIVER_CONFIGURATION_PROTOCOL;
// *ParameterTypeGuid and *ParameterBlock stay the platform's until the
// matching Response.
typedef EFI_STATUS(EFIAPI *EFI_PLATFORM_TO_DRIVER_CONFIGURATION_QUERY)(
    EFI_PLATFORM_TO_DRIVER_CONFIGURATION_PROTOCOL *This, EFI_HANDLE ControllerHandle,
    EFI_HANDLE ChildHandle, UINTN *Instance, EFI_GUID **ParameterTypeGuid, VOID **ParameterBlock,
    UINTN *ParameterBlockSize);
// Closes one Query: pass back the same handles, Instance, GUID and block, with the size now by
// value, and report the outcome in ConfigurationAction.
typedef EFI_STATUS(EFIAPI *EFI_PLATFORM_TO_DRIVER_CONFIGURATION_RESPONSE)(
    EFI_PLATFORM_TO_DRIVER_CONFIGURATION_PROTOCOL *This, EFI_HANDLE ControllerHandle,
    EFI_HANDLE ChildHandle, UINTN *Instance, EFI_GUID *ParameterTypeGuid, VOID *ParameterBlock,
    UINTN ParameterBlockSize, EFI_PLATFORM_CONFIGURATION_ACTION ConfigurationAction);

struct EFI_PLATFORM_TO_DRIVER_CONFIGURATION_PROTOCOL {
  EFI_PLATFORM_TO_DRIVER_CONFIGURATION_QUERY Query;
  EFI_PLATFORM_TO_DRIVER_CONFIGURATION_RESPONSE Response;
};
