// The -guid argument and whole-variable reads of dmpstore and setvar.
#include "shell/commands/debug/variable_access.h"
#include "firmware/runtime/image.h"
#include "shell/services/guid_text.h"

BOOLEAN TakeGuidArgument(const ParsedArgs *Args, const EFI_GUID &Default, EFI_GUID *Guid) {
  if (!ArgsHasFlag(Args, u"-guid")) {
    *Guid = Default;
    return TRUE;
  }
  return ParseGuidText(ArgsFlagValue(Args, u"-guid"), Guid);
}

EFI_STATUS ReadWholeVariable(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 *Attributes,
                             OwnedPool<UINT8> *Data, UINTN *Size) {
  UINTN size = 0;
  UINT32 attributes = 0;
  CHAR16 *name = const_cast<CHAR16 *>(Name);
  EFI_GUID *guid = const_cast<EFI_GUID *>(Guid);
  EFI_STATUS status = rt::gRT->GetVariable(name, guid, &attributes, &size, nullptr);
  if (status != EFI_BUFFER_TOO_SMALL) return EFI_ERROR(status) ? status : EFI_NOT_FOUND;
  OwnedPool<UINT8> data = AllocateOwnedZero<UINT8>(size ? size : 1);
  if (!data) return EFI_OUT_OF_RESOURCES;
  status = rt::gRT->GetVariable(name, guid, &attributes, &size, data.get());
  if (EFI_ERROR(status)) return status;
  *Attributes = attributes;
  *Data = static_cast<OwnedPool<UINT8> &&>(data);
  *Size = size;
  return EFI_SUCCESS;
}
