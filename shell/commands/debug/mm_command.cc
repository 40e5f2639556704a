// mm: reads or writes one unit of memory, memory-mapped I/O, I/O ports or
// PCI (Express) configuration space, once or in an interactive loop.
#include "firmware/runtime/owned_pool.h"
#include "shell/commands/debug/mm_access.h"
#include "shell/commands/debug/debug_common.h"
#include "shell/core/command_handlers.h"
#include "shell/services/command_run.h"
#include "shell/services/format.h"
#include "shell/services/messages.h"
#include "shell/services/shell_protocol.h"
#include "shell/services/text_util.h"

namespace {
const ArgTableEntry kMmFlags[] = {{u"-mmio", KindSwitch}, {u"-mem", KindSwitch}, {u"-io", KindSwitch},
                                  {u"-pci", KindSwitch},  {u"-pcie", KindSwitch}, {u"-n", KindSwitch},
                                  {u"-w", KindSwitchValue},     {nullptr, KindEnd}};
constexpr const CHAR16 *kName = u"mm";
constexpr CommandSpec kMm = {.Name = kName, .Flags = kMmFlags};
constexpr UINT64 kIoLimit = 0x10000;

UINT64 WidthMask(UINTN Width) { return Width == 8 ? ~0ULL : (1ULL << (Width * 8)) - 1; }

void PrintSpaceLabel(MmSpace Space) {
  constexpr Debug1Msg::Token kLabels[] = {Debug1Msg::STR_MM_MEM, Debug1Msg::STR_MM_MMIO, Debug1Msg::STR_MM_IO,
                                          Debug1Msg::STR_MM_PCI, Debug1Msg::STR_MM_PCIE};
  Print(kLabels[Space]);
}

void ReportAccessFailure(EFI_STATUS Status, UINT64 Address) {
  if (Status == EFI_ACCESS_DENIED) Print(Debug1Msg::STR_MM_OUT_OF_MAP, kName, Address);
}

// The interactive loop: shows each unit and takes a new value, nothing, or
// the end (".", "q", "Q").
SHELL_STATUS EditUnits(const MmAccessor &Accessor, UINT64 Address) {
  UINTN width = Accessor.Width;
  for (;;) {
    if (Accessor.Space == MmIo && (Address > kIoLimit || kIoLimit - Address < width)) {
      Print(Debug1Msg::STR_MM_IO_END, kName);
      return SHELL_SUCCESS;
    }
    UINT64 value = 0;
    EFI_STATUS status = MmRead(Accessor, Address, &value);
    if (EFI_ERROR(status)) {
      ReportAccessFailure(status, Address);
      return SHELL_SUCCESS;
    }
    PrintSpaceLabel(Accessor.Space);
    Print(Debug1Msg::STR_MM_ADDRESS, Address);
    Print(Debug1Msg::STR_MM_VALUE, width * 2, value & WidthMask(width));
    VOID *response = nullptr;
    status = PromptMessageForResponse(PromptFreeText, Debug1Msg::STR_MM_PROMPT, MessagePackage::Debug1, &response);
    OwnedPool<CHAR16> line(static_cast<CHAR16 *>(response));
    if (EFI_ERROR(status) || !line) return SHELL_SUCCESS;
    const CHAR16 *text = line.get();
    while (*text == u' ') ++text;
    bool end = false;
    if (*text == u'.' || *text == u'q' || *text == u'Q') {
      end = true;
    } else if (*text) {
      UINT64 typed = 0;
      if (EFI_ERROR(ConvertTextToUint64(text, &typed, TRUE, TRUE)) || (typed & ~WidthMask(width))) {
        Print(Debug1Msg::STR_MM_BAD_INPUT, kName);
        continue;
      }
      status = MmWrite(Accessor, Address, typed);
      if (EFI_ERROR(status)) {
        ReportAccessFailure(status, Address);
        return SHELL_SUCCESS;
      }
    }
    Print(Debug1Msg::STR_MM_NEW_LINE);
    if (end) return SHELL_SUCCESS;
    if (Address + width < Address) return SHELL_SUCCESS;
    Address += width;
  }
}

SHELL_STATUS RunMm(const ParsedArgs *Args) {
  if (!CheckArgumentCount(kName, Args, 1, 2)) return SHELL_INVALID_PARAMETER;
  UINTN count = ArgsCount(Args);
  if (ArgsHasFlag(Args, u"-w") && !ArgsFlagValue(Args, u"-w")) {
    Print(Debug1Msg::STR_GEN_NO_VALUE, kName, u"-w");
    return SHELL_INVALID_PARAMETER;
  }
  constexpr const CHAR16 *kSpaceFlags[] = {u"-mem", u"-mmio", u"-io", u"-pci", u"-pcie"};
  MmSpace space = MmMem;
  UINTN spaces = 0;
  for (UINTN i = 0; i < 5; ++i)
    if (ArgsHasFlag(Args, kSpaceFlags[i])) {
      space = static_cast<MmSpace>(i);
      ++spaces;
    }
  if (spaces > 1) {
    Print(Debug1Msg::STR_GEN_TOO_MANY, kName);
    return SHELL_INVALID_PARAMETER;
  }
  bool interactive = !ArgsHasFlag(Args, u"-n") && !BatchIsActive();
  UINTN width = 1;
  if (const CHAR16 *widthText = ArgsFlagValue(Args, u"-w")) {
    width = TextToUintn(widthText);
    if (width != 1 && width != 2 && width != 4 && width != 8) {
      Print(Debug1Msg::STR_MM_BAD_VALUE, kName, widthText, u"-w");
      return SHELL_INVALID_PARAMETER;
    }
  }
  const CHAR16 *addressText = ArgsPositional(Args, 1);
  UINT64 address = 0;
  if (!IsValidNumberText(addressText, TRUE) || EFI_ERROR(ConvertTextToUint64(addressText, &address, TRUE, FALSE))) {
    Print(Debug1Msg::STR_GEN_PARAM_INV, kName, addressText);
    return SHELL_INVALID_PARAMETER;
  }
  if (address % width != 0) {
    Print(Debug1Msg::STR_MM_NOT_ALIGNED, kName, address);
    return SHELL_INVALID_PARAMETER;
  }
  if (space == MmIo && (address > kIoLimit || kIoLimit - address < width)) {
    Print(Debug1Msg::STR_MM_IO_RANGE, kName);
    return SHELL_INVALID_PARAMETER;
  }
  MmAccessor accessor;
  ChooseMmAccessor(space, width, address, &accessor);
  if ((space == MmPci || space == MmPcie) && !accessor.Bridge) {
    if (!accessor.AnyBridge) {
      Print(Debug1Msg::STR_MM_NO_ROOT_BRIDGE, kName);
      return SHELL_NOT_FOUND;
    }
    Print(Debug1Msg::STR_MM_NOT_PCI_ADDRESS, kName, address);
    return SHELL_INVALID_PARAMETER;
  }
  if (count == 3) {
    const CHAR16 *valueText = ArgsPositional(Args, 2);
    UINT64 value = 0;
    if (!IsValidNumberText(valueText, TRUE) || EFI_ERROR(ConvertTextToUint64(valueText, &value, TRUE, FALSE)) ||
        (value & ~WidthMask(width))) {
      Print(Debug1Msg::STR_GEN_PARAM_INV, kName, valueText);
      return SHELL_INVALID_PARAMETER;
    }
    EFI_STATUS status = MmWrite(accessor, address, value);
    if (EFI_ERROR(status)) {
      ReportAccessFailure(status, address);
      return SHELL_ACCESS_DENIED;
    }
    return SHELL_SUCCESS;
  }
  if (interactive) return EditUnits(accessor, address);
  UINT64 value = 0;
  EFI_STATUS status = MmRead(accessor, address, &value);
  if (EFI_ERROR(status)) {
    ReportAccessFailure(status, address);
    return SHELL_ACCESS_DENIED;
  }
  if (!BatchIsActive()) {
    PrintSpaceLabel(space);
    Print(Debug1Msg::STR_MM_ADDRESS, address);
  }
  Print(Debug1Msg::STR_MM_VALUE, width * 2, value & WidthMask(width));
  Print(Debug1Msg::STR_MM_NEW_LINE);
  return SHELL_SUCCESS;
}
}  // namespace

SHELL_STATUS ShellCommandRunMm(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kMm, Debug1Msg::STR_GEN_PROBLEM, RunMm);
}
