// hexedit: the full-screen hex editor over a file (-f), blocks of a block
// device (-d) or a range of memory (-m).
#include "firmware/runtime/image.h"
#include "firmware/runtime/owned_pool.h"
#include "shell/core/command_handlers.h"
#include "shell/editors/hex/hex_editor.h"
#include "shell/editors/text/file_names.h"
#include "shell/services/command_run.h"
#include "shell/services/mapping.h"
#include "shell/services/messages.h"
#include "shell/services/text_util.h"

namespace {
const ArgTableEntry kHexeditFlags[] = {
    {u"-f", KindSwitch}, {u"-d", KindSwitch}, {u"-m", KindSwitch}, {nullptr, KindEnd}};
constexpr const CHAR16 *kName = u"hexedit";
constexpr CommandSpec kHexedit = {.Name = kName, .Flags = kHexeditFlags};

// Exactly Want positional values, else Too few / Too many arguments.
bool HasValues(UINTN Have, UINTN Want) {
  if (Have < Want) Print(Debug1Msg::STR_GEN_TOO_FEW, kName);
  else if (Have > Want) Print(Debug1Msg::STR_GEN_TOO_MANY, kName);
  return Have == Want;
}

// Positional Position as a hexadecimal number, else the missing-argument
// message naming Flag.
bool NumberValue(const ParsedArgs *Args, UINTN Position, const CHAR16 *Flag, UINT64 *Value) {
  if (ConvertTextToUint64(ArgsPositional(Args, Position), Value, TRUE, FALSE) == EFI_SUCCESS) return true;
  Print(Debug1Msg::STR_GEN_NO_VALUE, kName, Flag);
  return false;
}

SHELL_STATUS ShellStatusOf(EFI_STATUS Status) {
  return static_cast<SHELL_STATUS>(Status & ~(static_cast<EFI_STATUS>(1) << 63));
}

SHELL_STATUS RunHexedit(const ParsedArgs *Args) {
  const bool file = ArgsHasFlag(Args, u"-f"), disk = ArgsHasFlag(Args, u"-d"), memory = ArgsHasFlag(Args, u"-m");
  const UINTN values = ArgsCount(Args) > 0 ? ArgsCount(Args) - 1 : 0;
  if (static_cast<int>(file) + static_cast<int>(disk) + static_cast<int>(memory) > 1) {
    Print(Debug1Msg::STR_GEN_TOO_MANY, kName);
    return SHELL_INVALID_PARAMETER;
  }
  HexStartRequest start = {};
  OwnedPool<CHAR16> newName;
  if (disk) {
    if (!HasValues(values, 3)) return SHELL_INVALID_PARAMETER;
    start.Kind = HexSourceKind::Disk;
    start.Name = ArgsPositional(Args, 1);
    if (!NumberValue(Args, 2, u"-d", &start.Offset) || !NumberValue(Args, 3, u"-d", &start.Size))
      return SHELL_INVALID_PARAMETER;
  } else if (memory) {
    if (!HasValues(values, 2)) return SHELL_INVALID_PARAMETER;
    start.Kind = HexSourceKind::Memory;
    if (!NumberValue(Args, 1, u"-m", &start.Offset) || !NumberValue(Args, 2, u"-m", &start.Size))
      return SHELL_INVALID_PARAMETER;
  } else if (file || values > 0) {
    if (!HasValues(values, 1)) return SHELL_INVALID_PARAMETER;
    start.Kind = HexSourceKind::File;
    start.Name = ArgsPositional(Args, 1);
    if (!FileNameValid(start.Name)) {
      Print(Debug1Msg::STR_GEN_PARAM_INV, kName, start.Name);
      return SHELL_INVALID_PARAMETER;
    }
  } else {
    if (!GetCurDir(nullptr)) {
      Print(Debug1Msg::STR_HEXEDIT_CWD_NOT_SPECIFIED, kName);
      return SHELL_NOT_FOUND;
    }
    newName.reset(NewFileName(u"bin"));
    if (!newName) return SHELL_OUT_OF_RESOURCES;
    start.Kind = HexSourceKind::File;
    start.Name = newName.get();
  }
  EFI_STATUS status = RunHexEditor(start);
  return EFI_ERROR(status) ? ShellStatusOf(status) : SHELL_SUCCESS;
}
}  // namespace

SHELL_STATUS ShellCommandRunHexedit(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kHexedit, Debug1Msg::STR_GEN_PROBLEM, RunHexedit);
}
