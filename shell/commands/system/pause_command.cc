// pause: waits for a key inside a script; q ends the script.
#include "firmware/runtime/image.h"
#include "firmware/shell.h"
#include "shell/core/command_handlers.h"
#include "shell/core/shell_state.h"
#include "shell/services/command_run.h"
#include "shell/services/format.h"
#include "shell/services/messages.h"

namespace {
const ArgTableEntry kPauseFlags[] = {{u"-q", KindSwitch}, {nullptr, KindEnd}};
constexpr const CHAR16 *kName = u"pause";
constexpr CommandSpec kPause = {.Name = kName, .Flags = kPauseFlags};

SHELL_STATUS RunPause(const ParsedArgs *Args) {
  EFI_SHELL_PROTOCOL *shell = ShellState.ShellProtocol;
  if (!shell || !shell->BatchIsActive()) {
    Print(Level3Msg::STR_PAUSE_NOT_IN_SCRIPT, kName);
    return SHELL_UNSUPPORTED;
  }
  if (ArgsCount(Args) > 1) {
    Print(Level3Msg::STR_GEN_TOO_MANY, kName);
    return SHELL_INVALID_PARAMETER;
  }
  void *response = nullptr;
  EFI_STATUS status = ArgsHasFlag(Args, u"-q")
                          ? PromptTextForResponse(PromptQuitContinue, nullptr, &response)
                          : PromptMessageForResponse(PromptQuitContinue, Level3Msg::STR_PAUSE_PROMPT,
                                                     MessagePackage::Level3, &response);
  bool quit = EFI_ERROR(status) || !response || *static_cast<ShellPromptResponse *>(response) == ResponseQuit;
  rt::Free(response);
  if (quit) {
    ToggleExitRequest(TRUE, 0);
    return SHELL_ABORTED;
  }
  return SHELL_SUCCESS;
}
}  // namespace

SHELL_STATUS ShellCommandRunPause(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kPause, Level3Msg::STR_GEN_PROBLEM, RunPause);
}
