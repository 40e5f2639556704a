// mode: lists the console output's text modes or sets one by its size.
#include "firmware/runtime/image.h"
#include "firmware/simple_text.h"
#include "shell/core/command_handlers.h"
#include "shell/services/command_run.h"
#include "shell/services/messages.h"
#include "shell/services/text_util.h"

namespace {
constexpr const CHAR16 *kName = u"mode";
constexpr CommandSpec kMode = {.Name = kName, .Flags = EmptyParamTable};

SHELL_STATUS ListModes(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out) {
  Print(Debug1Msg::STR_MODE_LIST_HEAD);
  for (INT32 mode = 0; mode < Out->Mode->MaxMode; ++mode) {
    UINTN columns = 0;
    UINTN rows = 0;
    if (EFI_ERROR(Out->QueryMode(Out, static_cast<UINTN>(mode), &columns, &rows))) continue;
    Print(Debug1Msg::STR_MODE_LIST_ITEM, columns, rows, mode == Out->Mode->Mode ? u'*' : u' ');
  }
  return SHELL_SUCCESS;
}

// Sets the first mode of exactly Columns x Rows; false when none was set.
bool SetModeOfSize(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out, UINTN Columns, UINTN Rows) {
  for (INT32 mode = 0; mode < Out->Mode->MaxMode; ++mode) {
    UINTN columns = 0;
    UINTN rows = 0;
    if (EFI_ERROR(Out->QueryMode(Out, static_cast<UINTN>(mode), &columns, &rows))) continue;
    if (columns != Columns || rows != Rows) continue;
    if (!EFI_ERROR(Out->SetMode(Out, static_cast<UINTN>(mode)))) return true;
    Print(Debug1Msg::STR_MODE_SET_FAIL, kName);
    return false;
  }
  return false;
}

SHELL_STATUS RunMode(const ParsedArgs *Args) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = rt::gST->ConOut;
  UINTN count = ArgsCount(Args);
  if (count == 2) {
    Print(Debug1Msg::STR_GEN_TOO_FEW, kName);
    return SHELL_INVALID_PARAMETER;
  }
  if (count > 3) {
    Print(Debug1Msg::STR_GEN_TOO_MANY, kName);
    return SHELL_INVALID_PARAMETER;
  }
  if (!out || !out->Mode) return SHELL_UNSUPPORTED;
  if (count <= 1) return ListModes(out);
  const CHAR16 *columnsText = ArgsPositional(Args, 1);
  const CHAR16 *rowsText = ArgsPositional(Args, 2);
  bool valid = true;
  const CHAR16 *texts[] = {columnsText, rowsText};
  for (const CHAR16 *text : texts) {
    if (valid && !IsValidNumberText(text, FALSE)) {
      Print(Debug1Msg::STR_GEN_PARAM_INV, kName, text);
      valid = false;
    }
  }
  if (valid && SetModeOfSize(out, TextToUintn(columnsText), TextToUintn(rowsText))) return SHELL_SUCCESS;
  Print(Debug1Msg::STR_MODE_NO_MATCH, kName);
  return SHELL_INVALID_PARAMETER;
}
}  // namespace

SHELL_STATUS ShellCommandRunMode(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kMode, Debug1Msg::STR_GEN_PROBLEM, RunMode);
}
