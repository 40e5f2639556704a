// Option variable names, global-variable reads and writes, the order list.
#include "shell/commands/boot/boot_common.h"

#include "firmware/runtime/image.h"
#include "firmware/system_table.h"
#include "shell/services/format.h"
#include "shell/services/guids.h"

OptionName MakeOptionName(const CHAR16 *Word, UINT16 Number) {
  OptionName name;
  FormatText(name.Text, sizeof(name.Text), u"%s%04x", Word, Number);
  return name;
}

EFI_STATUS ReadGlobalVariable(const CHAR16 *Name, OwnedPool<UINT8> *Data, UINTN *Size) {
  CHAR16 *name = const_cast<CHAR16 *>(Name);
  UINTN size = 0;
  EFI_STATUS status = rt::gRT->GetVariable(name, &gGlobalVariableGuid, nullptr, &size, nullptr);
  if (status != EFI_BUFFER_TOO_SMALL && EFI_ERROR(status)) return status;
  // The variable may grow between the two reads: try again then.
  for (UINTN attempt = 0; attempt < 4; ++attempt) {
    OwnedPool<UINT8> block(static_cast<UINT8 *>(rt::AllocateZero(size == 0 ? 1 : size)));
    if (!block) return EFI_OUT_OF_RESOURCES;
    status = rt::gRT->GetVariable(name, &gGlobalVariableGuid, nullptr, &size, block.get());
    if (status == EFI_BUFFER_TOO_SMALL) continue;
    if (EFI_ERROR(status)) return status;
    *Data = static_cast<OwnedPool<UINT8> &&>(block);
    *Size = size;
    return EFI_SUCCESS;
  }
  return status;
}

EFI_STATUS WriteGlobalVariable(const CHAR16 *Name, const void *Data, UINTN Size) {
  return rt::gRT->SetVariable(const_cast<CHAR16 *>(Name), &gGlobalVariableGuid, kBcfgVariableAttributes,
                              Size, const_cast<void *>(Data));
}

EFI_STATUS ReadOrderList(BcfgList *List) {
  OwnedPool<UINT8> data;
  UINTN size = 0;
  List->Count = 0;
  EFI_STATUS status = ReadGlobalVariable(List->OrderName, &data, &size);
  if (status == EFI_OUT_OF_RESOURCES) return status;
  if (EFI_ERROR(status)) return EFI_SUCCESS;
  List->Order.reset(reinterpret_cast<UINT16 *>(data.release()));
  List->Count = size / sizeof(UINT16);
  return EFI_SUCCESS;
}
