// bcfg -opt: an option's optional data from a quoted text or a file, or a
// hot key (Key####) that starts a boot option.
#include "firmware/runtime/image.h"
#include "firmware/system_table.h"
#include "shell/commands/boot/boot_common.h"
#include "shell/commands/boot/load_option.h"
#include "shell/commands/boot/opt_value.h"
#include "shell/commands/debug/debug_common.h"
#include "shell/services/guids.h"
#include "shell/services/mapping.h"
#include "shell/services/messages.h"
#include "shell/services/owned_file_handle.h"

namespace {
// The whole contents of the file Name into *Data.
SHELL_STATUS ReadDataFile(const CHAR16 *Name, OwnedPool<UINT8> *Data, UINTN *Size, const OptionName &Option) {
  OwnedFileHandle file;
  UINT32 size = 0;
  EFI_STATUS status = OpenFileByName(Name, file.Out(), EFI_FILE_MODE_READ);
  if (!EFI_ERROR(status)) status = ReadWholeFile(file.get(), Data, &size);
  if (status == EFI_OUT_OF_RESOURCES) {
    Print(BcfgMsg::STR_BCFG_NO_MEMORY, kBcfgName);
    return SHELL_OUT_OF_RESOURCES;
  }
  if (EFI_ERROR(status)) {
    Print(BcfgMsg::STR_BCFG_SET_FAIL, kBcfgName, Option.Text);
    return SHELL_INVALID_PARAMETER;
  }
  *Size = size;
  return SHELL_SUCCESS;
}

// The option's fixed part followed by Data, written back under its name.
SHELL_STATUS ReplaceData(const OptionName &Option, const void *Data, UINTN DataSize) {
  OwnedPool<UINT8> old;
  UINTN oldSize = 0;
  LoadOptionView view;
  UINT8 *updated = nullptr;
  UINTN size = 0;
  EFI_STATUS status = ReadGlobalVariable(Option.Text, &old, &oldSize);
  if (!EFI_ERROR(status)) status = DecodeLoadOption(old.get(), oldSize, &view);
  if (!EFI_ERROR(status)) status = ReplaceOptionalData(old.get(), view, Data, DataSize, &updated, &size);
  OwnedPool<UINT8> option(updated);
  if (!EFI_ERROR(status)) status = WriteGlobalVariable(Option.Text, option.get(), size);
  if (EFI_ERROR(status)) {
    Print(BcfgMsg::STR_BCFG_SET_FAIL, kBcfgName, Option.Text);
    return SHELL_INVALID_PARAMETER;
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS CreateHotKey(const BcfgList &List, UINTN Position, const CHAR16 *Text) {
  UINT8 *parsed = nullptr;
  UINTN size = 0;
  const CHAR16 *bad = nullptr;
  EFI_STATUS status = ParseHotKeyText(Text, &parsed, &size, &bad);
  OwnedPool<UINT8> key(parsed);
  if (status == EFI_OUT_OF_RESOURCES) {
    Print(BcfgMsg::STR_BCFG_NO_MEMORY, kBcfgName);
    return SHELL_OUT_OF_RESOURCES;
  }
  if (EFI_ERROR(status)) {
    Print(BcfgMsg::STR_GEN_PARAM_INV, kBcfgName, bad);
    return SHELL_INVALID_PARAMETER;
  }
  UINT16 target = List.Order[Position];
  OptionName boot = MakeOptionName(u"Boot", target);
  OwnedPool<UINT8> option;
  UINTN optionSize = 0;
  UINT32 crc = 0;
  if (!EFI_ERROR(ReadGlobalVariable(boot.Text, &option, &optionSize)) &&
      EFI_ERROR(rt::gBS->CalculateCrc32(option.get(), optionSize, &crc)))
    crc = 0;
  for (UINTN i = 0; i < 4; ++i) key[4 + i] = static_cast<UINT8>(crc >> (8 * i));
  key[8] = static_cast<UINT8>(target);
  key[9] = static_cast<UINT8>(target >> 8);
  for (UINT32 n = 0; n <= 0xFFFF; ++n) {
    if (IsExecutionBreakPending()) return SHELL_ABORTED;
    OptionName name = MakeOptionName(u"Key", static_cast<UINT16>(n));
    UINTN probe = 0;
    if (rt::gRT->GetVariable(name.Text, &gGlobalVariableGuid, nullptr, &probe, nullptr) != EFI_NOT_FOUND) continue;
    if (EFI_ERROR(WriteGlobalVariable(name.Text, key.get(), size))) {
      Print(BcfgMsg::STR_BCFG_SET_FAIL, kBcfgName, name.Text);
      return SHELL_INVALID_PARAMETER;
    }
    return SHELL_SUCCESS;
  }
  Print(BcfgMsg::STR_BCFG_KEY_NUMBERS_USED, kBcfgName);
  return SHELL_INVALID_PARAMETER;
}
}  // namespace

SHELL_STATUS RunBcfgOpt(const BcfgList &List, const CHAR16 *Value) {
  OptValue opt;
  const CHAR16 *bad = nullptr;
  if (EFI_ERROR(ParseOptValue(Value, &opt, &bad)) && bad == nullptr) {
    Print(BcfgMsg::STR_GEN_PARAM_INV, kBcfgName, u"Option Index");
    return SHELL_INVALID_PARAMETER;
  }
  if (opt.Position >= List.Count) {
    Print(BcfgMsg::STR_GEN_PARAM_INV, kBcfgName, u"Option Index");
    return SHELL_INVALID_PARAMETER;
  }
  if (bad != nullptr) {
    Print(BcfgMsg::STR_GEN_PARAM_INV, kBcfgName, bad);
    return SHELL_INVALID_PARAMETER;
  }
  UINTN position = static_cast<UINTN>(opt.Position);
  if (opt.Form == OptDataForm::HotKey) {
    if (!List.IsBoot) {
      Print(BcfgMsg::STR_BCFG_BOOT_ONLY_HOT_KEY, kBcfgName);
      return SHELL_INVALID_PARAMETER;
    }
    return CreateHotKey(List, position, opt.Data);
  }
  OptionName option = MakeOptionName(List.Word, List.Order[position]);
  OwnedPool<UINT8> data;
  UINTN size = 0;
  if (opt.Form == OptDataForm::Quoted && EFI_ERROR(TestFileExists(opt.Data))) {
    data.reset(reinterpret_cast<UINT8 *>(CopyQuotedOptData(opt.Data, &size)));
    if (!data) {
      Print(BcfgMsg::STR_BCFG_NO_MEMORY, kBcfgName);
      return SHELL_OUT_OF_RESOURCES;
    }
  } else {
    if (opt.Form == OptDataForm::File && EFI_ERROR(TestFileExists(opt.Data))) {
      Print(BcfgMsg::STR_BCFG_FILE_NOT_FOUND, kBcfgName, opt.Data);
      return SHELL_INVALID_PARAMETER;
    }
    SHELL_STATUS read = ReadDataFile(opt.Data, &data, &size, option);
    if (read != SHELL_SUCCESS) return read;
  }
  return ReplaceData(option, data.get(), size);
}
