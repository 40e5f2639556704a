// Steps dmpstore and setvar share: the -guid argument and reading a whole
// variable.
#pragma once
#include "firmware/runtime/owned_pool.h"
#include "firmware/uefi_base.h"
#include "shell/services/param_parser.h"

// The vendor GUID a command works on: the -guid value when given (it must
// be the 36-character registry form, else FALSE), otherwise Default.
BOOLEAN TakeGuidArgument(const ParsedArgs *Args, const EFI_GUID &Default, EFI_GUID *Guid);

// Reads the variable: a GetVariable of size 0 to learn the size, then one
// into a zeroed block of that size. EFI_SUCCESS fills *Attributes, *Data (a
// pool block the caller owns, at least one byte) and *Size. A first call
// that does not report EFI_BUFFER_TOO_SMALL gives its status (EFI_NOT_FOUND
// for a success); EFI_OUT_OF_RESOURCES; else the second call's status.
EFI_STATUS ReadWholeVariable(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 *Attributes,
                             OwnedPool<UINT8> *Data, UINTN *Size);
