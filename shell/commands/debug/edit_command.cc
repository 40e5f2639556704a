// edit: the full-screen text editor on one file.
#include "firmware/runtime/image.h"
#include "shell/core/command_handlers.h"
#include "shell/core/environment.h"
#include "shell/editors/text/text_editor.h"
#include "shell/services/command_run.h"
#include "shell/services/mapping.h"
#include "shell/services/messages.h"
#include "shell/services/text_builder.h"

namespace {
constexpr CommandSpec kEdit = {.Name = u"edit", .Flags = EmptyParamTable};

// Without a current directory, the root of the first mapping that `path`
// names becomes one, so that relative names have somewhere to go. Entries
// are read whole, whatever their length; one without a mapping is skipped.
void EnsureCurrentDirectory() {
  if (GetCurDir(nullptr)) return;
  const CHAR16 *path = GetEnv(u"path");
  for (const CHAR16 *entry = path; entry && *entry;) {
    const CHAR16 *end = entry;
    while (*end && *end != u';') ++end;
    const CHAR16 *colon = entry;
    while (colon < end && *colon != u':' && *colon != u'\\') ++colon;
    if (colon < end && *colon == u':' && colon > entry) {
      TextBuilder root;
      root.Append(entry, static_cast<UINTN>(colon - entry) + 1);
      root.AppendChar(u'\\');
      if (!root.Failed() && !EFI_ERROR(SetCurDir(nullptr, root.Text()))) return;
    }
    entry = *end ? end + 1 : end;
  }
}

SHELL_STATUS RunEdit(const ParsedArgs *Args) {
  if (ArgsCount(Args) > 2) {
    Print(Debug1Msg::STR_GEN_TOO_MANY, kEdit.Name);
    return SHELL_INVALID_PARAMETER;
  }
  EnsureCurrentDirectory();
  return RunTextEditor(ArgsCount(Args) == 2 ? ArgsPositional(Args, 1) : nullptr);
}
}  // namespace

SHELL_STATUS ShellCommandRunEdit(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return RunCommand(kEdit, Debug1Msg::STR_GEN_PROBLEM, RunEdit);
}
