// Shared by the driver-model commands: the handle-relationship classifier,
// handle lists, names of devices, drivers and images, handle arguments and
// the -l language.
#pragma once
#include "firmware/uefi_base.h"
#include "shell/messages/message_tokens.h"
#include "shell/services/messages.h"
#include "shell/core/shell_status.h"
#include "shell/services/param_parser.h"

// Role bits of a handle, relative to an optional driver and controller.
enum HandleRole : UINT64 {
  ROLE_IMAGE = 0x002,
  ROLE_DRIVER_BINDING = 0x004,
  ROLE_DEVICE_DRIVER = 0x008,
  ROLE_BUS_DRIVER = 0x010,
  ROLE_DRIVER_CONFIG = 0x020,
  ROLE_DRIVER_DIAG = 0x040,
  ROLE_COMPONENT_NAME = 0x080,
  ROLE_DEVICE = 0x100,
  ROLE_PARENT = 0x200,
  ROLE_CONTROLLER = 0x400,
  ROLE_CHILD = 0x800,
};

// Every handle (AllHandles) and its role mask relative to Drv and Ctl
// (either may be null). *Handles and *Roles are new arrays of *Count
// entries (caller frees both).
EFI_STATUS ClassifyHandles(EFI_HANDLE Drv, EFI_HANDLE Ctl, UINTN *Count, EFI_HANDLE **Handles,
                           UINT64 **Roles);
// Counts the handles whose mask holds every bit of Mask; with List, also a
// new null-terminated array of them (caller frees). EFI_NOT_FOUND when a
// list is asked for and none matches; EFI_INVALID_PARAMETER for bits
// outside 0x002..0x800 or ROLE_CHILD without Drv.
EFI_STATUS FindHandlesByRole(EFI_HANDLE Drv, EFI_HANDLE Ctl, UINT64 Mask, UINTN *Count,
                             EFI_HANDLE **List);
// The children of Ctl under any of its drivers, without duplicates, in
// order of first appearance: a new null-terminated array (caller frees).
EFI_STATUS FindChildControllers(EFI_HANDLE Ctl, UINTN *Count, EFI_HANDLE **List);
// The drivers managing Ctl, bus and device drivers alike: a new
// null-terminated array (caller frees) and *Count, as FindHandlesByRole.
// (Asking for ROLE_DEVICE_DRIVER | ROLE_BUS_DRIVER would find the bus
// drivers only, since a lookup wants every bit of its mask.)
EFI_STATUS FindControllerDrivers(EFI_HANDLE Ctl, UINTN *Count, EFI_HANDLE **List);
// Count only (0 when the lookup fails).
UINTN CountHandlesByRole(EFI_HANDLE Drv, EFI_HANDLE Ctl, UINT64 Mask);
UINTN CountChildControllers(EFI_HANDLE Ctl);
// The handles carrying Protocol (all handles for null): a new
// null-terminated array (caller frees), or null.
EFI_HANDLE *GetHandleList(EFI_GUID *Protocol);
// The handles carrying First, then those carrying Second, each once at its
// first place: a new null-terminated array (caller frees), or null when
// there are none.
EFI_HANDLE *GetHandleListOfEither(EFI_GUID *First, EFI_GUID *Second);

// Whether Handle carries Protocol (a test open by the shell's image).
BOOLEAN HandleHas(EFI_HANDLE Handle, EFI_GUID *Protocol);
// 'R' (no parents), 'B' (children) or 'D'.
CHAR16 ControllerTypeLetter(EFI_HANDLE Ctl);

// Names; each a new string (caller frees) or null.
// The shell's GetDeviceName with Flags.
CHAR16 *DeviceNameOf(EFI_HANDLE Handle, UINT32 Flags, const CHAR8 *Language);
// The driver's component name (version 2, else 1) in the best language.
CHAR16 *DriverNameOf(EFI_HANDLE Driver, const CHAR8 *Language);
// The loaded image's FilePath as device-path text.
CHAR16 *ImageNameOf(EFI_HANDLE Image);

// A driver protocol's language into Out: the first of Requested,
// PlatformLang (when UsePlatformLanguage) and the protocol's first
// language that Supported accepts. Supported is ';'-separated RFC 4646
// tags (a candidate matches a tag it begins, cut back at each '-'), or
// with Iso639 concatenated 3-letter codes. FALSE for an empty list.
BOOLEAN ChooseDriverLanguage(const CHAR8 *Supported, BOOLEAN Iso639, const CHAR8 *Requested,
                             BOOLEAN UsePlatformLanguage, CHAR8 *Out, UINTN OutSize);

// The handle a hexadecimal handle-number argument names, or null when the
// text is not hexadecimal or names no live handle.
EFI_HANDLE HandleFromArgument(const CHAR16 *Text);
// Whether Text converts as a hexadecimal number (into *Number).
BOOLEAN HexArgument(const CHAR16 *Text, UINTN *Number);

// The -l value as an 8-bit language (each character's low byte) into Out.
// FALSE, after the missing-argument message of Command, when -l has no
// value; TRUE with Out empty when -l is absent.
BOOLEAN TakeLanguageFlag(const ParsedArgs *Args, const CHAR16 *Command, CHAR8 *Out, UINTN OutSize);
// The language for lookups and messages: null for an empty one.
inline const CHAR8 *LanguageOrNull(const CHAR8 *Language) {
  return Language != nullptr && Language[0] != 0 ? Language : nullptr;
}

// Prints a Driver1 message in Language (null: the default).
template <typename... Args>
inline EFI_STATUS PrintIn(const CHAR8 *Language, Driver1Msg::Token Token, Args... Arguments) {
  return PrintMessageAt(-1, -1, LanguageOrNull(Language), Token, MessagePackage::Driver1, Arguments...);
}

// ---- Connecting ----------------------------------------------------------------------

// Connects the devices that the console variable Name (global-variable
// GUID; a multi-instance device path) names: EFI_SUCCESS when at least one
// instance was connected, EFI_NOT_FOUND when none was, else the error of
// reading the variable.
EFI_STATUS ConnectFromConsoleVariable(const CHAR16 *Name);
// ConnectFromConsoleVariable for ConInDev, ConOutDev, ErrOutDev, ErrOut,
// ConIn and ConOut in that order; the first failure, else EFI_SUCCESS.
EFI_STATUS ConnectConsoleVariables();

// Set by reconnect while it runs: connect takes one more positional.
void SetReconnectMode(BOOLEAN On);
BOOLEAN InReconnectMode();
// The connect and disconnect commands on the running command line (for
// reconnect).
SHELL_STATUS RunConnectCommand();
SHELL_STATUS RunDisconnectCommand();
