// bcfg dump: every option of the order list, checked against its
// variable's size before any field is used.
#include "shell/commands/boot/boot_common.h"
#include "shell/commands/boot/load_option.h"
#include "shell/services/device_path_text.h"
#include "shell/services/format.h"
#include "shell/services/messages.h"
#include "shell/services/shell_protocol.h"

SHELL_STATUS RunBcfgDump(const BcfgList &List, BOOLEAN Verbose) {
  if (List.Count == 0) {
    Print(BcfgMsg::STR_BCFG_NONE);
    return SHELL_SUCCESS;
  }
  UINTN errors = 0;
  for (UINTN i = 0; i < List.Count; ++i) {
    if (IsExecutionBreakPending()) return SHELL_ABORTED;
    OptionName name = MakeOptionName(List.Word, List.Order[i]);
    OwnedPool<UINT8> data;
    UINTN size = 0;
    EFI_STATUS status = ReadGlobalVariable(name.Text, &data, &size);
    if (status == EFI_OUT_OF_RESOURCES) return SHELL_OUT_OF_RESOURCES;
    if (EFI_ERROR(status)) {
      Print(BcfgMsg::STR_BCFG_READ_FAIL, kBcfgName, name.Text);
      ++errors;
      continue;
    }
    LoadOptionView option;
    if (EFI_ERROR(DecodeLoadOption(data.get(), size, &option))) {
      Print(BcfgMsg::STR_BCFG_VAR_CORRUPT, kBcfgName, name.Text);
      ++errors;
      continue;
    }
    OwnedPool<CHAR16> path;
    if (option.FilePathListLength != 0)
      path.reset(RenderDevicePathBounded(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(option.FilePathList),
                                         option.FilePathListLength, TRUE, FALSE));
    Print(BcfgMsg::STR_BCFG_LOAD_OPTIONS, static_cast<UINT32>(i), name.Text, option.Description,
          path ? path.get() : u"", option.OptionalDataSize != 0 ? u'Y' : u'N');
    if (Verbose && option.OptionalDataSize != 0) PrintHexDump(2, 0, option.OptionalDataSize, option.OptionalData);
  }
  return errors != 0 ? SHELL_INVALID_PARAMETER : SHELL_SUCCESS;
}
