// cls: clears the screen, optionally with new colours.
#include "firmware/runtime/image.h"
#include "firmware/simple_text.h"
#include "shell/core/command_handlers.h"
#include "shell/services/command_run.h"
#include "shell/services/messages.h"
#include "shell/services/text_util.h"

namespace {
const ArgTableEntry kClsFlags[] = {{u"-sfo", KindSwitch}, {nullptr, KindEnd}};
constexpr const CHAR16 *kName = u"cls";
constexpr CommandSpec kCls = {.Name = kName, .Flags = kClsFlags};

// A decimal number of at most MaxDigits digits not above Max, else -1.
INTN SmallNumber(const CHAR16 *Text, UINTN MaxDigits, UINTN Max) {
  UINTN length = StrLen(Text);
  // The digit limit also keeps value small enough that the multiplication cannot overflow. With
  // limits of 2 digits and 15, `07` gives 7, while `16`, `007` and an empty text give -1.
  if (length == 0 || length > MaxDigits) return -1;
  UINTN value = 0;
  for (UINTN i = 0; i < length; ++i) {
    if (Text[i] < u'0' || Text[i] > u'9') return -1;
    value = value * 10 + (Text[i] - u'0');
  }
  return value <= Max ? static_cast<INTN>(value) : -1;
}

SHELL_STATUS RunCls(const ParsedArgs *Args) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = rt::gST->ConOut;
  UINTN count = ArgsCount(Args);
  INT32 attribute = out && out->Mode ? out->Mode->Attribute : 0x07;
  if (ArgsHasFlag(Args, u"-sfo")) {
    if (count > 1) {
      Print(Level3Msg::STR_GEN_TOO_MANY, kName);
      return SHELL_INVALID_PARAMETER;
    }
    Print(Level3Msg::STR_CLS_SFO_HEADER, kName);
    Print(Level3Msg::STR_CLS_SFO_INFO, static_cast<int>(attribute),
          static_cast<int>(attribute & 0x0F), static_cast<int>((attribute >> 4) & 0x07));
    return SHELL_SUCCESS;
  }
  if (count > 3) {
    Print(Level3Msg::STR_GEN_TOO_MANY, kName);
    return SHELL_INVALID_PARAMETER;
  }
  if (count >= 2) {
    const CHAR16 *backText = ArgsPositional(Args, 1);
    INTN background = SmallNumber(backText, 1, 7);
    if (background < 0) {
      Print(Level3Msg::STR_GEN_PARAM_INV, kName, backText);
      return SHELL_INVALID_PARAMETER;
    }
    INTN foreground = attribute & 0x0F;
    if (count == 3) {
      const CHAR16 *foreText = ArgsPositional(Args, 2);
      foreground = SmallNumber(foreText, 2, 15);
      if (foreground < 0) {
        Print(Level3Msg::STR_GEN_PARAM_INV, kName, foreText);
        return SHELL_INVALID_PARAMETER;
      }
    }
    out->SetAttribute(out, static_cast<UINTN>((foreground | (background << 4)) & 0x7F));
  }
  out->ClearScreen(out);
  return SHELL_SUCCESS;
}
}  // namespace

SHELL_STATUS ShellCommandRunCls(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kCls, Level3Msg::STR_GEN_PROBLEM, RunCls);
}
