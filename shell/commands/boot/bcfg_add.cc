// bcfg add, addp, addh (a new option put in the order list) and mod, modf,
// modp, modh (an option's description or file path list replaced).
#include "firmware/global_variable.h"
#include "firmware/runtime/image.h"
#include "firmware/system_table.h"
#include "shell/commands/boot/boot_common.h"
#include "shell/commands/boot/load_option.h"
#include "shell/services/format.h"
#include "shell/services/guids.h"
#include "shell/services/messages.h"

namespace {
// An option number is taken when its variable exists or cannot be read:
// an option left out of the order list is still someone's.
BOOLEAN OptionVariableExists(void *Context, UINT16 Number) {
  OptionName name = MakeOptionName(static_cast<const CHAR16 *>(Context), Number);
  UINTN size = 0;
  return rt::gRT->GetVariable(name.Text, &gGlobalVariableGuid, nullptr, &size, nullptr) != EFI_NOT_FOUND;
}

// The success line goes to the firmware console itself, past any redirection.
void PrintAddedOnConsole(const CHAR16 *Name, UINTN Position) {
  const CHAR16 *format = PeekMessageText(MessagePackage::Bcfg, BcfgMsg::STR_BCFG_ADD_OK);
  if (format == nullptr || rt::gST == nullptr || rt::gST->ConOut == nullptr) return;
  CHAR16 line[64];
  FormatText(line, sizeof(line), format, Name, static_cast<UINT32>(Position));
  rt::gST->ConOut->OutputString(rt::gST->ConOut, line);
}
}  // namespace

SHELL_STATUS RunBcfgAdd(const BcfgList &List, UINT64 Position, const BcfgPathSource &Source,
                        const CHAR16 *Description) {
  OwnedPool<UINT8> path;
  UINTN pathSize = 0;
  SHELL_STATUS built = BuildOptionPath(List, Source, &path, &pathSize);
  if (built != SHELL_SUCCESS) return built;
  BOOLEAN outOfResources = FALSE;
  UINT32 number = FindFreeOptionNumber(List.Order.get(), List.Count, OptionVariableExists,
                                       const_cast<CHAR16 *>(List.Word), &outOfResources);
  if (outOfResources) return SHELL_OUT_OF_RESOURCES;
  if (number == kNoFreeOptionNumber) {
    Print(BcfgMsg::STR_BCFG_TARGET_NONE, kBcfgName);
    return SHELL_INVALID_PARAMETER;
  }
  Print(BcfgMsg::STR_BCFG_TARGET, number);
  OptionName name = MakeOptionName(List.Word, static_cast<UINT16>(number));
  UINT8 *encoded = nullptr;
  UINTN size = 0;
  EFI_STATUS status = EncodeLoadOption(LOAD_OPTION_ACTIVE, Description, path.get(), pathSize, nullptr, 0, &encoded, &size);
  OwnedPool<UINT8> option(encoded);
  if (EFI_ERROR(status) || EFI_ERROR(WriteGlobalVariable(name.Text, option.get(), size))) {
    Print(BcfgMsg::STR_BCFG_SET_FAIL, kBcfgName, name.Text);
    return SHELL_INVALID_PARAMETER;
  }
  OwnedPool<UINT16> order(InsertOrderEntry(List.Order.get(), List.Count, Position, static_cast<UINT16>(number)));
  if (!order || EFI_ERROR(WriteGlobalVariable(List.OrderName, order.get(), (List.Count + 1) * sizeof(UINT16)))) {
    Print(BcfgMsg::STR_BCFG_WRITE_FAIL, kBcfgName, List.OrderName);
    return SHELL_INVALID_PARAMETER;
  }
  PrintAddedOnConsole(name.Text, Position < List.Count ? static_cast<UINTN>(Position) : List.Count);
  return SHELL_SUCCESS;
}

SHELL_STATUS RunBcfgModify(const BcfgList &List, UINTN Position, const BcfgPathSource *Source,
                           const CHAR16 *Description) {
  OptionName name = MakeOptionName(List.Word, List.Order[Position]);
  OwnedPool<UINT8> old;
  UINTN oldSize = 0;
  EFI_STATUS status = ReadGlobalVariable(name.Text, &old, &oldSize);
  if (status == EFI_OUT_OF_RESOURCES) return SHELL_OUT_OF_RESOURCES;
  if (EFI_ERROR(status)) {
    Print(BcfgMsg::STR_BCFG_READ_FAIL, kBcfgName, name.Text);
    return SHELL_INVALID_PARAMETER;
  }
  LoadOptionView view;
  if (EFI_ERROR(DecodeLoadOption(old.get(), oldSize, &view))) {
    Print(BcfgMsg::STR_BCFG_VAR_CORRUPT, kBcfgName, name.Text);
    return SHELL_INVALID_PARAMETER;
  }
  OwnedPool<UINT8> path;
  UINTN pathSize = view.FilePathListLength;
  const void *newPath = view.FilePathList;
  if (Source != nullptr) {
    SHELL_STATUS built = BuildOptionPath(List, *Source, &path, &pathSize);
    if (built != SHELL_SUCCESS) return built;
    newPath = path.get();
  }
  // The old description is copied out: the option's bytes need not keep it aligned.
  OwnedPool<CHAR16> oldDescription(static_cast<CHAR16 *>(rt::Allocate(view.DescriptionSize)));
  if (!oldDescription) return SHELL_OUT_OF_RESOURCES;
  __builtin_memcpy(oldDescription.get(), view.Description, view.DescriptionSize);
  UINT8 *encoded = nullptr;
  UINTN size = 0;
  status = EncodeLoadOption(view.Attributes, Description != nullptr ? Description : oldDescription.get(), newPath,
                            pathSize, view.OptionalData, view.OptionalDataSize, &encoded, &size);
  OwnedPool<UINT8> option(encoded);
  if (EFI_ERROR(status) || EFI_ERROR(WriteGlobalVariable(name.Text, option.get(), size))) {
    Print(BcfgMsg::STR_BCFG_SET_FAIL, kBcfgName, name.Text);
    return SHELL_INVALID_PARAMETER;
  }
  return SHELL_SUCCESS;
}
