// ver: the shell's and the firmware's versions.
#include "firmware/runtime/image.h"
#include "firmware/simple_text.h"
#include "firmware/shell.h"
#include "shell/commands/system/system_args.h"
#include "shell/core/command_handlers.h"
#include "shell/core/shell_state.h"
#include "shell/services/messages.h"

namespace {
const ArgTableEntry kVerFlags[] = {
    {u"-s", KindSwitch}, {u"-terse", KindSwitch}, {u"-t", KindSwitch}, {u"-_pa", KindSwitch}, {nullptr, KindEnd}};
constexpr const CHAR16 *kName = u"ver";

SHELL_STATUS RunVer(const ParsedArgs *Args) {
  // The command name itself counts as one, so anything above 1 is a stray word.
  if (ArgsCount(Args) > 1) {
    PrintMessageAt(-1, -1, nullptr, Level3Msg::STR_GEN_TOO_MANY, MessagePackage::Level3, kName);
    return SHELL_INVALID_PARAMETER;
  }
  bool terse = ArgsHasFlag(Args, u"-t") || ArgsHasFlag(Args, u"-terse");
  // -s selects the simple output and -t or -terse shortens the other one, so the combination is
  // refused, before the shell protocol is needed.
  if (ArgsHasFlag(Args, u"-s") && terse) {
    PrintMessageAt(-1, -1, nullptr, Level3Msg::STR_GEN_PARAM_CON, MessagePackage::Level3, kName, u"-t or -terse",
                   u"-s");
    return SHELL_INVALID_PARAMETER;
  }
  EFI_SHELL_PROTOCOL *shell = ShellState.ShellProtocol;
  if (!shell) return SHELL_UNSUPPORTED;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = rt::gST->ConOut;
  // Column 0 of the current cursor row makes the version line start at the left edge; without a
  // console mode the row falls back to -1, the value the other messages pass.
  INTN row = out && out->Mode ? out->Mode->CursorRow : -1;
  int major = static_cast<int>(shell->MajorVersion), minor = static_cast<int>(shell->MinorVersion);
  if (ArgsHasFlag(Args, u"-s")) {
    PrintMessageAt(0, row, nullptr, Level3Msg::STR_VER_OUTPUT_SIMPLE, MessagePackage::Level3, major, minor);
  } else {
    PrintMessageAt(0, row, nullptr, Level3Msg::STR_VER_OUTPUT_SHELL, MessagePackage::Level3, u"Interactive", major,
                   minor);
    // Terse output stops after the shell line; the supplier and UEFI lines belong to the default
    // form.
    if (!terse) {
      PrintMessageAt(-1, -1, nullptr, Level3Msg::STR_VER_OUTPUT_SUPPLIER, MessagePackage::Level3, u"Verdant");
      // The major number sits in the upper 16 bits and the minor in the lower: 0x00020046 gives 2
      // and 70.
      UINT32 revision = rt::gST->Hdr.Revision;
      PrintMessageAt(-1, -1, nullptr, Level3Msg::STR_VER_OUTPUT_UEFI, MessagePackage::Level3,
                     static_cast<int>(revision >> 16), static_cast<int>(revision & 0xFFFF),
                     rt::gST->FirmwareVendor ? rt::gST->FirmwareVendor : u"", rt::gST->FirmwareRevision);
    }
  }
  // Independent of the chosen form: this line also follows -s or terse output.
  if (ArgsHasFlag(Args, u"-_pa"))
    PrintMessageAt(-1, -1, nullptr, Level3Msg::STR_VER_EXTRA_VALUE, MessagePackage::Level3, 64);
  return SHELL_SUCCESS;
}
}  // namespace

SHELL_STATUS ShellCommandRunVer(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunSystemCommand(kVerFlags, FALSE, MessagePackage::Level3, Level3Msg::STR_GEN_PROBLEM, kName, RunVer);
}
