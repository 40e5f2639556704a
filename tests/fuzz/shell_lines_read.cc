// Fuzzes script line reading: the input becomes the content of a memory
// file, the script runner loads its lines and puts each through the
// comment and positional-argument stages.
#include <cstddef>
#include <cstdint>

#include "firmware/runtime/image.h"
#include "shell/core/script_runner.h"
#include "shell/services/file_handles.h"
#include "shell_fuzz_firmware.h"

namespace {
UINTN TextLength(const CHAR16 *t) {
  UINTN n = 0;
  while (t[n]) ++n;
  return n;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  BringUpShellFuzzFirmware();
  if (size > 65536) return 0;
  EFI_FILE_PROTOCOL *file = CreateMemoryFile(FALSE);
  if (!file) return 0;
  UINTN written = size;
  file->Write(file, &written, const_cast<uint8_t *>(data));
  // The write leaves the file position at the end, so without this rewind the loader would find
  // nothing to read.
  file->SetPosition(file, 0);
  CHAR16 arg0[] = u"fuzz.nsh", arg1[] = u"one", arg2[] = u"two words";
  CHAR16 *argv[] = {arg0, arg1, arg2};
  RunningScript *script = CreateRunningScript(u"fuzz.nsh", argv, 3);
  if (script) {
    LoadScriptLines(file, script);
    UINT64 last = 0;
    LIST_FOR_EACH(link, &script->Lines) {
      ScriptLine *line = LIST_RECORD(link, ScriptLine, Link);
      // Because last starts at 0, line numbers must begin at 1 or more and strictly rise; gaps
      // such as 1, 2, 5 pass. An empty line or one opening with # must not have been kept.
      if (line->LineNumber <= last || line->Text[0] == 0 || line->Text[0] == u'#') __builtin_trap();
      last = line->LineNumber;
      CHAR16 *copy = static_cast<CHAR16 *>(rt::Allocate((TextLength(line->Text) + 1) * 2));
      if (!copy) continue;
      for (UINTN i = 0;; ++i) {
        copy[i] = line->Text[i];
        if (!copy[i]) break;
      }
      StripScriptComment(copy);
      // The result of the replacement is an allocation of its own, so it and copy are freed
      // separately, and both before the script that owns Argv.
      rt::Free(ReplacePositionalArguments(copy, script->Argv, script->Argc));
      rt::Free(copy);
    }
    FreeRunningScript(script);
  }
  file->Close(file);
  return 0;
}
