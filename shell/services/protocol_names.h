// Protocol names: the table of protocol GUIDs and their short names (texts
// of the ProtocolInfo message package), the emulator's extra names, the
// names that applications register at run time, and the protocol dumps.
#pragma once
#include "firmware/uefi_base.h"

// The protocol's name in Language (an RFC 4646 tag; null: the package's
// default), "UnknownDevice" for a GUID no table knows. New string (caller
// frees); null only when the text cannot be fetched.
CHAR16 *GetProtocolName(const EFI_GUID *Guid, const CHAR8 *Language);
// The same, but null for a GUID that no table knows.
CHAR16 *FindProtocolName(const EFI_GUID *Guid, const CHAR8 *Language);
// The GUID of the protocol named Name (compared without regard to case) in
// Language: the extra table, the main table, then the registered names.
// EFI_NOT_FOUND when none matches, EFI_INVALID_PARAMETER for a null Name or
// Guid.
EFI_STATUS GetProtocolGuid(const CHAR16 *Name, const CHAR8 *Language, EFI_GUID *Guid);
// Registers Name for Guid: EFI_ACCESS_DENIED when the GUID has a name
// already; else the name becomes a string of the ProtocolInfo package.
EFI_STATUS AddRegisteredProtocolName(const EFI_GUID *Guid, const CHAR16 *Name);
// Frees the registered names (shell clean-up).
void FreeRegisteredProtocolNames();

// A description of the protocol instance on Handle: the dump routine of
// the GUID's table row, in its short or verbose form. New string (caller
// frees), or null when the row has no routine, the GUID is unknown or the
// protocol cannot be got.
CHAR16 *DumpProtocol(EFI_HANDLE Handle, const EFI_GUID *Guid, BOOLEAN Verbose);
