// ver: the shell's and the firmware's versions.
#include "firmware/runtime/image.h"
#include "firmware/simple_text.h"
#include "firmware/shell.h"
#include "shell/core/command_handlers.h"
#include "shell/core/shell_state.h"
#include "shell/services/command_run.h"
#include "shell/services/messages.h"

namespace {
const ArgTableEntry kVerFlags[] = {
    {u"-s", KindSwitch}, {u"-terse", KindSwitch}, {u"-t", KindSwitch}, {u"-_pa", KindSwitch}, {nullptr, KindEnd}};
constexpr const CHAR16 *kName = u"ver";
constexpr CommandSpec kVer = {.Name = kName, .Flags = kVerFlags};

SHELL_STATUS RunVer(const ParsedArgs *Args) {
  if (ArgsCount(Args) > 1) {
    Print(Level3Msg::STR_GEN_TOO_MANY, kName);
    return SHELL_INVALID_PARAMETER;
  }
  bool terse = ArgsHasFlag(Args, u"-t") || ArgsHasFlag(Args, u"-terse");
  // -t and -terse are one option under two spellings; either conflicts with -s, which picks
  // another form of output.
  if (ArgsHasFlag(Args, u"-s") && terse) {
    Print(Level3Msg::STR_GEN_PARAM_CON, kName, u"-t or -terse", u"-s");
    return SHELL_INVALID_PARAMETER;
  }
  EFI_SHELL_PROTOCOL *shell = ShellState.ShellProtocol;
  // Returns without a message; the version numbers below are read through this pointer.
  if (!shell) return SHELL_UNSUPPORTED;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = rt::gST->ConOut;
  // The row is read only when both the console and its Mode exist, and is -1 otherwise.
  INTN row = out && out->Mode ? out->Mode->CursorRow : -1;
  int major = static_cast<int>(shell->MajorVersion), minor = static_cast<int>(shell->MinorVersion);
  if (ArgsHasFlag(Args, u"-s")) {
    PrintAt(0, row, Level3Msg::STR_VER_OUTPUT_SIMPLE, major, minor);
  } else {
    PrintAt(0, row, Level3Msg::STR_VER_OUTPUT_SHELL, u"Interactive", major, minor);
    // Terse output ends after the shell line; the supplier and firmware lines follow only in the
    // full form.
    if (!terse) {
      Print(Level3Msg::STR_VER_OUTPUT_SUPPLIER, u"Verdant");
      // The high half is the major and the low half the minor number: 0x00020046 gives 2 and 70.
      UINT32 revision = rt::gST->Hdr.Revision;
      Print(Level3Msg::STR_VER_OUTPUT_UEFI,
            static_cast<int>(revision >> 16), static_cast<int>(revision & 0xFFFF),
            rt::gST->FirmwareVendor ? rt::gST->FirmwareVendor : u"", rt::gST->FirmwareRevision);
    }
  }
  // Independent of the form chosen above, so it adds its line after any of them.
  if (ArgsHasFlag(Args, u"-_pa"))
    Print(Level3Msg::STR_VER_EXTRA_VALUE, 64);
  return SHELL_SUCCESS;
}
}  // namespace

SHELL_STATUS ShellCommandRunVer(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kVer, Level3Msg::STR_GEN_PROBLEM, RunVer);
}
